#include "window/busyindicator.h"

#include <QPainter>
#include <QPen>

namespace zentrova {

namespace {

constexpr int Diameter = 48;
constexpr int StrokeWidth = 5;
constexpr int DegreesPerFrame = 12;
// Every frame recomposes the whole window, which without a GPU takes a real share of the CPU
// from the page being loaded. A navigation that ends sooner than this never pays for frames.
constexpr std::chrono::milliseconds SpinDelay(250);

} // namespace

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(sizeHint());
    m_spinDelay.setSingleShot(true);
    m_spinDelay.setInterval(SpinDelay);
    connect(&m_spinDelay, &QTimer::timeout, &m_timer, qOverload<>(&QTimer::start));
    m_timer.setInterval(33);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + DegreesPerFrame) % 360;
        update();
    });
}

QSize BusyIndicator::sizeHint() const
{
    return {Diameter, Diameter};
}

bool BusyIndicator::isSpinning() const
{
    return m_timer.isActive();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(StrokeWidth, StrokeWidth, -StrokeWidth, -StrokeWidth);

    QPen track(QColor(0, 0, 0, 30), StrokeWidth);
    painter.setPen(track);
    painter.drawEllipse(circle);

    QPen arc(palette().color(QPalette::Highlight), StrokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles in sixteenths of a degree, anticlockwise; the arc turns clockwise.
    painter.drawArc(circle, -m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *)
{
    m_spinDelay.start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_spinDelay.stop();
    m_timer.stop();
}

} // namespace zentrova
