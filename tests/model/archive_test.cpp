// Extraction of period settings archives, against archives written by libarchive.

#include "common/printing.h"
#include "common/sevenzip_writer.h"
#include "common/testfiles.h"
#include "model/archive.h"
#include "model/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testarchive::Entry;
using testfiles::everythingUnder;
using testfiles::readAll;

QString errorOf(const QString &archive, const QString &target)
{
    try {
        model::ExtractSettingsArchive(archive, target);
    } catch (const model::Error &e) {
        return e.message();
    }
    return {};
}

TEST(SettingsArchive, ExtractsEveryFileWithItsFolders)
{
    QTemporaryDir root;
    const QString archive = root.filePath("period.7z");
    QByteArray big(300'000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 % 251);
    ASSERT_TRUE(testarchive::write7z(archive, {
        {.path = "TarselX.dat", .data = "[Sheets]\r\nbsTrialBalance=TRIAL-BALANCE\r\n"},
        {.path = "Бланка", .kind = Entry::Folder},
        {.path = "Бланка/бланка.xls", .data = big},
        {.path = "./TSCheck.dat", .data = "C14=Контрола\r\n"},
        {.path = "empty.dat", .data = ""},
        {.path = "win\\sub\\file.txt", .data = "from Windows"},
    }));
    const QString target = root.filePath("2016");
    QDir().mkpath(target);
    model::ExtractSettingsArchive(archive, target);
    EXPECT_EQ(everythingUnder(target),
              (QStringList{"TSCheck.dat", "TarselX.dat", "empty.dat", "win", "win/sub", "win/sub/file.txt", "Бланка",
                           "Бланка/бланка.xls"}));
    EXPECT_EQ(readAll(target + "/Бланка/бланка.xls"), big);
    EXPECT_EQ(readAll(target + "/TSCheck.dat"), QByteArray("C14=Контрола\r\n"));
    EXPECT_EQ(readAll(target + "/empty.dat"), QByteArray());
    EXPECT_EQ(readAll(target + "/win/sub/file.txt"), QByteArray("from Windows"));
}

TEST(SettingsArchive, HostileEntriesRefuseTheWholeArchiveAndWriteNothing)
{
    struct Case {
        const char *what;
        Entry entry;
    } cases[] = {
        {"parent", {.path = "../evil.txt", .data = "evil"}},
        {"deeper parent", {.path = "a/../../evil.txt", .data = "evil"}},
        {"absolute", {.path = "/tmp/tarselx-evil.txt", .data = "evil"}},
        {"drive", {.path = "C:\\evil.txt", .data = "evil"}},
        {"Windows parent", {.path = "..\\evil.txt", .data = "evil"}},
        {"symlink", {.path = "link", .kind = Entry::Symlink, .linkTarget = "/etc"}},
    };
    for (const Case &c : cases) {
        QTemporaryDir root;
        const QString archive = root.filePath("hostile.7z");
        // A good entry first: it must not be written either.
        ASSERT_TRUE(testarchive::write7z(archive, {{.path = "TarselX.dat", .data = "ok"}, c.entry})) << c.what;
        const QString target = root.filePath("new");
        QDir().mkpath(target);
        const QString error = errorOf(archive, target);
        EXPECT_TRUE(error.contains(QStringLiteral("е повреден"))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(everythingUnder(target), QStringList()) << c.what;
        EXPECT_EQ(everythingUnder(root.path()), (QStringList{"hostile.7z", "new"})) << c.what;
    }
    EXPECT_FALSE(QFileInfo::exists("/tmp/tarselx-evil.txt"));
}

TEST(SettingsArchive, AFileThatIsNoReadableArchiveRaisesAnError)
{
    QTemporaryDir root;
    const QString good = root.filePath("good.7z");
    QByteArray payload(200'000, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(testarchive::write7z(good, {{.path = "a.bin", .data = payload}, {.path = "b.txt", .data = "b"}}));
    const QByteArray bytes = readAll(good);
    struct Case {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"text", "this is not an archive"},
        {"empty", ""},
        {"cut in half", bytes.left(bytes.size() / 2)},
        {"header only", bytes.left(32)},
    };
    for (const Case &c : cases) {
        const QString file = root.filePath("bad.7z");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        const QString target = root.filePath(QString::fromLatin1(c.what));
        QDir().mkpath(target);
        const QString error = errorOf(file, target);
        // Every refusal says why, also where the decoder gives no reason of its own.
        EXPECT_FALSE(error.isEmpty() || error.endsWith(u' ')) << c.what << ": " << error.toStdString();
    }
    EXPECT_FALSE(errorOf(root.filePath("missing.7z"), root.path()).isEmpty());
}

} // namespace
