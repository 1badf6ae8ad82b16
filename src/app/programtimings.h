#pragma once

#include "core/settings.h"
#include "pipeline/spoolwatcher.h"

#include <chrono>

namespace zentrova {

// The periods the program runs by; only a test's build of the program changes them.
struct ProgramTimings {
    // How often the spool folder is scanned besides the scans its own events ask for.
    std::chrono::milliseconds pollingPeriod = PollingPeriod;
    // How long jobs wait between their tries.
    HoldBack holdBack;
    // The page gives up its renderer while hidden and idle; only a benchmark's build of the
    // program, measuring the program without it, clears it.
    bool pageMayRest = true;
};

} // namespace zentrova
