#pragma once

#include <memory>

namespace zentrova {

class MainPage;
class MainWindow;

// The application: its one page, shown in the window from the start and started at once.
class App {
public:
    App(MainWindow &window, bool startHidden);
    ~App();

    MainPage &page() const { return *m_page; }

private:
    std::unique_ptr<MainPage> m_page;
};

} // namespace zentrova
