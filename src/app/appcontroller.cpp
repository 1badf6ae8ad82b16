#include "app/appcontroller.h"

#include "core/diagnosticlog.h"
#include "core/instanceguard.h"
#include "core/locations.h"
#include "core/privatefiles.h"
#include "core/settings.h"
#include "core/wakesignal.h"
#include "dashboard/handover.h"
#include "dashboard/usernavigation.h"
#include "pipeline/converter.h"
#include "pipeline/converterlookup.h"
#include "pipeline/jobtitle.h"
#include "pipeline/pipelineplatform.h"
#include "tray/traysetup.h"
#include "tray/traytooltip.h"

#include <QCoreApplication>

#include <cstdio>

namespace zentrova {

namespace {

QString failureText(const std::exception &failure)
{
    return QString::fromUtf8(failure.what());
}

bool isActive(const WindowControl &window)
{
    try {
        return window.isActive();
    } catch (...) {
        return false;
    }
}

} // namespace

AppController::AppController(std::unique_ptr<Browser> controller, std::unique_ptr<TrayIcon> tray,
                             std::unique_ptr<Notifier> notifier, WindowControl &window, bool startHidden,
                             QStringList platformLines, QString spoolFolder, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_spoolFolder(std::move(spoolFolder))
    , m_startHidden(startHidden)
    , m_platformLines(std::move(platformLines))
{
    m_state._controller = std::move(controller);
    m_state._tray = std::move(tray);
    m_state._notifier = std::move(notifier);
    m_state._jobNotice = std::make_unique<JobNotice>(*m_state._notifier, m_window);
    // A click on a notice brings the window up, with the token the desktop gave for the click.
    connect(m_state._notifier.get(), &Notifier::activationToken, this,
            [this](const QString &token) { m_window.useActivationToken(token); });
    connect(m_state._notifier.get(), &Notifier::activated, this, &AppController::_showWindow);
    m_activationWait = new QTimer(this);
    m_activationWait->setSingleShot(true);
    m_activationWait->setInterval(ActivationWait);
    connect(m_activationWait, &QTimer::timeout, this, [this] {
        if (!isActive(m_window)) {
            _log(QStringLiteral(
                "Window did not become the active one: the desktop kept it back, notices stay"));
            // Where the desktop gives no focus without a token, the taskbar entry at least asks
            // for the user's attention.
            try {
                m_window.askForAttention();
            } catch (...) {
            }
            return;
        }
        // Active all this while, though its activation went unreported.
        _log(QStringLiteral("Window became the active one"));
        m_state._jobNotice->windowOpened(jobsInSight());
    });
    // A second start brings the window up, with the token the desktop gave for that start.
    m_state._wakeSignal = new WakeSignal(_wakePath(), this);
    connect(m_state._wakeSignal, &WakeSignal::activationToken, this,
            [this](const QString &token) { m_window.useActivationToken(token); });
    connect(m_state._wakeSignal, &WakeSignal::woken, this, &AppController::_showWindow);
    m_activationSettle = new QTimer(this);
    m_activationSettle->setSingleShot(true);
    m_activationSettle->setInterval(ActivationSettle);
    connect(m_activationSettle, &QTimer::timeout, this, &AppController::_onActivationSettled);
}

AppController::~AppController()
{
    teardown();
}

void AppController::start()
{
    m_state._logPath = _logPath();
    setLogPath(m_state._logPath);
    _init();
}

// Each step is waited for before the next. A step that fails says why in the log and the
// program goes on with what works.
QCoro::Task<> AppController::_init()
{
    const QPointer<AppController> self(this);

    _logStart();
    std::optional<QString> browserFailure;
    try {
        co_await m_state._controller->initialize();
        if (!self)
            co_return;
        co_await m_state._controller->setUserAgent(UserAgent);
    } catch (const std::exception &failure) {
        browserFailure = failureText(failure);
    }
    if (!self)
        co_return;
    if (!browserFailure)
        _subscribeToLoadingStates();

    _findConverters();
    _startTray();
    if (browserFailure) {
        _runWithoutBrowser(*browserFailure);
        co_return;
    }

    try {
        co_await m_state._controller->load(LoginPage());
    } catch (const std::exception &failure) {
        // The jobs still go: each hand-over loads the sending page itself.
        _log(QStringLiteral("Login page could not be loaded: ") + failureText(failure));
    }
    if (!self)
        co_return;

    SpoolWatcher *watcher = _startJobRoad();
    co_await watcher->_processSpoolFiles();
    if (!self || !m_state._spoolWatcher)
        co_return;
    _updatePageRest();
    // The first tick comes a whole period after the first scan has ended, however long it took.
    m_state._spoolWatcher->_startPolling(m_timings.pollingPeriod);
}

void AppController::_logStart()
{
    _log(m_startHidden ? QStringLiteral("App starting (hidden/auto-start)")
                       : QStringLiteral("App starting (user launch)"));
    for (const QString &line : m_platformLines)
        _log(line);
    // Folders and files an earlier version or a wide umask left open to other users are theirs
    // no longer; said once, as nothing is open afterwards.
    for (const QString &path : tightenPrivateFolder(DataFolder()))
        _log(QStringLiteral("Made private: ") + path);
}

// Looked up once: a converter installed later is used after a restart.
void AppController::_findConverters()
{
    m_state._gsPath = _findExe(platform::postScriptConverterNames());
    m_state._gxpsPath = _findXpsConverter();
    _log(QStringLiteral("PS: ") + m_state._gsPath.value_or(QStringLiteral("NOT FOUND")));
    _log(QStringLiteral("XPS: ") +
         (m_state._gxpsPath ? m_state._gxpsPath->path : QStringLiteral("NOT FOUND")));
}

void AppController::_startTray()
{
    try {
        _setupTray(*m_state._tray, m_window, defaultTrayIconSource(), [this] { _quitApp(); });
    } catch (const std::exception &failure) {
        // Neither tray nor window: the wake signal and the notices are what is left.
        _log(QStringLiteral("Window could not be shown instead of the tray: ") + failureText(failure));
    }
}

// The spool watcher with everything that tells it of the user and the dashboard, and everything
// it tells; not yet scanning.
SpoolWatcher *AppController::_startJobRoad()
{
    m_state._spoolWatcher = std::make_unique<SpoolWatcher>(m_spoolFolder, _jobSteps(), m_timings.holdBack);
    SpoolWatcher *watcher = m_state._spoolWatcher.get();
    // The wake file is looked for at the start of every scan.
    connect(watcher, &SpoolWatcher::scanStarted, m_state._wakeSignal, &WakeSignal::check);
    connect(watcher, &SpoolWatcher::windowWanted, this, &AppController::_showWindow);
    // Every change to any job is told here, and the tray and the notices read them afresh.
    connect(&watcher->jobs(), &JobStates::changed, this, &AppController::_onJobsChanged);
    // A job held back after a failed hand-over (signed out, say) goes once the user is in.
    onUserNavigation(m_state._controller.get(), DashboardHost(), watcher,
                     [watcher] { watcher->retryHeldJobs(); });
    // The browser's error page after a failed load gives way to the dashboard as soon as it
    // answers again, and the jobs held back meanwhile go then. While a held job has tries of its
    // own, they load the sending page: the keeper's would only double them.
    const std::weak_ptr<HandoverQueue> queue = m_state._handoverQueue;
    m_state._pageKeeper = new PageKeeper(
        m_state._controller.get(), SendingPage(),
        {m_timings.holdBack.firstWait, m_timings.holdBack.steadyFor, m_timings.holdBack.longestWait},
        [this, queue] {
            const std::shared_ptr<HandoverQueue> locked = queue.lock();
            return locked && !locked->handingOver() && m_state._spoolWatcher &&
                   !m_state._spoolWatcher->jobs().anyHeldOnSchedule();
        },
        this);
    connect(m_state._pageKeeper, &PageKeeper::dashboardReached, watcher, &SpoolWatcher::retryHeldJobs);
    // After the keeper, which tells by then whether the page is to be loaded again.
    connect(m_state._controller.get(), &Browser::navigationFinished, this, &AppController::_updatePageRest);
    connect(m_state._jobNotice.get(), &JobNotice::dropRequested, watcher, &SpoolWatcher::dropJob);
    return watcher;
}

void AppController::_runWithoutBrowser(const QString &reason)
{
    _log(QStringLiteral(
             "Browser could not start, print jobs wait in the spool folder until the next start: ") +
         reason);
    m_state._startFailure = QStringLiteral("could not start its browser");
    const QString text = QStringLiteral("Zentrova could not start its browser: ") + reason;
    // Seen where the user looks: the notice, the tray, and a terminal the program was started from.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    m_state._notifier->show(Notice{text, {}, {}, true}, Notifier::Kind::Waiting);
    _refreshTooltip({});
    if (!m_startHidden)
        _showWindow();
    // No scans run to look for the wake file.
    m_state._wakeSignal->checkEvery(m_timings.pollingPeriod);
}

// Scans may still run after the controller is gone, so the steps hold on to what they use and
// check for the controller before touching it.
SpoolWatcher::Steps AppController::_jobSteps()
{
    auto converter = std::make_shared<PdfConverter>(m_state._gsPath, m_state._gxpsPath);
    auto handover = std::make_shared<Handover>(m_state._controller.get());
    // The page holds one PDF at a time: a job handed over while an earlier one still waits there
    // to be sent would replace it.
    m_state._handoverQueue =
        std::make_shared<HandoverQueue>(m_state._controller.get(), [handover](const QString &pdfPath) {
            return handover->handOver(pdfPath);
        });
    const QPointer<AppController> self(this);
    return {
        [converter](const QString &spoolPath) { return converter->_convertToPdf(spoolPath); },
        [queue = m_state._handoverQueue, self](const QString &pdfPath, qint64 printedAt,
                                               std::function<void(bool)> waitingForTurn) {
            return queue->handOver(pdfPath, printedAt, [self, waitingForTurn](bool waiting) {
                waitingForTurn(waiting);
                if (waiting && self)
                    self->_onJobWaitsForTurn();
            });
        },
        // The file system's own deletion.
        {},
    };
}

void AppController::teardown()
{
    if (!m_state._alive)
        return;
    m_state._alive = false;
    m_state._wakeSignal->stop();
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

void AppController::_showWindow()
{
    const bool wasActive = isActive(m_window);
    showWindow(m_window);
    // Asked again before the desktop has decided (a wake signal, another job): one verdict.
    if (wasActive || m_activationWait->isActive())
        return;
    _log(QStringLiteral("Window asked to come up"));
    m_activationWait->start();
}

void AppController::windowActivated()
{
    m_activationSettle->start();
}

void AppController::windowDeactivated()
{
    m_activationSettle->stop();
}

void AppController::_onActivationSettled()
{
    if (!isActive(m_window))
        return;
    if (m_activationWait->isActive()) {
        m_activationWait->stop();
        _log(QStringLiteral("Window became the active one"));
    }
    m_state._jobNotice->windowOpened(jobsInSight());
}

// A job that waits for the user to send the page's PDF is never out of sight: the window comes up
// and the tray tells how many wait. One of the first scan's must not hold back polling, and with
// it the wake check, for as long as the user takes.
void AppController::_onJobWaitsForTurn()
{
    if (m_state._spoolWatcher)
        m_state._spoolWatcher->_startPolling(m_timings.pollingPeriod);
    _showWindow();
}

JobsInSight AppController::jobsInSight() const
{
    JobsInSight jobs;
    if (!m_state._spoolWatcher)
        return jobs;
    for (const JobStates::Entry &entry : m_state._spoolWatcher->jobs().entries()) {
        if (entry.state == JobStates::State::InPage)
            jobs.inPage = entry.path;
        else if (entry.state == JobStates::State::WaitingForPage)
            jobs.waitingForPage.append(entry.path);
        if (entry.failedToConvert)
            jobs.waiting.append({entry.path, jobTitle(entry.path), std::nullopt});
        else if (entry.heldFor)
            jobs.waiting.append({entry.path, jobTitle(entry.path), entry.heldFor});
    }
    return jobs;
}

void AppController::_onJobsChanged()
{
    // The page is going away: nothing is told any more.
    if (!m_state._alive)
        return;
    const JobsInSight jobs = jobsInSight();
    m_state._jobNotice->jobsChanged(jobs);
    _refreshTooltip(jobs);
    _updatePageRest();
}

// The one place that decides whether the page may give up its renderer: never while a job is on
// its way to the page or in it (a discarded page loses the PDF in its form), nor while the page
// shows an error page that the keeper is to replace. Whether the page is in sight is the
// browser's to tell.
void AppController::_updatePageRest()
{
    if (!m_state._alive || !m_state._spoolWatcher)
        return;
    bool mayRest = m_timings.pageMayRest && !m_state._pageKeeper->isKeeping();
    if (const std::shared_ptr<HandoverQueue> &queue = m_state._handoverQueue)
        mayRest = mayRest && !queue->handingOver() && !queue->pageOccupied();
    for (const JobStates::Entry &entry : m_state._spoolWatcher->jobs().entries()) {
        switch (entry.state) {
        case JobStates::State::Converting:
        case JobStates::State::WaitingForPage:
        case JobStates::State::HandingOver:
        case JobStates::State::InPage:
            mayRest = false;
            break;
        case JobStates::State::ConversionFailed:
        case JobStates::State::HandoverHeld:
        case JobStates::State::Ended:
            break;
        }
    }
    m_state._controller->setMayRest(mayRest);
}

void AppController::_refreshTooltip(const JobsInSight &jobs)
{
    QStringList news;
    if (!m_state._startFailure.isEmpty())
        news.append(m_state._startFailure);
    try {
        m_state._tray->setTooltip(trayTooltip(jobs, news));
    } catch (const std::exception &) {
        // Without a tray the window, which comes up for every waiting job, is the way back.
    }
}

// Nothing still running is waited for: converter processes die with the program, and the spool
// files they were working on are taken up at the next start.
void AppController::_quitApp()
{
    _log(QStringLiteral("Quitting"));
    m_state._tray->remove();
    releaseInstanceLock(_lockPath());
    QCoreApplication::exit(0);
}

void AppController::_subscribeToLoadingStates()
{
    m_state._loadingSubscription =
        connect(m_state._controller.get(), &Browser::loadStateChanged, this, &AppController::_onLoadState);
}

void AppController::_onLoadState(LoadState state)
{
    if (!m_state._alive)
        return;
    m_state._isLoading = state != LoadState::NavigationCompleted;
    Q_EMIT loadingChanged(m_state._isLoading);
}

} // namespace zentrova
