#include "mainpage.h"

#include "core/diagnosticlog.h"
#include "core/locations.h"
#include "core/platform.h"
#include "core/privatefiles.h"
#include "core/settings.h"
#include "dashboard/busyindicator.h"
#include "dashboard/handover.h"
#include "dashboard/usernavigation.h"
#include "pipeline/converter.h"
#include "pipeline/converterlookup.h"
#include "tray/quit.h"
#include "tray/traysetup.h"
#include "tray/traytooltip.h"

#include <QPointer>
#include <QVBoxLayout>

namespace zentrova {

MainPage::MainPage(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
                   std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
                   QString displayPlatformLine, QString spoolFolder, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_spoolFolder(std::move(spoolFolder))
    , m_startHidden(startHidden)
    , m_displayPlatformLine(std::move(displayPlatformLine))
{
    m_state._controller = std::move(controller);
    m_state._tray = std::move(tray);
    m_state._notifier = std::move(notifier);
    m_state._jobNotice = std::make_unique<JobNotice>(*m_state._notifier, m_window);

    // The page is plain white wherever the dashboard does not draw, also before it has loaded.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *view = m_state._controller->view();
    layout->addWidget(view);
    setFocusProxy(view);

    m_busyIndicator = new BusyIndicator(this);
    _refreshView();
}

MainPage::~MainPage()
{
    teardown();
}

void MainPage::start()
{
    m_state._logPath = _logPath();
    setLogPath(m_state._logPath);
    _init();
}

// Each step is waited for before the next. A failure that a step does not guard ends the
// sequence here, unlogged, and the program goes on with whatever was set up before it.
QCoro::Task<> MainPage::_init()
{
    const QPointer<MainPage> page(this);

    _log(m_startHidden ? QStringLiteral("App starting (hidden/auto-start)")
                       : QStringLiteral("App starting (user launch)"));
    if (!m_displayPlatformLine.isEmpty())
        _log(m_displayPlatformLine);
    // Folders and files an earlier version or a wide umask left open to other users are theirs
    // no longer; said once, as nothing is open afterwards.
    for (const QString &path : tightenPrivateFolder(DataFolder()))
        _log(QStringLiteral("Made private: ") + path);

    co_await m_state._controller->initialize();
    if (!page)
        co_return;
    co_await m_state._controller->setUserAgent(UserAgent);
    if (!page)
        co_return;
    _subscribeToLoadingStates();

    // Looked up once: a converter installed later is used after a restart.
    m_state._gsPath = _findExe(platform::postScriptConverterNames());
    m_state._gxpsPath = _findXpsConverter();
    _log(QStringLiteral("PS: ") + m_state._gsPath.value_or(QStringLiteral("NOT FOUND")));
    _log(QStringLiteral("XPS: ") + m_state._gxpsPath.value_or(QStringLiteral("NOT FOUND")));

    _setupTray(*m_state._tray, m_window, defaultTrayIconSource(), [this] { _quitApp(); });

    co_await m_state._controller->load(LoginPage());
    if (!page)
        co_return;

    m_state._spoolWatcher = std::make_unique<SpoolWatcher>(m_spoolFolder, _wakePath(), _jobSteps());
    // A job held back after a failed hand-over (signed out, say) goes once the user is in.
    onUserNavigation(m_state._controller.get(), DashboardHost(), m_state._spoolWatcher.get(),
                     [watcher = m_state._spoolWatcher.get()] { watcher->retryHeldJobs(); });
    // A job that waits for the user to send the page's PDF is never out of sight: the window
    // comes up and the tray tells how many wait. One of the first scan's must not hold back
    // polling, and with it the wake check, for as long as the user takes.
    m_state._handoverQueue->onWaiting([page, watcher = QPointer<SpoolWatcher>(m_state._spoolWatcher.get())] {
        if (watcher)
            watcher->_startPolling(PollingPeriod);
        if (page)
            page->_showWindow();
    });
    m_state._handoverQueue->onWaitingCountChanged([page](qsizetype waiting) {
        if (page)
            page->_showWaitingJobs(waiting);
    });
    co_await m_state._spoolWatcher->_processSpoolFiles();
    if (!page)
        co_return;
    // The first tick comes a whole period after the first scan has ended, however long it took.
    m_state._spoolWatcher->_startPolling(PollingPeriod);
}

// Scans may still run after the page is gone, so the steps hold on to what they use and check
// for the page before touching it.
SpoolWatcher::Steps MainPage::_jobSteps()
{
    auto converter = std::make_shared<PdfConverter>(m_state._gsPath, m_state._gxpsPath);
    auto handover = std::make_shared<Handover>(m_state._controller.get());
    // The page holds one PDF at a time: a job handed over while an earlier one still waits there
    // to be sent would replace it.
    m_state._handoverQueue =
        std::make_shared<HandoverQueue>(m_state._controller.get(), [handover](const QString &pdfPath) {
            return handover->handOver(pdfPath);
        });
    const QPointer<MainPage> page(this);
    return {
        [converter](const QString &spoolPath) { return converter->_convertToPdf(spoolPath); },
        [queue = m_state._handoverQueue, page](const QString &pdfPath, qint64 printedAt) {
            return _handOverAndTell(queue, page, pdfPath, printedAt);
        },
        [page] {
            if (page)
                page->_showWindow();
        },
        // The file system's own deletion.
        {},
    };
}

void MainPage::teardown()
{
    if (!m_alive)
        return;
    m_alive = false;
    if (m_state._spoolWatcher)
        m_state._spoolWatcher->stop();
    if (m_state._handoverQueue)
        m_state._handoverQueue->close();
    if (m_state._loadingSubscription) {
        disconnect(*m_state._loadingSubscription);
        m_state._loadingSubscription.reset();
    }
    m_state._controller->dispose();
}

void MainPage::_showWindow()
{
    showWindow(m_window);
}

// Told before the scan brings the window up: once it is up, the user would count as looking at it.
// The window also comes up for a wake signal and for a job held back, neither of which is a job
// ready to send.
QCoro::Task<HandoverOutcome> MainPage::_handOverAndTell(std::shared_ptr<HandoverQueue> queue,
                                                        QPointer<MainPage> page, QString pdfPath,
                                                        qint64 printedAt)
{
    const HandoverOutcome outcome = co_await queue->handOver(pdfPath, printedAt);
    if (page && outcome.reachedPage())
        page->_tellJobReady();
    co_return outcome;
}

void MainPage::_tellJobReady()
{
    m_state._jobNotice->jobReady();
}

void MainPage::_showWaitingJobs(qsizetype waiting)
{
    m_state._jobNotice->waitingChanged(waiting);
    try {
        m_state._tray->setTooltip(trayTooltip(waiting));
    } catch (const std::exception &) {
        // Without a tray the window, which comes up for every waiting job, is the way back.
    }
}

void MainPage::_quitApp()
{
    zentrova::_quitApp(*m_state._tray, _lockPath());
}

void MainPage::_subscribeToLoadingStates()
{
    m_state._loadingSubscription =
        connect(m_state._controller.get(), &Browser::loadStateChanged, this, &MainPage::_onLoadState);
}

void MainPage::_onLoadState(LoadState state)
{
    if (!m_alive)
        return;
    m_state._isLoading = state != LoadState::NavigationCompleted;
    _refreshView();
}

void MainPage::_refreshView()
{
    m_busyIndicator->setVisible(m_state._isLoading);
    if (m_state._isLoading) {
        m_busyIndicator->move(rect().center() - m_busyIndicator->rect().center());
        m_busyIndicator->raise();
    }
}

void MainPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _refreshView();
}

} // namespace zentrova
