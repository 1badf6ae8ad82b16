#pragma once

#include "app/mainpagestate.h"
#include "app/programtimings.h"
#include "core/locations.h"
#include "core/settings.h"
#include "core/windowcontrol.h"
#include "dashboard/loadstate.h"
#include "dashboard/pagekeeper.h"
#include "tray/jobsinsight.h"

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
    // platformLines (the display platform, the drawing) are logged right after the start line. The spool
    // folder is the fixed one; tests give a folder of their own.
    AppController(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
                  std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
                  QStringList platformLines, QString spoolFolder = SpoolFolder(), QObject *parent = nullptr);
    ~AppController() override;

    // Set before start(); only tests change them (one that must tell an event's scan from a tick
    // sets the polling far apart).
    void setTimings(const ProgramTimings &timings) { m_timings = timings; }
    // Forms the log path and starts _init without waiting for it.
    void start();
    // Stops listening to the browser and releases it. Also run on destruction.
    void teardown();
    bool isAlive() const { return m_state._alive; }

    // Brings the window to the front; never fails towards the caller. The log says that the window
    // was asked up and whether it became the active one.
    void _showWindow();
    // The window got the focus (WindowActivate). Once it has kept it for a moment, the user has
    // it in front of them and the news the notices carried is seen: a desktop that gives the focus
    // only to take it back at once (focus-stealing prevention) has shown the user nothing.
    void windowActivated();
    // The window lost the focus.
    void windowDeactivated();
    // The print jobs as the tray and the notices tell of them, as they stand now.
    JobsInSight jobsInSight() const;

    // How long the window must keep the focus to count as seen, and how long after being asked
    // up it may take to get it.
    static constexpr std::chrono::milliseconds ActivationSettle{1000};
    static constexpr std::chrono::milliseconds ActivationWait{3000};
    // The tray menu's "Exit", the program's one orderly end: logs, takes the icon out of the
    // notification area, releases the instance lock and ends the event loop with exit code 0.
    void _quitApp();

    const MainPageState &state() const { return m_state; }

Q_SIGNALS:
    // The busy indicator is to be shown (a navigation is under way) or hidden.
    void loadingChanged(bool loading);

private:
    QCoro::Task<> _init();
    void _logStart();
    void _findConverters();
    void _startTray();
    SpoolWatcher *_startJobRoad();
    // The browser did not start: what needs no browser goes on (the tray, the wake signal).
    void _runWithoutBrowser(const QString &reason);
    void _subscribeToLoadingStates();
    void _onLoadState(LoadState state);
    void _onJobsChanged();
    // Tells the browser whether its page holds nothing a job waits on.
    void _updatePageRest();
    void _onJobWaitsForTurn();
    void _onActivationSettled();
    void _refreshTooltip(const JobsInSight &jobs);
    SpoolWatcher::Steps _jobSteps();

    MainPageState m_state;
    WindowControl &m_window;
    const QString m_spoolFolder;
    const bool m_startHidden;
    const QStringList m_platformLines;
    ProgramTimings m_timings;
    // Runs from a request to bring the window up until it became the active one or the wait ran
    // out; and from the window's activation for as long as it must keep the focus to count.
    QTimer *m_activationWait = nullptr;
    QTimer *m_activationSettle = nullptr;
};

} // namespace zentrova
