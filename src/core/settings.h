#pragma once

#include <QSize>
#include <QString>

#include <chrono>

namespace zentrova {

// Every value the program runs with is fixed here; there is no configuration file or option.
inline const QString AppTitle = QStringLiteral("Zentrova");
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

} // namespace zentrova
