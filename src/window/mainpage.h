#pragma once

#include <QWidget>

namespace zentrova {

class BusyIndicator;

// The window's one page: the dashboard in the embedded browser, with a busy indicator over it
// while a navigation is under way. It only shows: what the program does is the controller's,
// which the application connects to it.
class MainPage : public QWidget {
    Q_OBJECT

public:
    // view: the browser's view, which becomes the page's whole content.
    explicit MainPage(QWidget *view, QWidget *parent = nullptr);

    // Shows the busy indicator, centred, while a navigation is under way.
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    BusyIndicator *busyIndicator() const { return m_busyIndicator; }

Q_SIGNALS:
    // The window got the focus, or lost it.
    void windowActivated();
    void windowDeactivated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _refreshView();

    BusyIndicator *m_busyIndicator = nullptr;
    bool m_loading = false;
};

} // namespace zentrova
