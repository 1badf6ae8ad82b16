#include "jobhold.h"

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zentrova::backend {

namespace {

constexpr std::time_t ShortestHoldSeconds = 30;

// The scheduler takes a time of day, to the minute, in UTC.
std::string holdUntil()
{
    const std::time_t then = std::time(nullptr) + ShortestHoldSeconds + 59;
    std::tm utc{};
    ::gmtime_r(&then, &utc);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", utc.tm_hour, utc.tm_min);
    return text;
}

} // namespace

std::string holdJobForAWhile(int jobId)
{
    const char *queue = std::getenv("PRINTER");
    if (!queue || !*queue)
        return "the scheduler named no queue (PRINTER)";

    char printerUri[1024];
    httpAssembleURIf(HTTP_URI_CODING_ALL, printerUri, sizeof printerUri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue);
    ipp_t *request = ippNewRequest(IPP_OP_HOLD_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-hold-until", nullptr, holdUntil().c_str());
    // The scheduler answers on the server CUPS_SERVER names, the one that runs this job.
    ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
    if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
        return cupsLastErrorString();
    return {};
}

} // namespace zentrova::backend
