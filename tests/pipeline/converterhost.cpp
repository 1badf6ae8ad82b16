// Runs one conversion in a process of its own, so that a test can end this process while the
// converter is still running and then look for the converter.
//   converterhost <converter> <spool file> wait   converts and waits to be killed
//   converterhost <converter> <spool file> exit   calls exit(0), as the tray's Exit does, when
//                                                 its standard input reaches its end
#include "pipeline/converter.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;

    const zentrova::PdfConverter converter(arguments.at(1), std::nullopt, std::chrono::hours(1));
    auto conversion = converter._convertToPdf(arguments.at(2));

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    input.setEnabled(arguments.at(3) == QLatin1String("exit"));
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        if (std::fgetc(stdin) == EOF)
            std::exit(0);
    });
    return app.exec();
}
