#pragma once

#include "core/locations.h"
#include "core/settings.h"
#include "core/windowcontrol.h"
#include "dashboard/loadstate.h"
#include "mainpagestate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace zentrova {

// Drives the program: starts every part in a fixed order (_init), then runs the road of the
// print jobs (the spool watcher, the hand-over queue) and tells the user of them by the window,
// the tray and the desktop's notices, all read from the jobs' states. It draws nothing: the page
// shows the browser's view and the busy indicator.
class AppController : public QObject {
    Q_OBJECT

public:
    // displayPlatformLine is logged right after the start line; none when empty. The spool
    // folder is the fixed one; tests give a folder of their own.
    AppController(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
                  std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
                  QString displayPlatformLine, QString spoolFolder = SpoolFolder(),
                  QObject *parent = nullptr);
    ~AppController() override;

    // How often the spool folder is scanned besides the scans its own events ask for. Set before
    // start(); a test that must tell an event's scan from a tick sets it far apart.
    void setPollingPeriod(std::chrono::milliseconds period) { m_pollingPeriod = period; }
    // Forms the log path and starts _init without waiting for it.
    void start();
    // Stops listening to the browser and releases it. Also run on destruction.
    void teardown();
    bool isAlive() const { return m_alive; }

    // Brings the window to the front; never fails towards the caller.
    void _showWindow();
    // A hand-over reached the sending page: tells the user unless they are looking at the
    // window (which comes up next).
    void _tellJobReady();
    // Tells in the tray, and in a notice unless the user is looking at the window, how many print
    // jobs wait for the sending page.
    void _showWaitingJobs(qsizetype waiting);
    // The user has brought the window to the front: the news the notices carried is seen.
    void windowOpened();
    // The tray menu's "Exit": the program's one orderly end.
    void _quitApp();

    const MainPageState &state() const { return m_state; }

Q_SIGNALS:
    // The busy indicator is to be shown (a navigation is under way) or hidden.
    void loadingChanged(bool loading);

private:
    QCoro::Task<> _init();
    // The browser did not start: what needs no browser goes on (the tray, the wake signal).
    void _runWithoutBrowser(const QString &reason);
    void _subscribeToLoadingStates();
    void _onLoadState(LoadState state);
    void _onFailingJobsChanged();
    void _refreshTooltip();
    SpoolWatcher::Steps _jobSteps();
    static QCoro::Task<HandoverOutcome> _handOverAndTell(std::shared_ptr<HandoverQueue> queue,
                                                         QPointer<AppController> controller, QString pdfPath,
                                                         qint64 printedAt);

    MainPageState m_state;
    WindowControl &m_window;
    const QString m_spoolFolder;
    const bool m_startHidden;
    const QString m_displayPlatformLine;
    std::chrono::milliseconds m_pollingPeriod = PollingPeriod;
    bool m_alive = true;
    qsizetype m_waiting = 0;
    // Why the program runs without its browser, for the tray; empty while the browser runs.
    QString m_startFailure;
    // Answers the wake signal when no scans run (the browser did not start).
    QTimer *m_wakeCheck = nullptr;
};

} // namespace zentrova
