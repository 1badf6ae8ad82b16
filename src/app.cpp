#include "app.h"

#include "dashboard/webenginebrowser.h"
#include "mainpage.h"
#include "mainwindow.h"
#include "tray/systemtrayicon.h"

namespace zentrova {

App::App(MainWindow &window, bool startHidden)
    : m_page(std::make_unique<MainPage>(std::make_unique<WebEngineBrowser>(),
                                        std::make_unique<SystemTrayIcon>(), window, startHidden))
{
    window.setContent(m_page.get());
    m_page->start();
}

App::~App() = default;

} // namespace zentrova
