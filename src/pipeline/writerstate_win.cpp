#include "pipeline/writerstate.h"

#include <QDir>

#include <windows.h>

namespace zentrova {

WriterState writerState(const QString &path)
{
    const std::wstring nativePath = QDir::toNativeSeparators(path).toStdWString();
    // Sharing reading only: refused while any handle with write access is open on the file.
    HANDLE file = ::CreateFileW(nativePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return WriterState::Closed;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION ? WriterState::Writing : WriterState::Unknown;
}

} // namespace zentrova
