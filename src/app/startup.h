#pragma once

#include "app/programtimings.h"

#include <QStringList>

namespace zentrova {

// True when the arguments hold "--hidden" exactly, at any position.
bool isHiddenStart(const QStringList &arguments);

// The start-up sequence and then the event loop; returns the process's exit code. Only a test's
// build of the program polls the spool folder at another period, or holds jobs back for less.
int runProgram(int argc, char *argv[], ProgramTimings timings = {});

} // namespace zentrova
