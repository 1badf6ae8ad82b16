// A library that keeps a block in a global of its own for as long as it is loaded, as Mesa's
// OpenGL driver keeps what it learnt of the processor.
#include <cstdlib>

extern "C" {

void *zentrovaHeldBlock = nullptr;

void zentrovaHoldBlock()
{
    zentrovaHeldBlock = std::malloc(128);
}
}
