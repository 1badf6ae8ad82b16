#pragma once

#include "core/locations.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zentrova {

// Full path of the first converter found, or none. The names are tried in order (the
// preferred one first) in the converter folder, which ends in a separator; where the platform
// installs converters system-wide, the search path is tried after that.
std::optional<QString> _findExe(const QStringList &names, const QString &folder = converterFolder());

// The XPS converter: GhostXPS, or where it is found nowhere, the platform's fallback converter,
// each looked up as _findExe does.
std::optional<QString> _findXpsConverter(const QString &folder = converterFolder());

} // namespace zentrova
