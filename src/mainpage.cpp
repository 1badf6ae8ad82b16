/*
 * Lays the controller's browser view over the whole page and floats a busy indicator above it. The
 * controller's loadingChanged signal and each resize lead to _refreshView, which reads the loading
 * state afresh; window activation goes the other way, to the controller.
 */
#include "mainpage.h"

#include "dashboard/busyindicator.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zentrova {

MainPage::MainPage(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
                   std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
                   QString displayPlatformLine, QString spoolFolder, QWidget *parent)
    : QWidget(parent)
    , m_controller(std::make_unique<AppController>(std::move(controller), std::move(tray),
                                                   std::move(notifier), window, startHidden,
                                                   std::move(displayPlatformLine), std::move(spoolFolder)))
{
    // The page is plain white wherever the dashboard does not draw, also before it has loaded.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *view = state()._controller->view();
    layout->addWidget(view);
    setFocusProxy(view);

    m_busyIndicator = new BusyIndicator(this);
    connect(m_controller.get(), &AppController::loadingChanged, this, &MainPage::_refreshView);
    // The signal tells only of later changes, so the first state is applied here.
    _refreshView();
}

MainPage::~MainPage()
{
    // Runs before the members and child widgets are destroyed, so the indicator still exists if
    // teardown changes the loading state.
    teardown();
}

void MainPage::_refreshView()
{
    const bool loading = state()._isLoading;
    m_busyIndicator->setVisible(loading);
    if (loading) {
        // Lines up both centres: an 800x600 page (399,299) and a 40x40 indicator (19,19) give
        // position (380,280).
        m_busyIndicator->move(rect().center() - m_busyIndicator->rect().center());
        m_busyIndicator->raise();
    }
}

void MainPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The indicator is outside the layout, so it must be centred again by hand.
    _refreshView();
}

// The window's activation reaches its children as WindowActivate (ActivationChange only the
// window itself).
bool MainPage::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        m_controller->windowActivated();
    else if (event->type() == QEvent::WindowDeactivate)
        m_controller->windowDeactivated();
    // Needed for every event: QWidget::event also dispatches to resizeEvent.
    return QWidget::event(event);
}

} // namespace zentrova
