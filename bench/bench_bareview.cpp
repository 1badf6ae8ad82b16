// A bare QtWebEngine view in a window of the program's size, with a persistent profile and the
// program's user agent: the least any program showing the dashboard must do. It is the floor for
// the program's start-up, its idle cost and its page loads (bench_program.py runs it).
//
// Usage:
//   bench_bareview <profile folder> <url>             shows the page, then idles until killed;
//                                                     prints "load <epoch seconds>" as it asks
//                                                     for the page
//   bench_bareview <profile folder> <url> --loads <n> loads the page once, then n times more, and
//                                                     prints "loads <median ms>" (load request
//                                                     to load finished)
#include "benchsupport.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>

using namespace zentrova::bench;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 3)
        qFatal("usage: bench_bareview <profile folder> <url> [--loads <n>]");
    const QUrl url(arguments.at(2));
    const qsizetype loadsAt = arguments.indexOf(QStringLiteral("--loads"));
    const int loads = loadsAt > 0 && loadsAt + 1 < arguments.size() ? arguments.at(loadsAt + 1).toInt() : 0;

    QWebEngineProfile profile(QStringLiteral("Bare"));
    profile.setPersistentStoragePath(arguments.at(1));
    profile.setCachePath(arguments.at(1));
    profile.setHttpUserAgent(QStringLiteral("Zentrova 2.0"));
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(1200, 720);
    view.show();

    if (loads <= 0) {
        // When the load was asked for, on the clock the dashboard's events use.
        std::printf("load %.6f\n", QDateTime::currentMSecsSinceEpoch() / 1000.0);
        std::fflush(stdout);
        page.load(url);
        return QApplication::exec();
    }

    const auto timedLoad = [&] {
        QEventLoop loop;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        page.load(url);
        loop.exec();
        return timer.nsecsElapsed() / 1e6;
    };
    timedLoad();
    std::vector<double> times;
    for (int load = 0; load < loads; ++load)
        times.push_back(timedLoad());
    std::printf("loads %.2f\n", median(times));
    return 0;
}
