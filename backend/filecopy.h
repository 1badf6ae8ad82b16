#pragma once

#include <cstddef>
#include <string>

namespace zentrova::backend {

// Writes all of data, going on after interruptions. A failed write (a full disk) is a fault
// that waits: a retry-later BackendError.
void writeAll(int fd, const void *data, std::size_t size);

// Copies inputFd to its end into outputFd and returns the first bytes copied (up to 64), which
// tell what kind of job it is. A failed read is a failed BackendError.
std::string copyAll(int inputFd, int outputFd);

} // namespace zentrova::backend
