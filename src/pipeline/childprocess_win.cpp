#include "pipeline/childprocess.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <windows.h>

namespace zentrova {

namespace {

// One job for all converters. Its handle is never closed by the program, so the system closes
// it when the program ends, and the kill-on-close limit ends every process still in the job.
HANDLE converterJob()
{
    static const HANDLE job = [] {
        HANDLE handle = ::CreateJobObjectW(nullptr, nullptr);
        if (handle) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (!::SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                           static_cast<DWORD>(sizeof(limits)))) {
                ::CloseHandle(handle);
                handle = nullptr;
            }
        }
        return handle;
    }();
    return job;
}

} // namespace

void bindToProgramLifetime(QProcess &process)
{
    // QProcess emits started from within start() on Windows, before the converter can have
    // done anything worth outliving the program.
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const HANDLE job = converterJob();
        if (!job)
            return;
        const HANDLE child = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE,
                                           static_cast<DWORD>(process.processId()));
        if (!child)
            return;
        ::AssignProcessToJobObject(job, child);
        ::CloseHandle(child);
    });
}

void setTemporaryFolder(QProcessEnvironment &environment, const QString &folder)
{
    // TEMP and TMP are what Windows programs ask for; TMPDIR serves ports from elsewhere.
    const QString native = QDir::toNativeSeparators(folder);
    environment.insert(QStringLiteral("TEMP"), native);
    environment.insert(QStringLiteral("TMP"), native);
    environment.insert(QStringLiteral("TMPDIR"), native);
}

} // namespace zentrova
