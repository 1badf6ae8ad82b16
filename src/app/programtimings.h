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
};

} // namespace zentrova
