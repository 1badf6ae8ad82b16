#pragma once

#include <QSize>
#include <QString>

#include <chrono>

namespace zentrova {

// Every value the program runs with is fixed here; there is no configuration file or option.
inline const QString AppTitle = QStringLiteral("Zentrova");
// The installed desktop entry's name without ".desktop" (packaging/): a Wayland desktop matches
// the window to its menu entry and icon by it. On X11 the entry's StartupWMClass does that.
inline const QString DesktopEntryId = QStringLiteral("com.zentrova.Zentrova");
inline const QString TrayTooltip = QStringLiteral("Zentrova");
inline const QString UserAgent = QStringLiteral("Zentrova 2.0");
inline const QString HiddenArgument = QStringLiteral("--hidden");
inline constexpr QSize WindowSize{1200, 720};

inline constexpr std::chrono::milliseconds PollingPeriod{3000};
inline constexpr std::chrono::seconds NavigationWait{15};
inline constexpr std::chrono::seconds ConverterTimeLimit{30};
// The log moves aside to "app.log.1" when an entry would take it past this size.
inline constexpr qint64 LogSizeLimit = 10 * 1024 * 1024;
// Of a converter's error output, this much is kept for the log; the rest is only counted.
inline constexpr qsizetype KeptConverterErrorBytes = 64 * 1024;

// A job whose PDF did not reach the sending page because the dashboard could not be reached or
// answered with an error is tried again after this wait for as long as it has been held back
// less than the steady time, then after twice as long each time up to the limit, unless the user
// navigates on the dashboard first. A job the dashboard sent to its login page waits for the
// user to sign in. No number of failed tries ends a job.
inline constexpr std::chrono::seconds HandoverRetryWait{30};
inline constexpr std::chrono::minutes HandoverRetrySteadyFor{15};
inline constexpr std::chrono::minutes HandoverRetryWaitLimit{5};

// A job that could not be converted is tried again at the next scan, then after twice as long
// each time up to the limit: a job that always fails costs 6 tries in its first 2 minutes and
// 6 an hour after its first hour. A change to its file, and every start, try it at once.
inline constexpr std::chrono::milliseconds ConversionRetryWait = PollingPeriod;
inline constexpr std::chrono::minutes ConversionRetryWaitLimit{10};

} // namespace zentrova
