#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zentrova::backend {

// What became of work run by runTimedChild.
struct ChildOutcome {
    enum class Ended {
        Reported,   // the work returned; report holds what it returned
        OutOfTime,  // it was killed at the time limit
        Abnormally, // it died of a signal or exited without returning (it crashed)
    };
    Ended ended;
    std::string report;
};

// Runs work in a child process for at most timeLimit, so that a document that costs more than
// it should can be stopped without taking the caller down with it; the child shares the
// caller's open files. The child ends with the caller, should the caller be killed.
// Throws a BackendError (retry later) when no child can be started.
ChildOutcome runTimedChild(std::chrono::milliseconds timeLimit, const std::function<std::string()> &work);

} // namespace zentrova::backend
