// A library unloaded after the application object has gone, as Qt's closing of the display
// unloads Mesa's driver, stays loaded in the sanitizer build's tests (keeplibraries_posix.cpp):
// the block its global holds is no leak at exit, where LeakSanitizer would otherwise report it
// from a module it can no longer name.
#include <QCoreApplication>

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    void *library = nullptr;
    {
        QCoreApplication application(argc, argv);
        library = dlopen(ZENTROVA_HELD_BLOCK_LIBRARY, RTLD_NOW);
        if (!library) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        const auto hold = reinterpret_cast<void (*)()>(dlsym(library, "zentrovaHoldBlock"));
        if (!hold) {
            std::fprintf(stderr, "%s\n", dlerror());
            return 1;
        }
        hold();
    }
    dlclose(library);
    if (!dlopen(ZENTROVA_HELD_BLOCK_LIBRARY, RTLD_LAZY | RTLD_NOLOAD)) {
        std::fputs("The library went with its last reference after the application had gone.\n", stderr);
        return 1;
    }
    std::puts("The library stays loaded to the end.");
    return 0;
}
