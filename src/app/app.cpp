/*
 * Builds the controller first, since the page shows its browser's view, then connects the two and
 * starts the controller last, with its timings set and the page already listening.
 */
#include "app/app.h"

#include "app/appcontroller.h"
#include "dashboard/webenginebrowser.h"
#include "tray/desktopnotifier.h"
#include "tray/systemtrayicon.h"
#include "window/mainpage.h"
#include "window/mainwindow.h"

namespace zentrova {

App::App(MainWindow &window, bool startHidden, QStringList platformLines, ProgramTimings timings)
{
    auto tray = std::make_unique<SystemTrayIcon>();
    std::unique_ptr<Notifier> notifier = createDesktopNotifier(*tray);
    m_controller =
        std::make_unique<AppController>(std::make_unique<WebEngineBrowser>(), std::move(tray),
                                        std::move(notifier), window, startHidden, std::move(platformLines));
    // The spool watcher takes its hold-back times from these once the start gets that far.
    m_controller->setTimings(timings);
    m_page = std::make_unique<MainPage>(m_controller->state()._controller->view());
    connectPage(*m_page, *m_controller);
    window.setContent(m_page.get());
    m_controller->start();
}

App::~App() = default;

void connectPage(MainPage &page, AppController &controller)
{
    // The signal tells only of later changes, so the present state is set by hand.
    page.setLoading(controller.state()._isLoading);
    QObject::connect(&controller, &AppController::loadingChanged, &page, &MainPage::setLoading);
    // A deactivation stops the settle timer that an activation started, so a brief activation does
    // not settle.
    QObject::connect(&page, &MainPage::windowActivated, &controller, &AppController::windowActivated);
    QObject::connect(&page, &MainPage::windowDeactivated, &controller, &AppController::windowDeactivated);
}

} // namespace zentrova
