#include "app/startup.h"

#include <chrono>

using namespace std::chrono_literals;

// The program as it ships, except that a print job the dashboard cannot take is tried again
// every 2 s for its first 20 s and then after waits doubling up to 6 s (the shipped program: 30 s,
// 15 minutes, 5 minutes): a test sees in a minute what a user sees in an hour.
int main(int argc, char *argv[])
{
    zentrova::ProgramTimings timings;
    timings.holdBack.firstWait = 2s;
    timings.holdBack.steadyFor = 20s;
    timings.holdBack.longestWait = 6s;
    return zentrova::runProgram(argc, argv, timings);
}
