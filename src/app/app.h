#pragma once

#include "app/programtimings.h"

#include <QString>

#include <memory>

namespace zentrova {

class AppController;
class MainPage;
class MainWindow;

// The application: the controller that runs the program and the page that shows the dashboard,
// built side by side and connected, the page shown in the window from the start and the
// controller started at once. platformLines (the display platform, the drawing) are logged
// after the start line.
class App {
public:
    App(MainWindow &window, bool startHidden, QStringList platformLines, ProgramTimings timings = {});
    ~App();

    AppController &controller() const { return *m_controller; }
    MainPage &page() const { return *m_page; }

private:
    // Declared first, so it goes after the controller, whose browser's view it holds.
    std::unique_ptr<MainPage> m_page;
    std::unique_ptr<AppController> m_controller;
};

// What ties the page to the controller: the busy indicator follows the controller's loading
// state, and the window's activations reach the controller.
void connectPage(MainPage &page, AppController &controller);

} // namespace zentrova
