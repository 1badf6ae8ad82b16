/*
 * Builds the one page around a browser, tray and notifier, places it in the window, and starts it
 * only after its timings are set.
 */
#include "app.h"

#include "dashboard/webenginebrowser.h"
#include "mainpage.h"
#include "mainwindow.h"
#include "tray/desktopnotifier.h"
#include "tray/systemtrayicon.h"

namespace zentrova {

namespace {

std::unique_ptr<MainPage> createPage(MainWindow &window, bool startHidden, QString displayPlatformLine)
{
    auto tray = std::make_unique<SystemTrayIcon>();
    // Needs the tray while the local pointer still owns it: after the move below, *tray would
    // dereference null.
    std::unique_ptr<Notifier> notifier = createDesktopNotifier(*tray);
    return std::make_unique<MainPage>(std::make_unique<WebEngineBrowser>(), std::move(tray),
                                      std::move(notifier), window, startHidden,
                                      std::move(displayPlatformLine));
}

} // namespace

App::App(MainWindow &window, bool startHidden, QString displayPlatformLine, ProgramTimings timings)
    : m_page(createPage(window, startHidden, std::move(displayPlatformLine)))
{
    window.setContent(m_page.get());
    m_page->setPollingPeriod(timings.pollingPeriod);
    m_page->controller().setHoldBack(timings.holdBack);
    m_page->controller().setPageMayRest(timings.pageMayRest);
    m_page->start();
}

// Defined here, where MainPage is complete, as its unique_ptr must delete it.
App::~App() = default;

} // namespace zentrova
