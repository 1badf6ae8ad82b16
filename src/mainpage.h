#pragma once

#include "appcontroller.h"
#include "core/locations.h"
#include "core/windowcontrol.h"

#include <QWidget>

#include <chrono>
#include <memory>

namespace zentrova {

class BusyIndicator;

// The window's one page: the dashboard in the embedded browser, with a busy indicator over it
// while a navigation is under way. What the program does is its controller's (AppController);
// the page shows it and tells the controller when the user opens the window.
class MainPage : public QWidget {
    Q_OBJECT

public:
    // displayPlatformLine is logged right after the start line; none when empty. The spool
    // folder is the fixed one; tests give a folder of their own.
    MainPage(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
             std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
             QString displayPlatformLine, QString spoolFolder = SpoolFolder(), QWidget *parent = nullptr);
    ~MainPage() override;

    // Page start: the controller's start (the log path, then _init without waiting for it).
    void start() { m_controller->start(); }
    void setPollingPeriod(std::chrono::milliseconds period) { m_controller->setPollingPeriod(period); }
    // Page teardown: stops listening to the browser and releases it. Also run on destruction.
    void teardown() { m_controller->teardown(); }
    // From creation until teardown; late results are dropped once the page is gone.
    bool isAlive() const { return m_controller->isAlive(); }

    void _showWindow() { m_controller->_showWindow(); }
    void _quitApp() { m_controller->_quitApp(); }

    AppController &controller() const { return *m_controller; }
    const MainPageState &state() const { return m_controller->state(); }
    BusyIndicator *busyIndicator() const { return m_busyIndicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _refreshView();

    std::unique_ptr<AppController> m_controller;
    BusyIndicator *m_busyIndicator = nullptr;
};

} // namespace zentrova
