#include "model/filehelpers.h"

#include "common/bounded.h"
#include "common/cpu_time_limit.h"
#include "common/small_disk.h"
#include "common/testfiles.h"
#include "common/unreadable_forms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using model::CopyFolderTree;
using model::MoveFolderToTrash;
using testfiles::readAll;
using testfiles::writeAll;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    writeAll(path, bytes);
}

// A file under a name given as its bytes, which need not be UTF-8.
bool writeRawNamed(const QByteArray &path, const QByteArray &bytes)
{
    QFile file;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) && file.write(bytes) == bytes.size();
}

bool isLink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// A period's folder as "Нов отчет" copies it: settings, lists in a sub-folder, a hidden
// file and an empty folder.
void makePeriod(const QString &folder)
{
    writeFile(folder + "/TarselX.dat", "settings");
    writeFile(folder + "/sub/TSCheck.dat", "check");
    writeFile(folder + "/.hidden", "hidden");
    QDir().mkpath(folder + "/empty");
}

void expectPeriod(const QString &folder)
{
    EXPECT_EQ(readAll(folder + "/TarselX.dat"), QByteArray("settings")) << folder.toStdString();
    EXPECT_EQ(readAll(folder + "/sub/TSCheck.dat"), QByteArray("check")) << folder.toStdString();
    EXPECT_EQ(readAll(folder + "/.hidden"), QByteArray("hidden")) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/empty").isDir()) << folder.toStdString();
}

} // namespace

// A folder tree is copied whole, each file as itself (a link to a file gives its contents,
// a link to a folder is not entered, so the copy never reaches outside the tree nor goes
// round a loop). What cannot be read or written makes the copy fail, and the rest is
// still copied; nothing waits on a pipe.
TEST(FolderCopy, CopiesTheTreeAndFailsOnWhatCannotBeReadOrWritten)
{
    testfiles::ByteNamedTemporaryDir dir; // names of Windows archives go too
    const QString outside = dir.filePath("outside");
    writeFile(outside + "/foreign.dat", "foreign");

    struct Case {
        const char *what;
        std::function<bool(const QString &from, const QString &to)> prepare; // false: cannot be made here
        bool copied;
        std::function<void(const QString &to)> check;
    };
    const Case cases[] = {
        {"a plain tree", [](const QString &, const QString &) { return true; }, true, [](const QString &) {}},
        {"a link to a file of the tree",
         [](const QString &from, const QString &) { return QFile::link(from + "/TarselX.dat", from + "/link.dat"); },
         true,
         [](const QString &to) {
             EXPECT_FALSE(isLink(to + "/link.dat"));
             EXPECT_EQ(readAll(to + "/link.dat"), QByteArray("settings"));
         }},
        {"a link to a folder outside",
         [&](const QString &from, const QString &) { return QFile::link(outside, from + "/sub/out"); }, true,
         [](const QString &to) {
             EXPECT_FALSE(isLink(to + "/sub/out"));
             EXPECT_FALSE(QFileInfo::exists(to + "/sub/out/foreign.dat"));
         }},
        {"a link loop of folders", [](const QString &from, const QString &) { return QFile::link(from, from + "/sub/loop"); },
         true, [](const QString &) {}},
        {"a link to nothing",
         [](const QString &from, const QString &) { return testforms::makeDanglingLink(from + "/sub/gone.dat"); }, false,
         [](const QString &to) { EXPECT_FALSE(QFileInfo::exists(to + "/sub/gone.dat") || isLink(to + "/sub/gone.dat")); }},
        // The name a workbook unpacked from a Windows archive keeps; the copy gets the
        // same letters in the system's own spelling, which the program reads alike.
        {"a Windows-1251 name",
         [](const QString &from, const QString &) {
             return writeRawNamed(QFile::encodeName(from) + "/sub/\xd1\xec\xe5\xf2\xea\xe0.dat", "сметка");
         },
         true, [](const QString &to) { EXPECT_EQ(readAll(to + QStringLiteral("/sub/Сметка.dat")), QByteArray("сметка")); }},
        {"a folder of a Windows-1251 name",
         [](const QString &from, const QString &) {
             const QByteArray folder = QFile::encodeName(from) + "/\xcf\xe0\xef\xea\xe0";
             return ::mkdir(folder.constData(), 0755) == 0 && writeRawNamed(folder + "/\xcb\xe8\xf1\xf2.dat", "лист");
         },
         true, [](const QString &to) { EXPECT_EQ(readAll(to + QStringLiteral("/Папка/Лист.dat")), QByteArray("лист")); }},
        // a name of neither spelling is not left out without a word
        {"a name neither UTF-8 nor Windows-1251",
         [](const QString &from, const QString &) { return writeRawNamed(QFile::encodeName(from) + "/sub/\x98.dat", "?"); },
         false, [](const QString &) {}},
        {"a named pipe", [](const QString &from, const QString &) { return testforms::makePipe(from + "/sub/pipe.dat"); },
         false, [](const QString &to) { EXPECT_FALSE(QFileInfo::exists(to + "/sub/pipe.dat")); }},
        {"a socket", [](const QString &from, const QString &) { return testforms::makeSocket(from + "/sock"); }, false,
         [](const QString &to) { EXPECT_FALSE(QFileInfo::exists(to + "/sock")); }},
        {"a folder at a file's name in the target",
         [](const QString &, const QString &to) { return QDir().mkpath(to + "/.hidden"); }, false,
         [](const QString &to) { EXPECT_TRUE(QFileInfo(to + "/.hidden").isDir()); }},
        {"a file at a folder's name in the target",
         [](const QString &, const QString &to) {
             writeFile(to + "/empty", "a file");
             return true;
         },
         false, [](const QString &to) { EXPECT_EQ(readAll(to + "/empty"), QByteArray("a file")); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString from = dir.filePath(QStringLiteral("from%1").arg(n));
        const QString to = dir.filePath(QStringLiteral("to%1/Отчет 2016").arg(n++));
        makePeriod(from);
        ASSERT_TRUE(c.prepare(from, to));
        bool copied = !c.copied;
        EXPECT_TRUE(testbounded::endsWithin([&] { copied = CopyFolderTree(from, to); }, {from + "/sub/pipe.dat"}, 10));
        EXPECT_EQ(copied, c.copied);
        c.check(to);
        EXPECT_EQ(readAll(to + "/TarselX.dat"), QByteArray("settings"));
        EXPECT_EQ(readAll(to + "/sub/TSCheck.dat"), QByteArray("check"));
        EXPECT_EQ(readAll(from + "/TarselX.dat"), QByteArray("settings")) << "the source changed";
    }

    // A folder to copy that is not there: nothing to copy is no copy.
    const QString from = dir.filePath("period");
    EXPECT_FALSE(CopyFolderTree(from, dir.filePath("none")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none")));
    writeFile(from, "a file");
    EXPECT_FALSE(CopyFolderTree(from, dir.filePath("none")));
    QFile::remove(from);

    // A target that cannot be made: a file stands in its place, or the disk is read-only.
    makePeriod(from);
    writeFile(dir.filePath("blocked"), "a file");
    EXPECT_FALSE(CopyFolderTree(from, dir.filePath("blocked")));
    EXPECT_FALSE(CopyFolderTree(from, dir.filePath("blocked/Отчет 2016")));
    EXPECT_EQ(readAll(dir.filePath("blocked")), QByteArray("a file"));
    testfiles::SmallDisk readOnly("size=1m", MS_RDONLY);
    if (!readOnly.mounted())
        GTEST_SKIP() << "no disk of its own can be mounted here";
    EXPECT_FALSE(CopyFolderTree(from, readOnly.filePath("Отчет 2016")));
    EXPECT_FALSE(QFileInfo::exists(readOnly.filePath("Отчет 2016")));
    // and a target that takes the copy on another disk
    testfiles::SmallDisk other("size=1m");
    ASSERT_TRUE(other.mounted());
    EXPECT_TRUE(CopyFolderTree(from, other.filePath("Отчет 2016")));
    expectPeriod(other.filePath("Отчет 2016"));
}

// What the user may not read, a file, a folder or the folder copied itself, fails the copy
// (a folder that cannot be listed was copied empty, and the copy said nothing); the rest
// is copied. Root reads everything, so under root the copy runs in a copy of the test as
// the user "nobody".
TEST(FolderCopy, WhatTheUserMayNotReadFailsTheCopy)
{
    struct Case {
        const char *what;
        QString locked;  // under the folder copied
        QString missing; // in the copy
        bool restCopied;
    };
    const Case cases[] = {
        {"a file", "/sub/secret.dat", "/sub/secret.dat", true},
        {"a folder", "/sub/locked", "/sub/locked/list.dat", true},
        {"the folder copied", "", "/TarselX.dat", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString from = dir.filePath("period");
        const QString to = dir.filePath("Отчет 2016");
        makePeriod(from);
        writeFile(from + "/sub/secret.dat", "secret");
        writeFile(from + "/sub/locked/list.dat", "list");
        ASSERT_EQ(::chmod(QFile::encodeName(from + c.locked).constData(), 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        const auto copy = [&] {
            const bool copied = CopyFolderTree(from, to);
            const bool rest = readAll(to + "/sub/TSCheck.dat") == "check"
                           && (c.missing.endsWith("list.dat") || readAll(to + "/sub/locked/list.dat") == "list");
            return !copied && !QFileInfo::exists(to + c.missing) && rest == c.restCopied;
        };
        if (::geteuid() != 0)
            EXPECT_TRUE(copy());
        else
            EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(20, [&] {
                return ::setgid(65534) == 0 && ::setuid(65534) == 0 && copy();
            }));
    }
}

class FolderTrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trash of this test, not the user's; its data folder not made yet.
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    QTemporaryDir home;
};

// A period's folder goes to the user's trash with all it holds, and can be restored from
// there; the data folder that holds the trash is made when missing.
TEST_F(FolderTrash, AFolderGoesToTheUsersTrash)
{
    const QString folder = home.filePath("programs/2015");
    makePeriod(folder);
    EXPECT_TRUE(MoveFolderToTrash(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    expectPeriod(home.filePath("data/Trash/files/2015"));
    const QByteArray info = readAll(home.filePath("data/Trash/info/2015.trashinfo"));
    EXPECT_TRUE(info.contains("Path=" + QFile::encodeName(folder))) << info.toStdString();

    // a second folder of that name is kept beside the first
    makePeriod(folder);
    EXPECT_TRUE(MoveFolderToTrash(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(QDir(home.filePath("data/Trash/files")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

// A folder on a disk of its own goes to that disk's trash (the folder is not copied
// across disks); one that no trash takes stays where it was, whole.
TEST_F(FolderTrash, AFolderOnAnotherDiskGoesToThatDisksTrashOrStays)
{
    testfiles::SmallDisk disk("size=1m");
    if (!disk.mounted())
        GTEST_SKIP() << "no disk of its own can be mounted here";
    const QString folder = disk.filePath("2015");
    makePeriod(folder);
    EXPECT_TRUE(MoveFolderToTrash(folder));
    EXPECT_FALSE(QFileInfo::exists(folder));
    expectPeriod(disk.filePath(QStringLiteral(".Trash-%1/files/2015").arg(::getuid())));
    EXPECT_FALSE(QFileInfo::exists(home.filePath("data/Trash/files/2015")));

    // That disk's trash cannot be made (a file holds its name): the user's trash is on
    // another disk, and the folder stays.
    testfiles::SmallDisk blocked("size=1m");
    ASSERT_TRUE(blocked.mounted());
    writeFile(blocked.filePath(QStringLiteral(".Trash-%1").arg(::getuid())), "a file");
    const QString stays = blocked.filePath("2016");
    makePeriod(stays);
    EXPECT_FALSE(MoveFolderToTrash(stays));
    expectPeriod(stays);
}

// A trash that cannot be written: the folder stays where it was, whole, and nothing of it
// is left wherever the program was started (where the trash's folders were made then).
TEST_F(FolderTrash, ATrashThatCannotBeWrittenLeavesTheFolderWhereItWas)
{
    testfiles::SmallDisk readOnly("size=1m", MS_RDONLY);
    if (!readOnly.mounted())
        GTEST_SKIP() << "no disk of its own can be mounted here";
    qputenv("XDG_DATA_HOME", QFile::encodeName(readOnly.filePath("data")));
    QTemporaryDir started;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(started.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    const QString folder = home.filePath("2015");
    makePeriod(folder);
    EXPECT_FALSE(MoveFolderToTrash(folder));
    expectPeriod(folder);
    EXPECT_TRUE(QDir(started.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << QDir(started.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
    // what the user had in folders of those names is left alone
    writeFile(started.filePath("files/mine.dat"), "mine");
    writeFile(started.filePath("info/mine.trashinfo"), "mine");
    EXPECT_FALSE(MoveFolderToTrash(folder));
    expectPeriod(folder);
    EXPECT_EQ(QDir(started.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"files", "info"}));
    EXPECT_EQ(QDir(started.filePath("files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mine.dat"});
    EXPECT_EQ(QDir(started.filePath("info")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"mine.trashinfo"});
}
