#include "dashboard/dashboardplatform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

using namespace zentrova;

namespace {

constexpr qsizetype FileSize = 4 * 1024 * 1024;

// How many of the mapping's pages are in memory.
qsizetype residentPages(void *address, qsizetype length)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<size_t>((length + page - 1) / page));
    if (::mincore(address, static_cast<size_t>(length), resident.data()) != 0)
        return -1;
    qsizetype count = 0;
    for (unsigned char pageState : resident)
        count += pageState & 1;
    return count;
}

// Reads every page, so all of them are in memory and mapped by this process.
int touchEveryPage(const char *data, qsizetype length)
{
    int sum = 0;
    for (qsizetype at = 0; at < length; at += ::sysconf(_SC_PAGESIZE))
        sum += static_cast<volatile const char *>(data)[at];
    return sum;
}

struct MappedFile {
    QFile file;
    char *data = nullptr;

    MappedFile(const QString &path, int protection)
        : file(path)
    {
        if (!file.open(QIODevice::ReadWrite) || !file.write(QByteArray(FileSize, 'z')) || !file.flush())
            return;
        // Written out, its pages in memory are clean, as a library's are.
        ::fsync(file.handle());
        void *mapped = ::mmap(nullptr, FileSize, protection, MAP_PRIVATE, file.handle(), 0);
        data = mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
    }
    ~MappedFile()
    {
        if (data)
            ::munmap(data, FileSize);
    }
};

} // namespace

class TestIdleMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pagesOfFilesOnlyReadLeaveMemoryAndWritableOnesStay()
    {
        // Below the build folder: memory-backed file systems (tmpfs) keep their pages.
        QTemporaryDir folder(QDir::current().filePath(QStringLiteral("idlememory-XXXXXX")));
        QVERIFY(folder.isValid());
        struct statfs system {};
        QVERIFY(::statfs(QFile::encodeName(folder.path()).constData(), &system) == 0);
        if (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC)
            QSKIP("the build folder lies in memory, whose file pages cannot leave it");

        MappedFile readOnly(folder.filePath(QStringLiteral("library")), PROT_READ);
        MappedFile writable(folder.filePath(QStringLiteral("data")), PROT_READ | PROT_WRITE);
        QVERIFY(readOnly.data && writable.data);
        touchEveryPage(readOnly.data, FileSize);
        touchEveryPage(writable.data, FileSize);
        writable.data[0] = 'w';
        const qsizetype pages = FileSize / ::sysconf(_SC_PAGESIZE);
        QCOMPARE(residentPages(readOnly.data, FileSize), pages);
        QCOMPARE(residentPages(writable.data, FileSize), pages);

        platform::releaseIdleMemory();

        QCOMPARE(residentPages(readOnly.data, FileSize), 0);
        // A writable mapping's pages may be the process's own data: they stay, written or not.
        QCOMPARE(residentPages(writable.data, FileSize), pages);
        // Read again, a page that left comes back from its file.
        QCOMPARE(readOnly.data[FileSize - 1], 'z');
        QCOMPARE(writable.data[0], 'w');
    }
};

QTEST_APPLESS_MAIN(TestIdleMemory)
#include "test_idlememory.moc"
