#pragma once

// What the backend's exit status tells the scheduler (the values of CUPS' backend interface).
namespace zentrova::backend {

enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1, // the queue's error policy decides: retry, hold or stop
    ExitStopQueue = 4,
    ExitCancelJob = 5,
};

} // namespace zentrova::backend
