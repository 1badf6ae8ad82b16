#pragma once

#include "core/locations.h"
#include "core/windowcontrol.h"
#include "dashboard/loadstate.h"
#include "mainpagestate.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace zentrova {

class BusyIndicator;

// The window's one page: the dashboard in the embedded browser, with a busy indicator over it
// while a navigation is under way. Starting the page wires every part of the program in a
// fixed order (_init); after that everything happens on events.
class MainPage : public QWidget {
    Q_OBJECT

public:
    // displayPlatformLine is logged right after the start line; none when empty. The spool
    // folder is the fixed one; tests give a folder of their own.
    MainPage(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
             std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
             QString displayPlatformLine, QString spoolFolder = SpoolFolder(), QWidget *parent = nullptr);
    ~MainPage() override;

    // Page start: forms the log path and starts _init without waiting for it.
    void start();
    // Page teardown: stops listening to the browser and releases it. Also run on destruction.
    void teardown();

    // From creation until teardown; late results are dropped once the page is gone.
    bool isAlive() const { return m_alive; }

    // Brings the window to the front; never fails towards the caller.
    void _showWindow();
    // A hand-over reached the sending page: tells the user unless they are looking at the
    // window (which comes up next).
    void _tellJobReady();
    // Tells in the tray, and in a notice unless the user is looking at the window, how many print
    // jobs wait for the sending page.
    void _showWaitingJobs(qsizetype waiting);
    // The tray menu's "Exit": the program's one orderly end.
    void _quitApp();

    const MainPageState &state() const { return m_state; }
    BusyIndicator *busyIndicator() const { return m_busyIndicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _init();
    void _subscribeToLoadingStates();
    void _onLoadState(LoadState state);
    void _refreshView();
    SpoolWatcher::Steps _jobSteps();
    static QCoro::Task<HandoverOutcome> _handOverAndTell(std::shared_ptr<HandoverQueue> queue,
                                                         QPointer<MainPage> page, QString pdfPath,
                                                         qint64 printedAt);

    MainPageState m_state;
    WindowControl &m_window;
    const QString m_spoolFolder;
    const bool m_startHidden;
    const QString m_displayPlatformLine;
    bool m_alive = true;
    BusyIndicator *m_busyIndicator = nullptr;
};

} // namespace zentrova
