/*
 * Turns the finding of a wake file into signals, either on request or from a repeating timer that
 * is made at first need.
 */
#include "core/wakesignal.h"

#include "core/instanceguard.h"

#include <QTimer>

namespace zentrova {

WakeSignal::WakeSignal(QString wakePath, QObject *parent)
    : QObject(parent)
    , m_wakePath(std::move(wakePath))
{}

void WakeSignal::check()
{
    checkWakeSignal(
        m_wakePath, [this] { Q_EMIT woken(); },
        [this](const QString &token) { Q_EMIT activationToken(token); });
}

void WakeSignal::checkEvery(std::chrono::milliseconds period)
{
    // Repeated calls share one timer and one connection; start() then restarts it with the new
    // period.
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &WakeSignal::check);
    }
    m_timer->start(period);
}

void WakeSignal::stop()
{
    if (m_timer)
        m_timer->stop();
}

} // namespace zentrova
