#include "model/codecaches.h"

#include "model/filehelpers.h"
#include "common/libreoffice.h"
#include "common/peers.h"
#include "common/small_disk.h"
#include "model_testutil.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

using namespace model;
using testutil::readAll;

namespace {

// A template as a spreadsheet program would save it: codes as numbers and as texts,
// rows that are no code, a repeated code, names with Cyrillic letters.
const char *const kMakeTemplate = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
tb = wb.active
tb.title = 'TRIAL-BALANCE'
rows = [(14, 1011, 'Сметка едно'), (15, '1012', ' Сметка две '), (16, 101, 'три знака'),
        (17, '10A1', 'буква'), (18, 1011, 'повторена'), (19, None, 'празно'), (20, 6010, None),
        (887, '9999', 'последна'), (888, '9998', 'извън блока')]
for r, code, name in rows:
    tb.cell(r, 1, code)
    tb.cell(r, 2, name)
mb = wb.create_sheet('Municipal-Bal-2015')
mb.cell(14, 1, 1111); mb.cell(14, 14, '2222'); mb.cell(14, 2, 'община')
bl = wb.create_sheet('BALANCE-SHEET-2015-leva')
bl.cell(13, 2, 12); bl.cell(13, 1, 'Актив')
bl.cell(14, 2, 12345); bl.cell(14, 1, 'твърде дълъг')
bl.cell(15, 2, '0120'); bl.cell(15, 1, 'Пасив')
inc = wb.create_sheet('Income-2015-leva')
inc.cell(13, 2, 7); inc.cell(13, 1, 'Приходи')
inc.cell(87, 2, 8); inc.cell(87, 1, 'под реда')
ra = wb.create_sheet('RA-TRIAL-BAL-2015')
ra.cell(14, 1, 1013); ra.cell(14, 2, 'РА')
wb.save(sys.argv[1])
)PY";

QStringList cp1251Lines(const QString &path)
{
    QString text = fromWindows1251(readAll(path));
    EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n")) << path.toStdString();
    text.chop(2);
    return text.isEmpty() ? QStringList{} : text.split("\r\n");
}

class CodeCaches : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.path() + "/";
        m_settings.TemplateFileName = QStringLiteral("Бланка.xlsx");
        testpeers::runPython(QString::fromUtf8(kMakeTemplate), {m_data + m_settings.TemplateFileName});
    }

    QString file(const QString &name) const { return m_data + name; }

    // Sets every file of the folder back in time, so that a rewrite shows.
    void ageFiles() const
    {
        const QDateTime old = QDateTime::currentDateTime().addDays(-1);
        for (const QFileInfo &fi : QDir(m_data).entryInfoList(QDir::Files)) {
            QFile f(fi.filePath());
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
    }
    bool rewritten(const QString &name) const
    {
        return QFileInfo(file(name)).lastModified() > QDateTime::currentDateTime().addSecs(-3600);
    }

    QTemporaryDir m_dir;
    QString m_data;
    PeriodSettings m_settings;
};

class CountingBusy final : public BusyIndicator {
public:
    void setBusy(bool busy) override { states.append(busy); }
    QList<bool> states;
};

} // namespace

TEST_F(CodeCaches, FirstCallListsTheCodesOfEveryEnabledKind)
{
    CountingBusy busy;
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data, &busy));
    EXPECT_EQ(busy.states, (QList<bool>{true, false}));

    EXPECT_EQ(cp1251Lines(file("sm_s.dat")),
              (QStringList{QStringLiteral("1011=Сметка едно"), QStringLiteral("1012=Сметка две"),
                           QStringLiteral("1011=повторена"), "6010=", QStringLiteral("9999=последна")}))
        << "a code on two rows of the template stands on two lines";
    EXPECT_EQ(cp1251Lines(file("municipality_s.dat")), QStringList{QStringLiteral("2222=община")});
    EXPECT_EQ(cp1251Lines(file("bl_s.dat")),
              (QStringList{QStringLiteral("0012=Актив"), QStringLiteral("0120=Пасив")}));
    EXPECT_EQ(cp1251Lines(file("income_s.dat")), QStringList{QStringLiteral("0007=Приходи")});
    EXPECT_EQ(cp1251Lines(file("ra_s.dat")), QStringList{QStringLiteral("1013=РА")});
    for (const char *absent : {"ks_s.dat", "nf_s.dat", "des_s.dat", "dmp_s.dat", "intra_s.dat"}) {
        EXPECT_TRUE(QFileInfo::exists(file(absent))) << absent;
        EXPECT_EQ(QFileInfo(file(absent)).size(), 0) << "no such sheet in the template: " << absent;
    }
    // The digest file keeps the one-line form every copy of the program reads; what
    // each cache was built with goes beside it.
    EXPECT_EQ(cp1251Lines(file(kTemplateCacheStampFile)), QStringList{FileMD5(file(m_settings.TemplateFileName))});
    const QStringList stamps = cp1251Lines(file("template_s.stamps"));
    EXPECT_TRUE(stamps.contains(QStringLiteral("sm_s.dat=%1;TRIAL-BALANCE;14;887")
                                    .arg(FileMD5(file(m_settings.TemplateFileName)))))
        << stamps.join(u'|').toStdString();
}

TEST_F(CodeCaches, ADigestWrittenByAnotherCopyIsReadAndKeepsItsForm)
{
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    const QByteArray digest = readAll(file(kTemplateCacheStampFile));
    // Another copy of the program rebuilt its caches from the same template: it writes
    // its one line and knows nothing of our stamps.
    QFile::remove(file("template_s.stamps"));
    testutil::writeAll(file("sm_s.dat"), "1011=\r\n");
    ageFiles();
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_TRUE(rewritten("sm_s.dat")) << "caches without our stamps are rebuilt";
    EXPECT_EQ(cp1251Lines(file("sm_s.dat")).size(), 5);
    EXPECT_EQ(readAll(file(kTemplateCacheStampFile)), digest);
    EXPECT_FALSE(rewritten(kTemplateCacheStampFile)) << "its text stays the same";
    EXPECT_TRUE(QFileInfo::exists(file("template_s.stamps")));
}

TEST_F(CodeCaches, UnchangedTemplateAndSettingsRewriteNothing)
{
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    ageFiles();
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    for (const QFileInfo &fi : QDir(m_data).entryInfoList(QDir::Files))
        EXPECT_FALSE(rewritten(fi.fileName())) << fi.fileName().toStdString();

    // One cache lost: only it is rebuilt, the stamps stay as they are.
    QFile::remove(file("ra_s.dat"));
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_TRUE(rewritten("ra_s.dat"));
    EXPECT_FALSE(rewritten("sm_s.dat"));
    EXPECT_FALSE(rewritten(kTemplateCacheStampFile));
    EXPECT_EQ(cp1251Lines(file("ra_s.dat")), QStringList{QStringLiteral("1013=РА")});
}

TEST_F(CodeCaches, MovedRowsOrRenamedSheetRebuildTheirKind)
{
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    ageFiles();
    m_settings.sheet(SheetKind::TrialBalance).range.BY = 15;
    m_settings.setSheetName(SheetKind::RATB, "missing sheet");
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_EQ(cp1251Lines(file("sm_s.dat")),
              (QStringList{QStringLiteral("1011=Сметка едно"), QStringLiteral("1012=Сметка две")}));
    EXPECT_EQ(QFileInfo(file("ra_s.dat")).size(), 0);
    EXPECT_FALSE(rewritten("bl_s.dat"));
    EXPECT_TRUE(rewritten("template_s.stamps"));
    EXPECT_FALSE(rewritten(kTemplateCacheStampFile)) << "the same template";

    // Back to the old rows: the stamp remembers what sm_s.dat was built with.
    ageFiles();
    m_settings.sheet(SheetKind::TrialBalance).range.BY = 887;
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_TRUE(rewritten("sm_s.dat"));
    EXPECT_EQ(cp1251Lines(file("sm_s.dat")).size(), 5);
}

TEST_F(CodeCaches, DisabledKindsAreNotTouchedAndDroppedStampsRebuildAll)
{
    m_settings.sheet(SheetKind::IncomeLV).use = false;
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_FALSE(QFileInfo::exists(file("income_s.dat")));

    m_settings.sheet(SheetKind::IncomeLV).use = true;
    DropTemplateCacheStamps(m_data);
    ageFiles();
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_TRUE(rewritten("sm_s.dat"));
    EXPECT_TRUE(rewritten(kTemplateCacheStampFile));
    EXPECT_EQ(cp1251Lines(file("income_s.dat")), QStringList{QStringLiteral("0007=Приходи")});
}

TEST_F(CodeCaches, ChangedTemplateRebuildsAndAnUnreadableOneLeavesTheStampsUnwritten)
{
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    const QByteArray stamps = readAll(file(kTemplateCacheStampFile));

    QFile::remove(file(m_settings.TemplateFileName));
    testutil::writeAll(file(m_settings.TemplateFileName), "not a workbook");
    EXPECT_THROW(RefreshTemplateCellMaps(m_settings, m_data), Error);
    EXPECT_EQ(readAll(file(kTemplateCacheStampFile)), stamps);

    QFile::remove(file(m_settings.TemplateFileName));
    EXPECT_FALSE(RefreshTemplateCellMaps(m_settings, m_data)) << "no template, nothing to refresh";
    EXPECT_EQ(readAll(file(kTemplateCacheStampFile)), stamps);
}

// Windows-1251 lacks "ѝ", "é" and "ü": a cache written in it named the account "Сметка ?",
// and a stamp holding the sheet's name never matched again, so every call rebuilt all.
TEST_F(CodeCaches, ANameWindows1251LacksReadsBackAsTheTemplateHoldsIt)
{
    const QString sheetName = QStringLiteral("Ведомост ü");
    testpeers::runPython(QStringLiteral("import sys, openpyxl\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "tb = wb.active\n"
                                        "tb.title = sys.argv[2]\n"
                                        "tb.cell(14, 1, 1011); tb.cell(14, 2, 'Сметка ѝ')\n"
                                        "tb.cell(15, 1, 1012); tb.cell(15, 2, 'Café 😀')\n"
                                        "wb.save(sys.argv[1])\n"),
                         {file(m_settings.TemplateFileName), sheetName});
    m_settings.setSheetName(SheetKind::TrialBalance, sheetName);
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    EXPECT_EQ(LoadCodeCache(file("sm_s.dat")),
              (std::vector<CodeEntry>{{"1011", QStringLiteral("Сметка ѝ")}, {"1012", QStringLiteral("Café 😀")}}));
    ageFiles();
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    for (const QFileInfo &fi : QDir(m_data).entryInfoList(QDir::Files))
        EXPECT_FALSE(rewritten(fi.fileName())) << fi.fileName().toStdString();
}

TEST_F(CodeCaches, TemplateSavedByLibreOfficeAsXlsGivesTheSameLists)
{
    ASSERT_TRUE(RefreshTemplateCellMaps(m_settings, m_data));
    QTemporaryDir xlsDir;
    const libreoffice::Conversion converted =
        libreoffice::convert({file(m_settings.TemplateFileName)}, xlsDir.path(), "xls:MS Excel 97");
    ASSERT_TRUE(converted.ok()) << converted.failure;
    const QString xls = converted.outputs.front();

    QTemporaryDir other;
    PeriodSettings settings = m_settings;
    settings.TemplateFileName = xls; // a full path is taken as it is
    ASSERT_TRUE(RefreshTemplateCellMaps(settings, other.path()));
    for (SheetKind kind : codeCacheKinds()) {
        const QString name = QString::fromLatin1(sheetKindInfo(kind).codeCacheFile);
        EXPECT_EQ(readAll(other.path() + "/" + name), readAll(file(name))) << name.toStdString();
    }
}

TEST(CodeCacheFile, LoadsCodeAndNameAtTheFirstEquals)
{
    QTemporaryDir dir;
    testutil::writeAll(dir.path() + "/sm_s.dat", testutil::cp1251(QStringLiteral("1011=Каса = в лева\r\n0012=\r\n")));
    EXPECT_EQ(LoadCodeCache(dir.path() + "/sm_s.dat"),
              (std::vector<CodeEntry>{{"1011", QStringLiteral("Каса = в лева")}, {"0012", ""}}));
    EXPECT_TRUE(LoadCodeCache(dir.path() + "/none.dat").empty());
}

// The caches only spare the next pick a read of the template. A period folder on a
// read-only disk, holding stale caches of another template, has them built into the
// picker's own folder, with the codes a writable folder gives and the reason told; its
// own files stay as they were. A writable folder keeps them where they always were.
TEST_F(CodeCaches, AFolderThatCannotTakeThemHasThemBuiltForThePickerAndSaysWhy)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const PickerCaches writable = RefreshCachesForPicker(m_settings, m_data, scratch.path());
    EXPECT_TRUE(writable.found);
    EXPECT_EQ(writable.folder, m_data);
    EXPECT_FALSE(writable.notSaved);
    EXPECT_TRUE(QDir(scratch.path()).isEmpty());
    const QStringList codes = cp1251Lines(file("sm_s.dat"));
    ASSERT_FALSE(codes.isEmpty());

    testfiles::SmallDisk readOnly("size=4m");
    if (!readOnly.mounted())
        GTEST_SKIP() << "a disk of the test's own needs root";
    ASSERT_TRUE(QFile::copy(file(m_settings.TemplateFileName), readOnly.filePath(m_settings.TemplateFileName)));
    const QByteArray staleCache = "1=стара\r\n";
    for (const auto &[name, bytes] : {std::pair{QString(kTemplateCacheStampFile), QByteArray("0123456789abcdef\r\n")},
                                      std::pair{QStringLiteral("sm_s.dat"), staleCache}}) {
        QFile f(readOnly.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(readOnly.path()).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

    const PickerCaches picked = RefreshCachesForPicker(m_settings, readOnly.path() + u'/', scratch.path());
    EXPECT_TRUE(picked.found);
    EXPECT_EQ(picked.folder, scratch.path());
    ASSERT_TRUE(picked.notSaved);
    EXPECT_TRUE(picked.notSaved->contains(QStringLiteral("само за четене"))) << picked.notSaved->toStdString();
    EXPECT_EQ(cp1251Lines(scratch.filePath("sm_s.dat")), codes);
    EXPECT_EQ(readAll(readOnly.filePath("sm_s.dat")), staleCache);
}
