#include "pipeline/writerstate.h"

namespace zentrova {

// Opens do not exclude each other here; the folder's events and the file's quiet time tell.
WriterState writerState(const QString &)
{
    return WriterState::Unknown;
}

} // namespace zentrova
