// The profiles file tarsel.xml: what Load makes of files written by other copies of
// the program, and that Save writes what Load reads back.

#include "model/presets.h"

#include "model_testutil.h"
#include "common/cpu_time_limit.h"
#include "common/unreadable_forms.h"
#include "model/filehelpers.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using model::PresetOptions;
using model::TPresetItem;
using model::TPresets;
using model::TTxDataReader;
using model::testutil::cp1251;
using model::testutil::readAll;
using model::testutil::writeAll;

namespace {

TPresetItem fallback()
{
    TPresetItem p;
    p.Name = QStringLiteral("Профил");
    p.CheckForProblems = true;
    return p;
}

struct Loaded {
    TPresets presets;
    PresetOptions options;
    QString problem;
};

std::unique_ptr<Loaded> loadText(const QTemporaryDir &dir, const QByteArray &bytes, PresetOptions start = {})
{
    const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
    writeAll(file, bytes);
    auto loaded = std::make_unique<Loaded>();
    loaded->options = start;
    loaded->problem = loaded->presets.Load(file, loaded->options, fallback());
    return loaded;
}

TPresetItem everyFieldSet()
{
    TPresetItem p;
    p.Name = QStringLiteral("Общини & кметства");
    QString n;
    int i = 0;
    for (QString *f : {&p.OutputFile, &p.ControlFile, &p.SalFile, &p.BalFile, &p.RetFile, &p.RaFile, &p.DESFile,
                       &p.DMPFile, &p.NfFile, &p.ZadBFile, &p.IncomeFile, &p.IntraFile, &p.MunicipalityFile})
        *f = QStringLiteral("<Документи>/<Отчет>/f%1 <Група>.xls").arg(++i);
    p.DataFolder = QStringLiteral("/data/R & E \"отчети\"");
    bool on = true;
    for (bool *b : {&p.CreateControlFile, &p.CreateSaldaFile, &p.CreateSprBalFile, &p.CreateSprRaFile,
                    &p.CreateSprNfFile, &p.CreateSprDESFile, &p.CreateSprDMPFile, &p.CreateRetFile, &p.CreateZadBFile,
                    &p.CreateIncomeFile, &p.CreateIntraFile, &p.CreateMunicipalityFile, &p.CreateOutputFile,
                    &p.CheckForProblems, &p.DeepCheck, &p.BalSepFiles, &p.IntraSepFiles, &p.IncomeSepFiles,
                    &p.MunicipalitySepFiles, &p.SmSepFiles, &p.RetSepFiles, &p.RaSepFiles, &p.NfSepFiles,
                    &p.DESSepFiles, &p.dMPSepFiles}) {
        *b = on;
        on = !on;
    }
    i = 0;
    for (QString *f : {&p.Smetki, &p.BalShif, &p.RetShif, &p.RaShif, &p.NFShif, &p.DMPShif, &p.DESShif,
                       &p.IncomeShif, &p.IntraShif, &p.MunicipalityShif})
        *f = QStringLiteral("60%1,\"a b\",70%1").arg(++i);
    return p;
}

// A profile with every field set, an empty one and one whose name Windows-1251 cannot hold.
void addThreeProfiles(TPresets &presets)
{
    presets.Add(everyFieldSet());
    presets.Add(TPresetItem{}); // empty name, every flag clear
    TPresetItem inverted = everyFieldSet();
    inverted.CheckForProblems = !inverted.CheckForProblems;
    inverted.dMPSepFiles = !inverted.dMPSepFiles;
    inverted.Name = QStringLiteral("Ω недостъпен в 1251 €");
    presets.Add(inverted);
}

const PresetOptions kThreeProfilesOptions{TTxDataReader::drHybrid, QStringLiteral("бланка 2015.xls")};

} // namespace

TEST(Presets, SaveThenLoadKeepsEveryFieldOfEveryProfile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
    TPresets saved;
    addThreeProfiles(saved);
    saved.Save(file, kThreeProfilesOptions);

    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.startsWith(R"(<?xml version="1.0" encoding="Windows-1251"?>)")) << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains(cp1251(QStringLiteral("Общини &amp; кметства"))));
    EXPECT_TRUE(bytes.contains("<Dmpile FileName="));
    EXPECT_FALSE(bytes.contains("<DmpFile"));

    TPresets loaded;
    PresetOptions options;
    EXPECT_EQ(loaded.Load(file, options, fallback()), QString());
    EXPECT_EQ(options.DataReader, TTxDataReader::drHybrid);
    EXPECT_EQ(options.TemplateFileName, QStringLiteral("бланка 2015.xls"));
    ASSERT_EQ(loaded.Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(loaded.Items(i) == saved.Items(i)) << i;
}

// The committed file is what this writer wrote for the three profiles when its element
// tables were laid out as the file is; any change of a name, an order, an escape or the
// encoding shows as a difference in bytes. Read back and saved again, it stays the same.
TEST(Presets, SaveWritesTheCommittedFileByteForByte)
{
    const QString committed = QStringLiteral(TARSELX_SOURCE_DIR "/tests/fixtures/presets/tarsel.xml");
    const QByteArray expected = readAll(committed);
    ASSERT_FALSE(expected.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
    TPresets saved;
    addThreeProfiles(saved);
    saved.Save(file, kThreeProfilesOptions);
    EXPECT_EQ(readAll(file), expected);

    TPresets loaded;
    PresetOptions options;
    ASSERT_EQ(loaded.Load(committed, options, fallback()), QString());
    loaded.Save(file, options);
    EXPECT_EQ(readAll(file), expected);
}

TEST(Presets, ElementsAreWrittenInTheOrderOtherCopiesExpect)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
    TPresets saved;
    saved.Add(TPresetItem{});
    saved.Save(file, {});
    const QString text = QString::fromLatin1(readAll(file));
    const QStringList order = {
        "<Options>", "<DataReader>drExcel</DataReader>", "<Template FileName=\"\"", "<Presets>", "<Preset Name=\"\"",
        "<OutputFile", "<ControlFile", "<SalFile", "<BalFile", "<RetFile", "<ZadbFile", "<IncomeFile", "<IntraFile",
        "<MunicipalityFile", "<RaFile", "<NfFile", "<DesFile", "<Dmpile", "<SalSepFiles>0", "<BalSepFiles>",
        "<RetSepFiles>", "<RaSepFiles>", "<NfSepFiles>", "<DesSepFiles>", "<DmpSepFiles>", "<IncomeSepFiles>",
        "<IntraSepFiles>", "<MunicipalitySepFiles>", "<DataFolder Folder=\"\"", "<CreateControlFile>0",
        "<CreateZadBFile>", "<CreateIncomeFile>", "<CreateIntraFile>", "<CreateMunicipalityFile>",
        "<CreateSaldaFile>", "<CreateSprBalFile>", "<CreateSprRetFile>", "<CreateSprRaFile>", "<CreateSprNfFile>",
        "<CreateSprDesFile>", "<CreateSprDmpFile>", "<CheckForProblems>", "<DeepCheck>", "<CreateOutputFile>",
        "<Smetki", "<BalShif", "<RetShif", "<RaShif", "<NfShif", "<DesShif", "<DmpShif", "<IncomeShif",
        "<IntraShif", "<MunicipalityShif"};
    qsizetype at = 0;
    for (const QString &piece : order) {
        const qsizetype found = text.indexOf(piece, at);
        ASSERT_GE(found, 0) << piece.toStdString() << " missing after position " << at;
        at = found + 1;
    }
}

TEST(Presets, LoadReadsWhatOtherCopiesWrite)
{
    QTemporaryDir dir;
    const auto loaded = loadText(dir, cp1251(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\r\n"
        "<Tarsel><Options><DataReader>drNativeExcel</DataReader><Template FileName=\"Бланка.xls\"/></Options>"
        "<Presets>"
        "<Preset Name=\"Първи\"><DmpFile FileName=\"wrong.xls\"/><Dmpile FileName=\"right.xls\"/>"
        "<DataFolder Folder=\"C:\\Отчети\"/><CheckForProblems>1</CheckForProblems><DeepCheck>true</DeepCheck>"
        "<CreateOutputFile>2</CreateOutputFile><CreateSaldaFile> 1 </CreateSaldaFile><SalSepFiles>1</SalSepFiles>"
        "<Smetki>6010,6020</Smetki><Unknown>x</Unknown><OutputFile/></Preset>"
        "<NotAPreset Name=\"x\"/>"
        "<Preset><ControlFile FileName=\"c.xls\"/></Preset>"
        "</Presets></Tarsel>")));
    EXPECT_EQ(loaded->problem, QString());
    EXPECT_EQ(loaded->options.DataReader, TTxDataReader::drNativeExcel);
    EXPECT_EQ(loaded->options.TemplateFileName, QStringLiteral("Бланка.xls"));
    ASSERT_EQ(loaded->presets.Count(), 2);
    const TPresetItem &p = loaded->presets.Items(0);
    EXPECT_EQ(p.Name, QStringLiteral("Първи"));
    EXPECT_EQ(p.DMPFile, QStringLiteral("right.xls"));
    EXPECT_EQ(p.DataFolder, QStringLiteral("C:\\Отчети"));
    EXPECT_TRUE(p.CheckForProblems);
    EXPECT_FALSE(p.DeepCheck);          // only the integer 1 sets a flag
    EXPECT_FALSE(p.CreateOutputFile);
    EXPECT_TRUE(p.CreateSaldaFile);
    EXPECT_TRUE(p.SmSepFiles);
    EXPECT_EQ(p.Smetki, QStringLiteral("6010,6020"));
    EXPECT_EQ(p.OutputFile, QString()); // element without its attribute
    EXPECT_EQ(loaded->presets.Items(1).Name, QString());
    EXPECT_EQ(loaded->presets.Items(1).ControlFile, QStringLiteral("c.xls"));
}

TEST(Presets, FilesWithoutProfilesGiveTheDefaultProfile)
{
    struct Case {
        const char *name;
        QByteArray text;
        TTxDataReader reader; // starting from drHybrid
        bool unread;
    };
    const Case cases[] = {
        {"empty Presets", "<Tarsel><Presets/></Tarsel>", TTxDataReader::drHybrid, false},
        {"Presets with text only", "<Tarsel><Presets> </Presets></Tarsel>", TTxDataReader::drHybrid, false},
        {"no Presets", "<Tarsel/>", TTxDataReader::drHybrid, false},
        {"Options without DataReader", "<Tarsel><Options/></Tarsel>", TTxDataReader::drExcel, false},
        {"unknown DataReader", "<Tarsel><Options><DataReader>drOther</DataReader></Options></Tarsel>",
         TTxDataReader::drExcel, false},
        {"another root", "<Other><Presets><Preset Name=\"a\"/></Presets></Other>", TTxDataReader::drHybrid, true},
        {"not well-formed", "<Tarsel><Presets><Preset Name=\"a\"></Presets>", TTxDataReader::drHybrid, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const auto loaded = loadText(dir, c.text, {TTxDataReader::drHybrid, QStringLiteral("keep.xls")});
        ASSERT_EQ(loaded->presets.Count(), 1) << c.name;
        EXPECT_TRUE(loaded->presets.Items(0) == fallback()) << c.name;
        EXPECT_EQ(loaded->options.DataReader, c.reader) << c.name;
        EXPECT_EQ(loaded->options.TemplateFileName, QStringLiteral("keep.xls")) << c.name;
        EXPECT_EQ(loaded->presets.FileUnread(), c.unread) << c.name;
        EXPECT_EQ(!loaded->problem.isEmpty(), c.unread) << c.name;
    }
}

TEST(Presets, AFileThatCouldNotBeReadIsNotOverwritten)
{
    QTemporaryDir dir;
    const QByteArray broken = "<Tarsel><Presets><Preset Name=\"a\">";
    const auto loaded = loadText(dir, broken);
    // the parser's words and position (counted from 0: the last character) inside the sentence
    EXPECT_EQ(loaded->problem, QStringLiteral("Файлът %1 не може да бъде прочетен: крайният етикет не съответства на началния или "
                                              "липсва (Start-end tags mismatch) (позиция %2). "
                                              "Профилите няма да бъдат записани в него.")
                                   .arg(dir.filePath(QStringLiteral("tarsel.xml")))
                                   .arg(broken.size() - 1));
    loaded->presets.Save(dir.filePath(QStringLiteral("tarsel.xml")), loaded->options);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("tarsel.xml"))), broken);
}

// A 10 MB template name in tarsel.xml froze the window two minutes and gave a message box
// wider than the screen. Every field has a bound: a value beyond it refuses the file,
// naming the profile and the field in a message of a few lines, and the file is kept.
// A value at its bound is read.
TEST(Presets, AFieldLongerThanItsBoundRefusesTheFileNamingTheFieldAndKeepsIt)
{
    const QByteArray huge(10 << 20, 'x');
    const auto profileWith = [](const QByteArray &name, const QByteArray &inside) {
        return "<?xml version=\"1.0\" encoding=\"Windows-1251\"?><Tarsel><Options><DataReader>drHybrid</DataReader>"
               "<Template FileName=\"Бланка.xls\"/></Options><Presets><Preset Name=\"Общини\"/><Preset Name=\""
               + name + "\">" + inside + "</Preset></Presets></Tarsel>";
    };
    struct Case {
        const char *what;
        QByteArray file;
        const char *field;
    } cases[] = {
        {"template", "<Tarsel><Options><Template FileName=\"" + huge + "\"/></Options><Presets/></Tarsel>", "Template"},
        {"output file", profileWith("Втори", "<OutputFile FileName=\"" + huge + "\"/>"), "OutputFile"},
        {"report folder", profileWith("Втори", "<DataFolder Folder=\"" + QByteArray(4097, 'd') + "\"/>"), "DataFolder"},
        {"code list", profileWith("Втори", "<MunicipalityShif>" + huge + "</MunicipalityShif>"), "MunicipalityShif"},
        {"profile name", profileWith(huge, ""), "Name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
        QByteArray bytes = c.file;
        bytes.replace("Общини", cp1251(QStringLiteral("Общини"))).replace("Втори", cp1251(QStringLiteral("Втори")));
        bytes.replace("Бланка", cp1251(QStringLiteral("Бланка")));
        writeAll(file, bytes);
        EXPECT_TRUE(testfiles::finishesWithinCpuSeconds(10, [&] {
            TPresets presets;
            PresetOptions options;
            const QString problem = presets.Load(file, options, fallback());
            presets.Save(file, options);
            return problem.contains(QString::fromLatin1(c.field)) && problem.size() < 600;
        }));
        TPresets presets;
        PresetOptions options{TTxDataReader::drNativeExcel, QStringLiteral("стара.xls")};
        const QString problem = presets.Load(file, options, fallback());
        EXPECT_TRUE(problem.contains(QStringLiteral("полето %1 е дълго").arg(QString::fromLatin1(c.field))))
            << problem.left(600).toStdString();
        EXPECT_LT(problem.size(), 600);
        if (std::strcmp(c.field, "Template") != 0 && std::strcmp(c.field, "Name") != 0) {
            EXPECT_TRUE(problem.contains(QStringLiteral("в профила „Втори“"))) << problem.toStdString();
        }
        // nothing of the file is used, and the defaults are never saved over it
        EXPECT_EQ(options.DataReader, TTxDataReader::drNativeExcel);
        EXPECT_EQ(options.TemplateFileName, QStringLiteral("стара.xls"));
        ASSERT_EQ(presets.Count(), 1);
        EXPECT_TRUE(presets.Items(0) == fallback());
        presets.Save(file, options);
        EXPECT_EQ(readAll(file), bytes);
    }

    QTemporaryDir dir;
    const QByteArray atBound = profileWith(QByteArray(255, 'n'), "<DataFolder Folder=\"" + QByteArray(4096, 'd')
                                                                   + "\"/><Smetki>" + QByteArray(65536, '6')
                                                                   + "</Smetki>");
    const auto loaded = loadText(dir, atBound);
    EXPECT_EQ(loaded->problem, QString());
    ASSERT_EQ(loaded->presets.Count(), 2);
    EXPECT_EQ(loaded->presets.Items(1).DataFolder.size(), 4096);
    EXPECT_EQ(loaded->presets.Items(1).Smetki.size(), 65536);
}

// A profiles file that is there but cannot be read is named with why, whatever stands
// there, and kept: the defaults the program goes on with are not saved over it.
TEST(Presets, AFileThatIsThereButCannotBeReadIsNamedWithWhyAndKept)
{
    static QStringList qtWarnings;
    qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        qtWarnings << text;
    });
    for (const testforms::UnreadableForm &form : testforms::unreadableForms()) {
        SCOPED_TRACE(form.what);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tarsel.xml"));
        ASSERT_TRUE(form.make(file));
        const QFileInfo before(file);
        TPresets presets;
        PresetOptions options;
        const QString problem = presets.Load(model::PresetsFileName(dir.path()), options, fallback());
        EXPECT_TRUE(problem.contains(file)) << problem.toStdString();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(form.reason))) << problem.toStdString();
        EXPECT_TRUE(presets.FileUnread());
        presets.Save(model::PresetsFileName(dir.path()), options);
        const QFileInfo after(file);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_FALSE(after.isFile() && !before.isFile()) << "the defaults were saved in its place";
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(qtWarnings, QStringList());
}

TEST(Presets, AFileInAnotherDeclaredEncodingIsReadInIt)
{
    QTemporaryDir dir;
    const auto loaded = loadText(dir, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                     "<Tarsel><Presets><Preset Name=\"Профил УТФ\"/></Presets></Tarsel>")
                                          .toUtf8());
    ASSERT_EQ(loaded->presets.Count(), 1);
    EXPECT_EQ(loaded->presets.Items(0).Name, QStringLiteral("Профил УТФ"));
}

TEST(Presets, AssignCopiesEveryField)
{
    TPresetItem copy;
    copy.Assign(everyFieldSet());
    EXPECT_TRUE(copy == everyFieldSet());
}
