#include "app/startup.h"

#include <chrono>

// The program as it ships, except that its polling ticks come an hour apart: a job it takes up
// within a test's waits was found through the spool folder's own events.
int main(int argc, char *argv[])
{
    zentrova::ProgramTimings timings;
    timings.pollingPeriod = std::chrono::hours(1);
    return zentrova::runProgram(argc, argv, timings);
}
