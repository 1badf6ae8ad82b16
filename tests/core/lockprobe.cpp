// Takes the instance lock in a process of its own.
//   lockprobe hold <lock> <wake>  prints "taken" and keeps the lock until stdin closes
//   lockprobe try <lock> <wake>   exits 0 when the lock was taken, 3 when another process holds it
#include "core/instanceguard.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    const bool hold = std::strcmp(argv[1], "hold") == 0;
    const auto result =
        zentrova::takeInstanceLock(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (result != zentrova::LockResult::Taken) {
        std::puts("held");
        return 3;
    }
    std::puts("taken");
    std::fflush(stdout);
    if (hold) {
        while (std::fgetc(stdin) != EOF) {
        }
    }
    return 0;
}
