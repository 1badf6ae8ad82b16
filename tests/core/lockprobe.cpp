// Takes the instance lock in a process of its own.
//   lockprobe hold <lock> <wake>  prints "taken" and keeps the lock until stdin closes, then
//                                 releases it as the program's Exit does
//   lockprobe try <lock> <wake>   exits 0 when the lock was taken, 3 when another process holds it
//   lockprobe race <lock> <wake>  prints "racing", then starts again and again until it takes
//                                 the lock ("taken", kept until stdin closes) or stdin closes
//                                 first ("gave up", exit 3): a crowd of starts in one process
#include "core/instanceguard.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// Standard input is read on a thread of its own, which works alike on every system.
std::atomic<bool> inputClosed = false;

void watchStdin()
{
    std::thread([] {
        while (std::fgetc(stdin) != EOF) {
        }
        inputClosed = true;
    }).detach();
}

bool stdinClosed()
{
    return inputClosed;
}

void waitForStdinToClose()
{
    while (!inputClosed)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const QString lock = QString::fromLocal8Bit(argv[2]);
    const QString wake = QString::fromLocal8Bit(argv[3]);
    const bool race = std::strcmp(argv[1], "race") == 0;
    const bool hold = race || std::strcmp(argv[1], "hold") == 0;

    if (hold)
        watchStdin();
    if (race) {
        std::puts("racing");
        std::fflush(stdout);
    }
    auto result = zentrova::takeInstanceLock(lock, wake);
    while (race && result != zentrova::LockResult::Taken) {
        if (stdinClosed()) {
            std::puts("gave up");
            return 3;
        }
        result = zentrova::takeInstanceLock(lock, wake);
    }
    if (result != zentrova::LockResult::Taken) {
        std::puts("held");
        return 3;
    }
    std::puts("taken");
    std::fflush(stdout);
    if (hold) {
        waitForStdinToClose();
        zentrova::releaseInstanceLock(lock);
    }
    return 0;
}
