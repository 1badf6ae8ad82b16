#pragma once

#include <QtGlobal>

namespace zentrova::testing {

// True while the process runs. One that has ended but was not yet reaped by whoever inherited
// it counts as ended.
bool isProcessRunning(qint64 pid);

// Ends the process at once, if it still runs; for a test that must not leave one behind.
void killProcess(qint64 pid);

} // namespace zentrova::testing
