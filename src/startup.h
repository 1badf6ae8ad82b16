#pragma once

#include <QStringList>

namespace zentrova {

// True when the arguments hold "--hidden" exactly, at any position.
bool isHiddenStart(const QStringList &arguments);

// The start-up sequence and then the event loop; returns the process's exit code.
int runProgram(int argc, char *argv[]);

} // namespace zentrova
