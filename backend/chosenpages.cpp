#include "chosenpages.h"

#include "backenderror.h"
#include "filecopy.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace zentrova::backend {

namespace {

// qpdf's output straight into the job's file, a full disk reported as for any other copy.
class FdPipeline : public Pipeline {
public:
    explicit FdPipeline(int fd)
        : Pipeline("the job file", nullptr)
        , m_fd(fd)
    {}
    void write(unsigned char const *data, size_t length) override { writeAll(m_fd, data, length); }
    void finish() override {}

private:
    int m_fd;
};

} // namespace

int writeChosenPages(int inputFd, int outputFd, const PageChoice &choice)
{
    if (::lseek(inputFd, 0, SEEK_SET) != 0)
        throw BackendError::fromErrno(ExitFailed, "Cannot read the job back");
    const int readFd = ::dup(inputFd);
    FILE *input = readFd >= 0 ? ::fdopen(readFd, "rb") : nullptr;
    if (!input) {
        if (readFd >= 0)
            ::close(readFd);
        throw BackendError::fromErrno(ExitRetryLater, "Cannot read the job back");
    }
    QPDF pdf;
    // Damage qpdf mends by itself is the application's affair, not the scheduler's log's.
    pdf.setSuppressWarnings(true);
    pdf.processFile("the job", input, true);

    QPDFPageDocumentHelper document(pdf);
    const std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
    int number = 0, kept = 0;
    for (const QPDFPageObjectHelper &page : pages) {
        if (choice.includes(++number))
            ++kept;
        else
            document.removePage(page);
    }
    if (kept == 0)
        throw BackendError(ExitCancelJob, "None of the " + std::to_string(number) +
                                              " pages of the document is among those chosen (" +
                                              choice.describe() + "); the job is cancelled");
    FdPipeline output(outputFd);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&output);
    writer.write();
    return kept;
}

} // namespace zentrova::backend
