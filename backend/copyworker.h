#pragma once

#include <functional>

namespace zentrova::backend {

// Runs the copy of a job in a child process and returns its exit status. The scheduler takes a
// backend that ends by SIGKILL or SIGTERM for one that finished its job, so a copy killed in
// this process would lose the job; killed in the child, it is reported as a fault that waits
// (ExitRetryLater). A SIGTERM for this process (the job cancelled) is passed on to the child.
// In the child, a BackendError ends the process with its code, after its report().
int runCopyWorker(const std::function<int()> &copy);

} // namespace zentrova::backend
