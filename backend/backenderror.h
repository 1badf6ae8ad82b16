#pragma once

#include "exitcodes.h"

#include <stdexcept>
#include <string>

namespace zentrova::backend {

// A reason to end the job: the message goes to the scheduler's log, the code to the scheduler.
class BackendError : public std::runtime_error {
public:
    BackendError(ExitCode code, const std::string &message)
        : std::runtime_error(message)
        , m_code(code)
    {}

    ExitCode code() const { return m_code; }

    // Writes the message for the scheduler's log; a fault that waits says so.
    void report() const;

    // The message followed by the text of errno's current value.
    static BackendError fromErrno(ExitCode code, const std::string &message);

private:
    ExitCode m_code;
};

} // namespace zentrova::backend
