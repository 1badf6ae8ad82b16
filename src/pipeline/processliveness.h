#pragma once

#include <QtGlobal>

namespace zentrova {

// Whether a process of this id runs now (of any user).
bool isProcessRunning(qint64 pid);

} // namespace zentrova
