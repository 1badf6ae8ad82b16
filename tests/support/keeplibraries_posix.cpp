// Linked into every test of the sanitizer build. A library a test loads on the way and unloads
// before it ends takes its global data with it: a block only that data pointed to then looks
// leaked to LeakSanitizer, whose report cannot even name the library any more. Mesa's OpenGL
// driver is one: Qt loads it with the display for QtWebEngine's shared context, the driver keeps
// what it learnt of the processor in a global, and Mesa unloads it when Qt closes the display.
// Just before that, every library loaded by then is marked to stay until the process ends: what
// they still hold is then no leak, and a real leak in one of them is reported by its name.
#include <QCoreApplication>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace {

int addName(dl_phdr_info *info, size_t, void *names)
{
    if (info->dlpi_name && *info->dlpi_name)
        static_cast<std::vector<std::string> *>(names)->emplace_back(info->dlpi_name);
    return 0;
}

void keepLoadedLibraries()
{
    // Opened again after the walk, not during it: the walk holds the loader's lock.
    std::vector<std::string> names;
    dl_iterate_phdr(addName, &names);
    for (const std::string &name : names) {
        // The mark stays when this extra reference goes.
        if (void *library = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(library);
    }
}

// Post routines run as the application object goes, before the platform plugin closes the display.
void keepLibrariesToTheEnd()
{
    qAddPostRoutine(keepLoadedLibraries);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(keepLibrariesToTheEnd)
