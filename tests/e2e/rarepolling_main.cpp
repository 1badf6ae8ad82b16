#include "startup.h"

#include <chrono>

// The program as it ships, except that its polling ticks come an hour apart: a job it takes up
// within a test's waits was found through the spool folder's own events.
int main(int argc, char *argv[])
{
    return zentrova::runProgram(argc, argv, std::chrono::hours(1));
}
