#pragma once

// What the backend's exit status tells the scheduler (the values of CUPS' backend interface).
namespace zentrova::backend {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // the queue's error policy decides (the queue is added with retry-job)
    // The scheduler holds the job until it is released or cancelled: for a job that would only
    // fail the same way again if it were retried, or whose own hold was refused.
    ExitHoldJob = 3,
    ExitStopQueue = 4,
    ExitCancelJob = 5,
    // The scheduler holds the job for its retry interval and tries again, a limited number of
    // times. A fault that its user or the administrator can fix also holds the job by itself
    // (jobhold.h), so that the job outlasts that limit; where the scheduler refuses that hold,
    // the backend ends with ExitHoldJob instead.
    ExitRetryLater = 6,
};

} // namespace zentrova::backend
