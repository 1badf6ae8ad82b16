/*
 * Passes the command line to runProgram and returns its result as the exit code.
 */
#include "app/startup.h"

int main(int argc, char *argv[])
{
    return zentrova::runProgram(argc, argv);
}
