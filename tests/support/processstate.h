#pragma once

#include <QtGlobal>

namespace zentrova::testing {

// True while the process runs. One that has ended but was not yet reaped by whoever inherited
// it counts as ended.
bool isProcessRunning(qint64 pid);

} // namespace zentrova::testing
