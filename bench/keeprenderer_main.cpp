#include "app/startup.h"

#include <QByteArray>

// The program as it ships, except that its page keeps its renderer however long it waits hidden
// and that it draws through OpenGL whether a graphics device is there or not: the program as it
// was before its page could rest, for bench_rest.py to measure beside it.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "rhi");
    zentrova::ProgramTimings timings;
    timings.pageMayRest = false;
    return zentrova::runProgram(argc, argv, timings);
}
