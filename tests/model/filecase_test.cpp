// The period folders come from Windows, where a name's letter case does not matter:
// every file of a period is found under whatever case it has and written back there.
#include "model/cachestamps.h"
#include "model/codecaches.h"
#include "model/filehelpers.h"
#include "model/layout.h"
#include "model/settings.h"
#include "model/zadbcheck.h"
#include "model_testutil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using testutil::cp1251;
using testutil::readAll;
using testutil::writeAll;

namespace {

// Lists only plain files, sorted by name, so a test can compare the exact set of files a save left
// behind; folders made by the test are not counted.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files, QDir::Name);
}

} // namespace

// Each case writes a file under the case it has on disk and then asks for the name the program
// uses; the answer must be the path on disk.
TEST(PeriodFileCase, EveryPeriodFileIsFoundUnderItsOwnCase)
{
    struct Case {
        QString asWritten; // by the program
        QString onDisk;    // as it came in the period folder
    } cases[] = {
        {kSettingsFileName, QStringLiteral("TARSELX.DAT")},
        {cellListFileName(CellList::TSCheck), QStringLiteral("tscheck.DAT")},
        {QStringLiteral("tarsel.xml"), QStringLiteral("Tarsel.XML")},
        {QStringLiteral("TarselX.ini"), QStringLiteral("tarselx.INI")},
        {QStringLiteral("zadbcheck.xml"), QStringLiteral("ZadbCheck.xml")},
        {QStringLiteral("retcheck.xml"), QStringLiteral("RETCHECK.XML")},
        {QStringLiteral("retcheckskip.txt"), QStringLiteral("RetCheckSkip.TXT")},
        {kTemplateCacheStampFile, QStringLiteral("Template_S.MD5")},
    };
    for (const Case &c : cases) {
        // A fresh folder per case, so no file from an earlier case can be the match.
        QTemporaryDir dir;
        writeAll(QDir(dir.path()).filePath(c.onDisk), "x");
        EXPECT_EQ(FileInFolder(dir.path(), c.asWritten), QDir(dir.path()).filePath(c.onDisk)) << c.onDisk.toStdString();
        // With a trailing slash on the folder, the result must still equal filePath, with no
        // doubled separator.
        EXPECT_EQ(FileInFolder(dir.path() + u'/', c.asWritten), QDir(dir.path()).filePath(c.onDisk));
    }

    QTemporaryDir dir;
    // Nothing there: the name as given; an exact match wins over one in another case.
    EXPECT_EQ(FileInFolder(dir.path(), kSettingsFileName), QDir(dir.path()).filePath(kSettingsFileName));
    // Both spellings exist here, so the lookup has to choose between them.
    writeAll(QDir(dir.path()).filePath(QStringLiteral("TARSELX.DAT")), "a");
    writeAll(QDir(dir.path()).filePath(kSettingsFileName), "b");
    EXPECT_EQ(FileInFolder(dir.path(), kSettingsFileName), QDir(dir.path()).filePath(kSettingsFileName));
    // A folder of that name is not the file.
    QDir(dir.path()).mkdir(QStringLiteral("ZADBCHECK.XML"));
    // Only a directory matches in another case, so the lookup falls back to the name as given.
    EXPECT_EQ(FileInFolder(dir.path(), QStringLiteral("zadbcheck.xml")),
              QDir(dir.path()).filePath(QStringLiteral("zadbcheck.xml")));
    // With no tarsel.xml in any case, PresetsFileName gives the name as the program writes it.
    EXPECT_EQ(PresetsFileName(dir.path()), QDir(dir.path()).filePath(QStringLiteral("tarsel.xml")));
}

// Loading must read the files in the case they came in, and saving must write back into those same
// files rather than add new ones under the program's spelling.
TEST(PeriodFileCase, SettingsInOtherCaseLoadAndSaveIntoTheSameFiles)
{
    QTemporaryDir dir;
    const QString dat = QDir(dir.path()).filePath(QStringLiteral("TARSELX.DAT"));
    const QString list = QDir(dir.path()).filePath(QStringLiteral("tscheck.DAT"));
    // Written through cp1251 with CRLF line ends, in the form the period files come in.
    writeAll(dat, cp1251(QStringLiteral("[Info]\r\ntsOrgName=B7\r\n[Sheets]\r\nbsTrialBalance=ОБОРОТНА\r\n")));
    writeAll(list, cp1251(QStringLiteral("C14=Първа\r\n")));

    PeriodSettings s;
    ASSERT_TRUE(LoadPeriodSettings(s, dir.path()).isEmpty());
    EXPECT_EQ(s.tsOrgName, "B7");
    EXPECT_EQ(s.sheet(SheetKind::TrialBalance).name, QStringLiteral("ОБОРОТНА"));
    EXPECT_EQ(s.cellList(CellList::TSCheck).lines, QStringList{QStringLiteral("C14=Първа")});

    // Both files are changed before saving, so each write can be checked separately.
    s.tsOrgName = QStringLiteral("C9");
    s.cellList(CellList::TSCheck).lines.append(QStringLiteral("D15=Втора"));
    SavePeriodSettings(s, dir.path());

    const QStringList files = entries(dir);
    EXPECT_TRUE(files.contains(QStringLiteral("TARSELX.DAT")));
    EXPECT_TRUE(files.contains(QStringLiteral("tscheck.DAT")));
    EXPECT_FALSE(files.contains(kSettingsFileName));
    EXPECT_FALSE(files.contains(cellListFileName(CellList::TSCheck)));
    // Both on-disk spellings were found above, so any extra entry would be a second copy of a file
    // under another case.
    EXPECT_EQ(files.size(), kCellListCount + 1); // one file per list and the settings, none twice
    EXPECT_TRUE(readAll(dat).contains("tsOrgName=C9"));
    EXPECT_TRUE(readAll(list).contains("D15="));

    // A fresh load shows that the saved values read back: C9 and both list lines.
    PeriodSettings again;
    ASSERT_TRUE(LoadPeriodSettings(again, dir.path()).isEmpty());
    EXPECT_EQ(again.tsOrgName, "C9");
    EXPECT_EQ(again.cellList(CellList::TSCheck).lines.size(), 2);
}

TEST(PeriodFileCase, ChecksAndCacheStampsInOtherCaseAreRead)
{
    QTemporaryDir dir;
    writeAll(QDir(dir.path()).filePath(QStringLiteral("ZADBCHECK.XML")),
             QStringLiteral("<zadbcheck><group name=\"Г\"><check name=\"Ч\" formula=\"=0\"/></group></zadbcheck>").toUtf8());
    // The checks are read from the folder when the object is built, here from the upper-case
    // ZADBCHECK.XML.
    const TZadBData data(dir.path());
    ASSERT_EQ(data.Checks.count(), 1);
    EXPECT_EQ(data.Checks.group(0).check(0).name(), QStringLiteral("Ч"));

    // A digest and its stamps that came in upper case are read and replaced in place.
    writeAll(QDir(dir.path()).filePath(QStringLiteral("TEMPLATE_S.MD5")), "ABC\r\n");
    writeAll(QDir(dir.path()).filePath(QStringLiteral("TEMPLATE_S.STAMPS")), "bal.cch=old\r\n");
    const QString found = FileInFolder(dir.path(), kTemplateCacheStampFile);
    // The path found for the digest also leads to its upper-case stamps file: the single entry in
    // byFile comes from TEMPLATE_S.STAMPS.
    const CacheStamps stamps = readCacheStamps(found);
    EXPECT_EQ(stamps.templateMd5, "ABC");
    EXPECT_EQ(stamps.byFile.size(), 1u);
    CacheStamps updated = stamps;
    updated.templateMd5 = QStringLiteral("DEF");
    // Writing through the found path must replace both upper-case files; the listing below shows
    // that no file under the program's spelling appeared.
    writeCacheStamps(found, updated, {QStringLiteral("bal.cch")});
    EXPECT_EQ(entries(dir), (QStringList{QStringLiteral("TEMPLATE_S.MD5"), QStringLiteral("TEMPLATE_S.STAMPS"),
                                         QStringLiteral("ZADBCHECK.XML")}));
    EXPECT_TRUE(readAll(QDir(dir.path()).filePath(QStringLiteral("TEMPLATE_S.MD5"))).startsWith("DEF"));
    // Dropping the stamps removes both upper-case files and leaves only the checks.
    DropTemplateCacheStamps(dir.path());
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("ZADBCHECK.XML")});
}
