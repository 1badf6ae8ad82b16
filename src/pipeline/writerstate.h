#pragma once

#include <QString>

namespace zentrova {

enum class WriterState {
    // Another process holds the file open for writing.
    Writing,
    // Nobody writes to it.
    Closed,
    // The system cannot tell (POSIX has no share modes), or the file cannot be opened.
    Unknown,
};

// Whether some process still writes the file. On Windows an open that denies others writing
// fails while a writer has the file; the handle is closed again at once.
WriterState writerState(const QString &path);

} // namespace zentrova
