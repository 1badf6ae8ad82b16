// Runs one conversion in a process of its own, so that a test can end this process while the
// converter is still running and then look for the converter.
//   converterhost <converter> <spool file> wait   converts and waits to be killed
//   converterhost <converter> <spool file> exit   calls exit(0), as the tray's Exit does, when
//                                                 its standard input reaches its end
//   converterhost <converter> <spool file> crash  crashes when its standard input reaches its end
#include "pipeline/converter.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

[[noreturn]] void crash()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const QString ending = arguments.at(3);

    const zentrova::PdfConverter converter(arguments.at(1), std::nullopt, std::chrono::hours(1));
    auto conversion = converter._convertToPdf(arguments.at(2));

    // Standard input is read on a thread of its own: it is no socket that the event loop could
    // watch on every system.
    if (ending != QLatin1String("wait")) {
        std::thread([&app, crashes = ending == QLatin1String("crash")] {
            while (std::fgetc(stdin) != EOF) {
            }
            QMetaObject::invokeMethod(
                &app, [crashes] { crashes ? crash() : std::exit(0); }, Qt::QueuedConnection);
        }).detach();
    }
    return app.exec();
}
