#include "pipeline/privatetemporary.h"

#include "core/failure.h"
#include "core/locations.h"
#include "core/privatefiles.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrova {

namespace {

// Deeper than any converter goes; what lies below is left rather than holding a descriptor per
// level without end.
constexpr int DeepestLevel = 64;

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

struct CloseDir {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The folder at the path (its last part no link) when it is this user's own.
Descriptor openOwnFolder(const QString &path, struct stat &status)
{
    Descriptor folder(::open(QFile::encodeName(path).constData(), FolderFlags));
    if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid())
        return Descriptor(-1);
    return folder;
}

// Read in full before anything is removed: a folder changed while it is read may skip entries.
std::vector<std::string> entryNames(int folder)
{
    std::vector<std::string> names;
    const int listed = ::dup(folder);
    if (listed < 0)
        return names;
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listed));
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

struct Entry {
    mode_t mode = 0;
    uid_t owner = 0;
    dev_t device = 0;
    ino_t inode = 0;
    // Tells a bind mount of the same file system apart, where the system reports it.
    std::optional<quint64> mount;
};

std::optional<Entry> entryAt(int folder, const char *name)
{
    struct statx status {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_UID | STATX_INO | STATX_MNT_ID, &status) != 0)
        return std::nullopt;
    Entry entry;
    entry.mode = status.stx_mode;
    entry.owner = status.stx_uid;
    entry.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    entry.inode = status.stx_ino;
    if (status.stx_mask & STATX_MNT_ID)
        entry.mount = status.stx_mnt_id;
    return entry;
}

bool removeEntry(int parent, const Entry &parentEntry, const char *name, int level);

// Removes what is in the folder, as far as it may; true when nothing is left.
bool emptyFolder(int folder, const Entry &folderEntry, int level)
{
    bool empty = true;
    for (const std::string &name : entryNames(folder))
        empty = removeEntry(folder, folderEntry, name.c_str(), level + 1) && empty;
    return empty;
}

bool removeEntry(int parent, const Entry &parentEntry, const char *name, int level)
{
    const std::optional<Entry> entry = entryAt(parent, name);
    if (!entry)
        return errno == ENOENT;
    if (entry->owner != ::geteuid())
        return false;
    if (!S_ISDIR(entry->mode))
        return ::unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (entry->device != parentEntry.device || entry->mount != parentEntry.mount || level > DeepestLevel)
        return false;
    const Descriptor folder(::openat(parent, name, FolderFlags));
    if (!folder.isOpen())
        return errno == ENOENT;
    // What was opened must be what was looked at: a folder swapped in meanwhile is left alone.
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != entry->device ||
        opened.st_ino != entry->inode || opened.st_uid != entry->owner)
        return false;
    if (!emptyFolder(folder.get(), *entry, level))
        return false;
    // Moved away and replaced by something else meanwhile, the name now names no folder that is
    // empty: the removal fails and takes nothing with it.
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// A folder is private when it is this user's own and no one else has any access to it.
std::optional<QString> whyNotPrivate(const QString &path)
{
    struct stat status {};
    const Descriptor folder(::open(QFile::encodeName(path).constData(), FolderFlags));
    if (!folder.isOpen() || ::fstat(folder.get(), &status) != 0)
        return path + QStringLiteral(" cannot be opened as a folder (a link is not taken)");
    if (status.st_uid != ::geteuid())
        return path + QStringLiteral(" belongs to another user");
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return path + QStringLiteral(" is open to other users (mode %1)")
                          .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return std::nullopt;
}

} // namespace

// The runtime folder is the user's own by definition, in memory and gone at logout; it is taken
// only when it is what it should be. Otherwise a folder in the data folder, which is the user's
// alone.
QString privateTemporaryFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && !whyNotPrivate(runtime))
        return runtime;
    const QString inDataFolder = joinPath(DataFolder(), QStringLiteral("temporary"));
    if (!makePrivateFolder(inDataFolder))
        throw Failure(QStringLiteral("Could not make the private temporary folder ") + inDataFolder);
    if (const std::optional<QString> reason = whyNotPrivate(inDataFolder))
        throw Failure(QStringLiteral("No private temporary folder: ") + *reason);
    return inDataFolder;
}

QStringList ownEntries(const QString &folder)
{
    struct stat status {};
    const Descriptor opened = openOwnFolder(folder, status);
    QStringList names;
    if (!opened.isOpen())
        return names;
    for (const std::string &name : entryNames(opened.get()))
        names.append(QFile::decodeName(QByteArray::fromStdString(name)));
    return names;
}

bool removeOwnEntry(const QString &folder, const QString &name)
{
    // One entry of this folder, not a path leading anywhere else.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return false;
    struct stat status {};
    const Descriptor parent = openOwnFolder(folder, status);
    if (!parent.isOpen())
        return false;
    const std::optional<Entry> parentEntry = entryAt(parent.get(), ".");
    if (!parentEntry)
        return false;
    return removeEntry(parent.get(), *parentEntry, QFile::encodeName(name).constData(), 0);
}

} // namespace zentrova
