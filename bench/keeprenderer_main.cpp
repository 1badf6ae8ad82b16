#include "app/startup.h"

// The program as it ships, except that its page keeps its renderer however long it waits hidden:
// the program as it was before its page could rest, for bench_rest.py to measure beside it.
int main(int argc, char *argv[])
{
    zentrova::ProgramTimings timings;
    timings.pageMayRest = false;
    return zentrova::runProgram(argc, argv, timings);
}
