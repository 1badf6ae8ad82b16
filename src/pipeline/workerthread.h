#pragma once

#include <QCoroTask>

#include <functional>

namespace zentrova {

// Runs the work on a thread of the program's pool and resumes the awaiting coroutine on its own
// thread once the work is done: for file-system work whose length no one can bound, which must
// not hold up the event thread. The work must not throw.
QCoro::Task<> onWorkerThread(std::function<void()> work);

} // namespace zentrova
