#include "chosenpages.h"

#include "backenderror.h"
#include "filecopy.h"
#include "sheets.h"
#include "timedchild.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>

namespace zentrova::backend {

namespace {

constexpr std::chrono::milliseconds DefaultTimeLimit{20'000};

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

// The tree of the kept pages, made in one pass: the root's children are the kept pages, and
// nothing else refers to the pages left out. (qpdf's removePage renumbers every page after the
// one it removes, which makes a choice of few pages of a long document cost the square of its
// length.) Where pages hang below other nodes than the root, the attributes they inherit are
// first given to each page itself, as qpdf does before it changes a tree, so that no page needs
// a parent other than the root.
int keepChosenPages(QPDF &pdf, const PageChoice &choice)
{
    QPDFPageDocumentHelper document(pdf);
    const std::vector<QPDFPageObjectHelper> pages = document.getAllPages();
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    const QPDFObjGen rootId = root.getObjGen();
    const bool flat = std::all_of(pages.begin(), pages.end(), [rootId](QPDFPageObjectHelper page) {
        return page.getObjectHandle().getKey("/Parent").getObjGen() == rootId;
    });
    if (!flat)
        document.pushInheritedAttributesToPage();
    std::vector<QPDFObjectHandle> kept;
    int number = 0;
    for (const QPDFPageObjectHelper &helper : pages) {
        QPDFObjectHandle page = helper.getObjectHandle();
        // Pages left out may still be named by an outline or a link; their old parents must not
        // bring every other page back with them.
        if (!flat)
            page.replaceKey("/Parent", root);
        if (choice.includes(++number))
            kept.push_back(page);
    }
    if (kept.empty())
        throw BackendError(ExitCancelJob, "None of the " + std::to_string(number) +
                                              " pages of the document is among those chosen (" +
                                              choice.describe() + "); the job is cancelled");
    root.replaceKey("/Kids", QPDFObjectHandle::newArray(kept));
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kept.size())));
    pdf.updateAllPagesCache();
    return static_cast<int>(kept.size());
}

// The job's file seen as memory: qpdf reads a file object by object, with a seek for each.
class MappedFile {
public:
    explicit MappedFile(int fd)
    {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot read the job back");
        m_size = static_cast<std::size_t>(status.st_size);
        m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m_data == MAP_FAILED)
            throw BackendError::fromErrno(ExitRetryLater, "Cannot read the job back");
    }
    ~MappedFile() { ::munmap(m_data, m_size); }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const char *data() const { return static_cast<const char *>(m_data); }
    std::size_t size() const { return m_size; }

private:
    void *m_data = nullptr;
    std::size_t m_size = 0;
};

int writeChosenPagesHere(int inputFd, int outputFd, const PageChoice &choice, const SheetLayout &layout)
{
    const MappedFile input(inputFd);
    QPDF pdf;
    // Damage qpdf mends by itself is the application's affair, not the scheduler's log's.
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("the job", input.data(), input.size());
    int kept = keepChosenPages(pdf, choice);
    if (!layout.isAsPrinted())
        kept = arrangeOnSheets(pdf, layout);

    FdPipeline output(outputFd);
    QPDFWriter writer(pdf);
    // The streams as the application wrote them: nothing to decode or compress again.
    writer.setCompressStreams(false);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setOutputPipeline(&output);
    writer.write();
    return kept;
}

// The child's report: "K<pages kept>", "E<exit code> <message>" or "U<why the PDF is unreadable>".
std::string runAndReport(int inputFd, int outputFd, const PageChoice &choice, const SheetLayout &layout)
{
    // Appended piece by piece: GCC 12 at -O3 takes a chain of + here for an overlapping copy.
    std::string report;
    try {
        const int kept = writeChosenPagesHere(inputFd, outputFd, choice, layout);
        report = 'K';
        report += std::to_string(kept);
    } catch (const BackendError &error) {
        report = 'E';
        report += std::to_string(int(error.code()));
        report += ' ';
        report += error.what();
    } catch (const std::exception &error) {
        report = 'U';
        report += error.what();
    }
    return report;
}

std::string describeSeconds(std::chrono::milliseconds time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(time.count()) / 1000);
    return text;
}

} // namespace

std::chrono::milliseconds pageChoiceTimeLimit()
{
    const char *setting = std::getenv("ZENTROVA_PAGE_CHOICE_SECONDS");
    if (!setting || !*setting)
        return DefaultTimeLimit;
    char *end = nullptr;
    const double seconds = std::strtod(setting, &end);
    if (*end != '\0' || !std::isfinite(seconds) || seconds < 0.1 || seconds > 3600) {
        std::fprintf(stderr,
                     "WARNING: ZENTROVA_PAGE_CHOICE_SECONDS is not a number of seconds from 0.1 to 3600; "
                     "the limit is %s seconds\n",
                     describeSeconds(DefaultTimeLimit).c_str());
        return DefaultTimeLimit;
    }
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::string describeWork(const PageChoice &choice, const SheetLayout &layout)
{
    if (layout.isAsPrinted())
        return "Taking the pages chosen (" + choice.describe() + ") out of the PDF";
    return "Applying the choices made (" + choice.describe() + "; " + layout.describe() + ") to the PDF";
}

int writeChosenPages(int inputFd, int outputFd, const PageChoice &choice, const SheetLayout &layout,
                     std::chrono::milliseconds timeLimit)
{
    const ChildOutcome outcome =
        runTimedChild(timeLimit, [&] { return runAndReport(inputFd, outputFd, choice, layout); });
    switch (outcome.ended) {
    case ChildOutcome::Ended::OutOfTime:
        throw BackendError(ExitHoldJob, describeWork(choice, layout) + " took longer than " +
                                            describeSeconds(timeLimit) +
                                            " seconds, so it was stopped; the job is held until it is "
                                            "released or cancelled");
    case ChildOutcome::Ended::Abnormally:
        throw std::runtime_error("qpdf ended abnormally on it");
    case ChildOutcome::Ended::Reported:
        break;
    }
    const std::string &report = outcome.report;
    if (report.starts_with('K'))
        return std::stoi(report.substr(1));
    if (report.starts_with('E')) {
        const std::size_t space = report.find(' ');
        const int code = std::stoi(report.substr(1, space - 1));
        throw BackendError(static_cast<ExitCode>(code),
                           space == std::string::npos ? "" : report.substr(space + 1));
    }
    throw std::runtime_error(report.empty() ? std::string("no report") : report.substr(1));
}

} // namespace zentrova::backend
