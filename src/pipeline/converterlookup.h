#pragma once

#include "core/locations.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zentrova {

// How a converter takes its job.
enum class ConverterArguments {
    // Ghostscript's and GhostXPS's options, the output file's name a page template.
    Ghostscript,
    // The job's path and the output path, nothing else (xpstopdf).
    InputAndOutput,
};

// A converter program and how it is called.
struct ConverterProgram {
    ConverterProgram(QString path, ConverterArguments arguments = ConverterArguments::Ghostscript)
        : path(std::move(path))
        , arguments(arguments)
    {}
    bool operator==(const ConverterProgram &) const = default;

    QString path;
    ConverterArguments arguments;
};

// Full path of the first converter found, or none. The names are tried in order (the
// preferred one first) in the converter folder, which ends in a separator; where the platform
// installs converters system-wide, the search path is tried after that.
std::optional<QString> _findExe(const QStringList &names, const QString &folder = converterFolder());

// The XPS converter: GhostXPS, or where it is found nowhere, the platform's fallback converter
// (which takes just the input and the output path), each looked up as _findExe does.
std::optional<ConverterProgram> _findXpsConverter(const QString &folder = converterFolder());

} // namespace zentrova
