#pragma once

#include "dashboard/browser.h"
#include "dashboard/handoverqueue.h"
#include "pipeline/converterlookup.h"
#include "pipeline/spoolwatcher.h"
#include "tray/jobnotice.h"
#include "tray/notifier.h"
#include "tray/trayicon.h"

#include <QMetaObject>
#include <QString>

#include <memory>
#include <optional>

namespace zentrova {

class PageKeeper;
class WakeSignal;

// The program's live state, the controller's (AppController), from its start to teardown.
struct MainPageState {
    // The dashboard browser; created with the page, initialised by _init.
    std::unique_ptr<Browser> _controller;
    // The busy indicator is shown.
    bool _isLoading = false;
    // The loading-state listener, while it is subscribed.
    std::optional<QMetaObject::Connection> _loadingSubscription;
    // The converters found at start, if any.
    std::optional<QString> _gsPath;
    std::optional<ConverterProgram> _gxpsPath;
    QString _logPath;
    // Polling and the spool paths in flight, from the first scan on.
    std::unique_ptr<SpoolWatcher> _spoolWatcher;
    // The jobs' turns at the sending page; shared with the scans, which may outlive the page.
    std::shared_ptr<HandoverQueue> _handoverQueue;
    // The notification-area icon; created with the page, put in place by _init.
    std::unique_ptr<TrayIcon> _tray;
    // The desktop's notices, and what they tell of the jobs in the sending page.
    std::unique_ptr<Notifier> _notifier;
    std::unique_ptr<JobNotice> _jobNotice;
    // From creation until teardown; late results are dropped once the controller is gone.
    bool _alive = true;
    // Why the program runs without its browser, for the tray; empty while the browser runs.
    QString _startFailure;
    // The controller's children: a second start's wake file, answered by bringing the window up;
    // and, from the first scan on, what brings the page back from the browser's error page.
    WakeSignal *_wakeSignal = nullptr;
    PageKeeper *_pageKeeper = nullptr;
};

} // namespace zentrova
