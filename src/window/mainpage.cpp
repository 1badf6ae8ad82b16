#include "window/mainpage.h"

#include "window/busyindicator.h"

#include <QEvent>
#include <QVBoxLayout>

namespace zentrova {

MainPage::MainPage(QWidget *view, QWidget *parent)
    : QWidget(parent)
{
    // The page is plain white wherever the dashboard does not draw, also before it has loaded.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    setFocusProxy(view);

    m_busyIndicator = new BusyIndicator(this);
    _refreshView();
}

void MainPage::setLoading(bool loading)
{
    m_loading = loading;
    _refreshView();
}

void MainPage::_refreshView()
{
    m_busyIndicator->setVisible(m_loading);
    if (m_loading) {
        m_busyIndicator->move(rect().center() - m_busyIndicator->rect().center());
        m_busyIndicator->raise();
    }
}

void MainPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _refreshView();
}

// The window's activation reaches its children as WindowActivate (ActivationChange only the
// window itself).
bool MainPage::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Q_EMIT windowActivated();
    else if (event->type() == QEvent::WindowDeactivate)
        Q_EMIT windowDeactivated();
    return QWidget::event(event);
}

} // namespace zentrova
