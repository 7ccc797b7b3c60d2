// The tests' temporary folders leave nothing behind: a whole test suite's run once left
// over 100 MB of them in /tmp, and every run more.

#include "common/cpu_time_limit.h"
#include "common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The copies of the test program that time-limited work runs in end without unwinding
// (they leave through _exit), so nothing they make is removed by its owner.
TEST(TestTemporaryFolders, TheCopiesOfATestLeaveNothingBehind)
{
    // The copy goes through this test again and inherits TMPDIR from here: only this
    // process watches a folder of its own.
    std::optional<QTemporaryDir> watched;
    const QByteArray systemTemporary = qgetenv("TMPDIR");
    if (!qEnvironmentVariableIsSet(testfiles::cpulimit::kCallVariable)) {
        watched.emplace();
        ASSERT_TRUE(watched->isValid());
        qputenv("TMPDIR", QFile::encodeName(watched->path()));
    }
    {
        QTemporaryDir made;
        ASSERT_TRUE(made.isValid());
        QFile file(made.filePath(QStringLiteral("work.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(10, [&] { return QFile::exists(file.fileName()); }));
    }
    if (watched) {
        if (systemTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", systemTemporary);
        EXPECT_EQ(QDir(watched->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{});
    }
}

// Names of a Windows archive, kept as their bytes, go with the folder.
TEST(TestTemporaryFolders, NamesOutsideUtf8GoWithTheFolder)
{
    QString path;
    {
        testfiles::ByteNamedTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        path = dir.path();
        const QByteArray root = QFile::encodeName(path);
        ASSERT_EQ(::mkdir(root + "/\xcf\xe0\xef\xea\xe0", 0755), 0); // "Папка" in Windows-1251
        for (const QByteArray &name : {QByteArray("/\xcf\xe0\xef\xea\xe0/\xcb\xe8\xf1\xf2.dat"), QByteArray("/x\x98.xls")}) {
            const int fd = ::open(root + name, O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0) << name.toStdString();
            ::close(fd);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
