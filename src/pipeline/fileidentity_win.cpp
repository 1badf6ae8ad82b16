#include "pipeline/fileidentity.h"

#include <QDir>

#include <windows.h>

namespace zentrova {

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    // Opened for no access, with every sharing mode, so a writer or a scanner holding the file
    // does not stand in the way.
    const std::wstring nativePath = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = ::CreateFileW(nativePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = ::GetFileInformationByHandle(file, &information);
    ::CloseHandle(file);
    if (!read)
        return std::nullopt;
    FileIdentity identity;
    identity.size = qint64((quint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
    // 100-nanosecond intervals since 1601.
    constexpr qint64 IntervalsFrom1601To1970 = 116'444'736'000'000'000;
    identity.modifiedNs = (qint64((quint64(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                  information.ftLastWriteTime.dwLowDateTime) -
                           IntervalsFrom1601To1970) *
                          100;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return identity;
}

} // namespace zentrova
