// The command-line driver: scan and consolidation of a period folder, end to end.

#include "common/testfiles.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"
#include "model/presets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace enginetest;

namespace {

struct DriverRun {
    int exitCode = -1;
    QString out;
    QString err;
};

DriverRun runDriver(const QStringList &args)
{
    const QString driver = QStringLiteral(TARSELX_BINARY_DIR "/bench/consolidate");
    EXPECT_TRUE(QFileInfo::exists(driver)) << "build the consolidate target first";
    QProcess process;
    process.start(driver, args);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

TEST(ConsolidateDriver, ScansConsolidatesAndPrintsTheFindings)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports/sub");
    model::PeriodSettings settings = testSettings();
    model::SavePeriodSettings(settings, dir + "/");
    BookPlan a = reportPlan(dir + "/reports/a.xlsx", "xlsx", QStringLiteral("Община А"));
    a.sheet(kTB).set(14, 15, 1500);
    a.sheet(kTB).set(14, 16, 400);
    a.sheet(kTB).set(16, 17, QStringLiteral("#N/A"));
    BookPlan b = reportPlan(dir + "/reports/b.xls", "xls", QStringLiteral("Община Б"));
    b.sheet(kTB).set(14, 15, 0.5);
    writeWorkbooks({templatePlan(dir + "/template.xlsx"), a, b}, dir);

    const QStringList common = {"--period", dir, "--template", dir + "/template.xlsx", "--reports", dir + "/reports",
                                "--no-check"};
    DriverRun run = runDriver(common + QStringList{"--output", dir + "/out.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(dir + QStringLiteral("/reports/a.xlsx\tОбщина А\t") + kTB
                                 + QStringLiteral("\tГрешна стойност в клетка $Q$16: #N/A\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("files/s"))) << run.out.toStdString();
    auto cells = peerCells(dir + "/out.xls", {kTB});
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 15}).toDouble(), 1500.5);
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 16}).toDouble(), 400);

    // netting as the period says, unless switched off
    settings.CorrectNS = true;
    model::SavePeriodSettings(settings, dir + "/");
    run = runDriver(common + QStringList{"--output", dir + "/netted.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    cells = peerCells(dir + "/netted.xls", {kTB});
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 15}).toDouble(), 1100.5);
    EXPECT_DOUBLE_EQ(cells.at({kTB, 14, 16}).toDouble(), 0);
    run = runDriver(common + QStringList{"--output", dir + "/plain.xls", "--no-netting"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_DOUBLE_EQ(peerCells(dir + "/plain.xls", {kTB}).at({kTB, 14, 16}).toDouble(), 400);

    // without --template, the template the period's profiles file names, as the program does
    model::PresetOptions presetOptions;
    model::TPresets presets;
    presets.Load(dir + "/no-such-file.xml", presetOptions, model::TPresetItem());
    presetOptions.TemplateFileName = QStringLiteral("template.xlsx");
    presets.Save(model::PresetsFileName(dir + "/"), presetOptions);
    run = runDriver({"--period", dir, "--reports", dir + "/reports", "--no-check", "--output", dir + "/named.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_DOUBLE_EQ(peerCells(dir + "/named.xls", {kTB}).at({kTB, 14, 15}).toDouble(), 1100.5);

    // a run that fails says so
    run = runDriver({"--period", dir, "--template", dir + "/missing.xlsx", "--reports", dir + "/reports", "--output",
                     dir + "/never.xls", "--no-check"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("missing.xlsx"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + "/never.xls"));
}

TEST(ConsolidateDriver, PrintsEveryLineOfTheResultWindowTheScansToo)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    model::PeriodSettings settings = testSettings();
    settings.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Равнение")};
    model::SavePeriodSettings(settings, dir + "/");
    BookPlan a = reportPlan(dir + "/reports/a.xlsx", "xlsx", QStringLiteral("Община А"));
    a.sheet(kTB).set(5, 5, QStringLiteral("O K"));
    BookPlan unbalanced = reportPlan(dir + "/reports/u.xls", "xls", QStringLiteral("Община Н"));
    unbalanced.sheet(kTB).set(5, 5, QStringLiteral("НЕРАВНЕНИЕ !"));
    BookPlan missing{dir + "/reports/m.xlsx", "xlsx", {}};
    missing.sheet(kTB).set(2, 5, QStringLiteral("Община М"));
    writeWorkbooks({templatePlan(dir + "/template.xlsx"), a, unbalanced, missing}, dir);
    QFile broken(dir + "/reports/broken.xls");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a workbook");
    broken.close();

    const DriverRun run = runDriver({"--period", dir, "--template", dir + "/template.xlsx", "--reports",
                                     dir + "/reports", "--output", dir + "/out.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const QString &line : {
             dir + QStringLiteral("/reports/broken.xls"),                          // unreadable file
             QStringLiteral("    Некоректен файл (не може да бъде прочетен): "),  // with its reason
             dir + QStringLiteral("/reports/m.xlsx"),                              // missing sheets
             QStringLiteral("    Некоректен файл (липсващи листове): "),
             QStringLiteral("Община Н"), QStringLiteral("    Равнение"),          // unbalanced report
             QStringLiteral("Клетките са сумирани..."), QStringLiteral("Бланката е попълнена..."),
             QStringLiteral("Записани файлове:"), QStringLiteral("    ") + dir + QStringLiteral("/out.xls"),
         })
        EXPECT_TRUE(run.out.contains(line)) << line.toStdString() << "\n" << run.out.toStdString();
}

using testfiles::filesOf;

// --include ticks an unbalanced report as "Приети/неравнени" does; the last line counts the
// reports summed, not those handed to the run; a run left with none writes nothing and fails.
TEST(ConsolidateDriver, IncludeTicksAnUnbalancedReportAndTheLastLineCountsTheSummedOnes)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString reports = dir + "/reports/";
    QDir().mkpath(reports);
    model::PeriodSettings settings = testSettings();
    settings.lines(model::CellList::TSCheck) = {QStringLiteral("E5=Равнение")};
    model::SavePeriodSettings(settings, dir + "/");
    BookPlan a = reportPlan(reports + "a.xlsx", "xlsx", QStringLiteral("Община А"));
    a.sheet(kTB).set(5, 5, QStringLiteral("O K"));
    a.sheet(kTB).set(14, 15, 100);
    BookPlan unbalanced = reportPlan(reports + "u.xls", "xls", QStringLiteral("Община Н"));
    unbalanced.sheet(kTB).set(5, 5, QStringLiteral("НЕРАВНЕНИЕ !"));
    unbalanced.sheet(kTB).set(14, 15, 25);
    writeWorkbooks({templatePlan(dir + "/template.xlsx"), a, unbalanced}, dir);
    QDir().mkpath(dir + "/out");
    const QString output = dir + "/out/out.xls";
    const QStringList common = {"--period", dir, "--template", dir + "/template.xlsx", "--reports", reports,
                                "--output", output};

    DriverRun run = runDriver(common + QStringList{"--include", "u.xls"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("scanned 2 files (2 active) and consolidated 2 files")) << run.out.toStdString();
    EXPECT_DOUBLE_EQ(peerCells(output, {kTB}).at({kTB, 14, 15}).toDouble(), 125);
    EXPECT_EQ(runDriver(common + QStringList{"--include", "a.xlsx"}).exitCode, 2) << "a.xlsx is no unbalanced report";

    run = runDriver(common + QStringList{"--include", "u.xls", "--between", "rm '" + reports + "a.xlsx'"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("scanned 2 files (2 active) and consolidated 1 files")) << run.out.toStdString();

    const auto last = filesOf(dir + "/out");
    run = runDriver(common + QStringList{"--between", "rm '" + reports + "u.xls'"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(model::errorText(model::Fault::RunNothingSummed))) << run.err.toStdString();
    EXPECT_EQ(filesOf(dir + "/out"), last) << "the last run's output stays as it was";
}


TEST(ConsolidateDriver, AReadOnlyOutputFolderLeavesEveryEarlierOutputAsItWas)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/reports");
    QDir().mkpath(dir + "/out");
    model::SavePeriodSettings(testSettings(), dir + "/");
    BookPlan a = reportPlan(dir + "/reports/a.xlsx", "xlsx", QStringLiteral("Община А"));
    a.sheet(kTB).set(14, 15, 1500);
    BookPlan b = reportPlan(dir + "/reports/b.xls", "xls", QStringLiteral("Община Б"));
    b.sheet(kTB).set(14, 15, 2);
    writeWorkbooks({templatePlan(dir + "/template.xlsx"), a, b}, dir);
    const QStringList args = {"--period", dir, "--template", dir + "/template.xlsx", "--reports", dir + "/reports",
                              "--no-check", "--output", dir + "/out/Result.xls", "--all-outputs", dir + "/out",
                              "--codes", "1011,1012"};
    DriverRun run = runDriver(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const std::map<QString, QByteArray> before = filesOf(dir + "/out");
    ASSERT_GE(before.size(), 5u);

    // The same run into the folder made read-only. The superuser writes anywhere, so the
    // run goes without the capabilities that let it.
    ASSERT_TRUE(QFile::setPermissions(dir + "/out", QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList{"--bounding-set", "-dac_override,-dac_read_search", "--inh-caps",
                              "-dac_override,-dac_read_search", "--", QStringLiteral(TARSELX_BINARY_DIR "/bench/consolidate")}
                      + args);
    ASSERT_TRUE(process.waitForFinished(300000));
    QFile::setPermissions(dir + "/out", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 1) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Не всички изходни файлове са записани"))) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Незаписани файлове (предишните им версии са запазени):")))
        << out.toStdString();
    for (const QString &name : {QStringLiteral("Result.xls"), QStringLiteral("control.xls")})
        EXPECT_TRUE(out.contains(QStringLiteral("    ") + dir + QStringLiteral("/out/") + name + QStringLiteral(" - ")))
            << name.toStdString() << "\n" << out.toStdString();
    EXPECT_EQ(filesOf(dir + "/out"), before) << "every earlier output byte for byte as it was";

    // A read-only output in a folder that may be written: the refusal names the file, not
    // the folder, and the other outputs are written.
    const QString result = dir + "/out/Result.xls";
    ASSERT_TRUE(QFile::setPermissions(result, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    process.start(QStringLiteral("setpriv"),
                  QStringList{"--bounding-set", "-dac_override,-dac_read_search", "--inh-caps",
                              "-dac_override,-dac_read_search", "--", QStringLiteral(TARSELX_BINARY_DIR "/bench/consolidate")}
                      + args);
    ASSERT_TRUE(process.waitForFinished(300000));
    const QString readOnlyOut = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 1) << readOnlyOut.toStdString();
    const qsizetype line = readOnlyOut.indexOf(QStringLiteral("    ") + result + QStringLiteral(" - "));
    ASSERT_GE(line, 0) << readOnlyOut.toStdString();
    const QString reason = readOnlyOut.mid(line, readOnlyOut.indexOf(u'\n', line) - line);
    EXPECT_TRUE(reason.contains(QStringLiteral("файлът е само за четене"))) << reason.toStdString();
    EXPECT_FALSE(reason.contains(QStringLiteral("папката"))) << reason.toStdString();
    EXPECT_EQ(testfiles::readAll(result), before.at(QStringLiteral("Result.xls")));
    QFile::setPermissions(result, QFile::ReadOwner | QFile::WriteOwner);
}
