#pragma once

#include <QTimer>
#include <QWidget>

namespace zentrova {

// An indeterminate circular progress indicator: an arc that turns while the widget is shown,
// from a quarter of a second after it appears. It lets mouse input through to whatever lies
// below it.
class BusyIndicator : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_spinDelay;
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace zentrova
