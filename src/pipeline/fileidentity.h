#pragma once

#include <QString>

#include <optional>

namespace zentrova {

// What tells one version of a file from another under the same name: its size, its last
// modification and the file itself (device and inode, or volume and file index on Windows).
struct FileIdentity {
    qint64 size = 0;
    // Nanoseconds since 1970 (UTC).
    qint64 modifiedNs = 0;
    quint64 device = 0;
    quint64 file = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// The identity of the file at the path, links followed; none when it cannot be read (gone).
std::optional<FileIdentity> fileIdentity(const QString &path);

} // namespace zentrova
