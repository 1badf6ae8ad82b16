#include "pipeline/workerthread.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace zentrova {

QCoro::Task<> onWorkerThread(std::function<void()> work)
{
    // Shared: the pool copies the task it runs, and a promise cannot be copied.
    const auto done = std::make_shared<QPromise<void>>();
    QFuture<void> finished = done->future();
    done->start();
    QThreadPool::globalInstance()->start([done, work = std::move(work)] {
        work();
        done->finish();
    });
    co_await finished;
}

} // namespace zentrova
