// The shared frame of the summaries: sheet names that collide, apostrophes in links
// and formulas, an empty selection and what a save had to change.
#include "common/libreoffice.h"
#include "common/peers.h"
#include "common/testfiles.h"
#include "common/workbook_dump.h"
#include "engine/output_frame.h"
#include "engine/output_summary.h"
#include "engine/output_writers.h"
#include "engine_testutil.h"
#include "model/filehelpers.h"
#include "model/settings.h"
#include "xl/facade/native.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace engine;
using testpeers::Dump;

namespace {

// A summary written into a temporary folder, its reports' links relative to that folder.
class OutputFrame : public ::testing::Test {
protected:
    QTemporaryDir dir;
    model::PeriodSettings settings;
    KeptReportStatus status;
    model::FindingsRecorder findings;
    const OutputContext ctx{xl::automation::ExcelApplication(), settings, dir.path() + u'/', status, findings};
};

// Codes whose sheet names collide after the cut to 31 characters, or differ only in
// letter case, and codes with apostrophes: every output is still written, the contents
// sheet links to and shows the totals of the right sheet.
TEST_F(OutputFrame, CollidingAndQuotedCodesStillGiveEveryOutput)
{
    const QString longCode = QStringLiteral("123456789012345678901234");
    const QStringList codes = {longCode + "A", longCode + "B", QStringLiteral("ab"), QStringLiteral("AB"),
                               QStringLiteral("60'10"), longCode + "C", longCode + "D"};
    TSelection<model::TSmItem> selection;
    for (int c = 0; c < codes.size(); ++c) {
        TSelection<model::TSmItem>::Code code{codes[c], nullptr};
        if (c < 5) { // the last two are not in the template
            code.entry = std::make_unique<model::TSmData>();
            code.entry->name = QStringLiteral("Име");
            auto item = std::make_unique<model::TSmItem>();
            item->Org = QStringLiteral("Орг");
            item->Filename = dir.path() + QStringLiteral("/r.xls");
            item->BD[model::nsDT] = xl::Money::fromUnits(c + 1);
            code.entry->items.push_back(std::move(item));
        }
        selection.codes.push_back(std::move(code));
    }
    const QString file = dir.path() + QStringLiteral("/Салда.xlsx");
    ASSERT_NO_THROW(writeSummary(ctx, Output::Salda, selection, {file, false}));
    const QString nf = dir.path() + QStringLiteral("/НФ.xls");
    TSelection<model::TActItem> empty;
    for (const QString &code : codes)
        empty.codes.push_back({code, std::make_unique<model::TActData>()});
    ASSERT_NO_THROW(writeSummary(ctx, Output::NF, empty, {nf, false}));

    const QStringList sheets = {
        "Сметка " + longCode,
        "Сметка " + longCode.left(20) + " (2)",
        "Сметка ab",
        "Сметка AB (2)",
        "Сметка 60'10",
        "Грешна сметка - Сметка 12345678",
        "Грешна сметка - Сметка 1234 (2)",
    };
    const libreoffice::Conversion converted = libreoffice::convert({file}, dir.path() + QStringLiteral("/lo"), "xlsx");
    ASSERT_TRUE(converted.ok()) << converted.failure;
    auto dumps = testpeers::dumpWorkbooks({file, nf, converted.outputs.front()});
    for (const Dump &d : {dumps[file], dumps[converted.outputs.front()]}) {
        QStringList expected(sheets.rbegin(), sheets.rend());
        expected << QStringLiteral("Сметки") << QStringLiteral("Sheet1");
        EXPECT_EQ(d.sheetNames(), expected);
        for (int c = 0; c < 5; ++c) {
            const int row = 5 + c;
            EXPECT_EQ(d.text("Сметки", sheets::cellRef(2, row)), sheets[c]);
            EXPECT_DOUBLE_EQ(d.value("Сметки", sheets::cellRef(3, row)).toDouble(), c + 1) << sheets[c].toStdString();
            EXPECT_EQ(d.link("Сметки", sheets::cellRef(1, row)).value("location").toString(),
                      sheets::quotedSheetName(sheets[c]) + QStringLiteral("!A1"));
        }
    }
    EXPECT_EQ(dumps[file].cell("Сметки", "C9").value("f").toString(), QStringLiteral("='Сметка 60''10'!C7"));
    QStringList nfSheets = {"Сметка " + longCode, "Сметка " + longCode.left(20) + " (2)", "Сметка ab",
                            "Сметка AB (2)", "Сметка 60'10", "Сметка " + longCode.left(20) + " (3)",
                            "Сметка " + longCode.left(20) + " (4)"};
    QStringList expectedNf(nfSheets.rbegin(), nfSheets.rend());
    expectedNf << QStringLiteral("Sheet1");
    EXPECT_EQ(dumps[nf].sheetNames(), expectedNf);
}

// An empty selection still saves the workbook in one file (with the contents sheet
// for the account balances) and writes nothing in one file per code.
TEST_F(OutputFrame, EmptySelection)
{
    const TSelection<model::TSmItem> none;
    writeSummary(ctx, Output::Salda, none, {dir.path() + QStringLiteral("/Салда.xls"), false});
    writeSummary(ctx, Output::Intra, none, {dir.path() + QStringLiteral("/Вътрешни.xlsx"), false});
    writeSummary(ctx, Output::Salda, none, {dir.path() + QStringLiteral("/поотделно/Салда.xls"), true});
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/поотделно")));
    auto dumps = testpeers::dumpWorkbooks({dir.path() + QStringLiteral("/Салда.xls"), dir.path() + QStringLiteral("/Вътрешни.xlsx")});
    const Dump &salda = dumps[dir.path() + QStringLiteral("/Салда.xls")];
    EXPECT_EQ(salda.sheetNames(), (QStringList{"Сметки", "Sheet1"}));
    EXPECT_EQ(salda.text("Сметки", "A1"), "Салда по сметки");
    EXPECT_EQ(salda.cell("Сметки", "C4").value("fmt").toString(), model::AmountNumberFormat());
    for (const QJsonValue &line : salda.cell("Сметки", "V4").value("border").toArray())
        EXPECT_EQ(line, QJsonValue(1));
    EXPECT_EQ(dumps[dir.path() + QStringLiteral("/Вътрешни.xlsx")].sheetNames(), QStringList{"Sheet1"});
}

// An organisation's name is data: one that begins with "=" stays a text in .xlsx and in
// .xls alike (as a formula it was one .xls could not hold, and the save had to change it).
TEST_F(OutputFrame, AnOrganisationBeginningWithEqualsStaysATextInEveryFormat)
{
    TSelection<model::TSmItem> selection;
    TSelection<model::TSmItem>::Code code{QStringLiteral("6010"), std::make_unique<model::TSmData>()};
    code.entry->name = QStringLiteral("Име");
    auto item = std::make_unique<model::TSmItem>();
    item->Org = QStringLiteral("=Община");
    item->Filename = dir.path() + QStringLiteral("/r.xls");
    code.entry->items.push_back(std::move(item));
    selection.codes.push_back(std::move(code));

    const QString xlsx = dir.path() + QStringLiteral("/Вътрешни.xlsx");
    writeSummary(ctx, Output::Intra, selection, {xlsx, false});
    const QString xls = dir.path() + QStringLiteral("/Салда.xls");
    writeSummary(ctx, Output::Salda, selection, {xls, true});
    EXPECT_EQ(enginetest::errorsOf(findings), std::vector<model::FindingsRecorder::Error>{});
    const QString perCode = model::PerCodeFileName(xls, QStringLiteral("6010"));
    auto dumps = testpeers::dumpWorkbooks({xlsx, perCode});
    // A4 of the internal settlements, A5 of the account balances: the first report row
    EXPECT_EQ(dumps[xlsx].cell(QStringLiteral("Сметка 6010"), QStringLiteral("A4")).value("v"), QStringLiteral("=Община"));
    EXPECT_FALSE(dumps[xlsx].cell(QStringLiteral("Сметка 6010"), QStringLiteral("A4")).contains("f"));
    EXPECT_EQ(dumps[perCode].text(QStringLiteral("Сметка 6010"), QStringLiteral("A5")), QStringLiteral("=Община"));
}

} // namespace

namespace {

// The user's answers to a stop question, one per test of whether the run stopped, and the
// files saved whole.
class AnsweringStatus final : public ReportStatus {
public:
    explicit AnsweringStatus(std::vector<bool> answers) : m_answers(std::move(answers)) {}
    void Update(const std::function<void(model::LargeStatus &)> &) override {}
    void Refresh() override {}
    bool StopRequested() override
    {
        const bool stop = asked < m_answers.size() && m_answers[asked];
        ++asked;
        return stop;
    }
    void Saved(const QString &fileName) override { saved << fileName; }
    size_t asked = 0;
    QStringList saved;

private:
    std::vector<bool> m_answers;
};

} // namespace

// "Прекъсване" while an output is being written: the question is answered before the new
// file replaces the old one, and "Да" keeps the old file (no temporary one is left
// beside it) while "Не" puts the new one in place. Both workbook models, as the main
// engine and the native library's save their outputs.
TEST_F(OutputFrame, AStopAskedWhileAnOutputIsWrittenIsAnsweredBeforeTheFileReplacesTheOldOne)
{
    const QByteArray old = "the previous output";
    for (const bool native : {false, true}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(std::string(native ? "native " : "automation ") + (stop ? "Да" : "Не"));
            QTemporaryDir folder;
            const QString file = folder.path() + QStringLiteral("/Salda.xls");
            testfiles::writeAll(file, old);
            // not stopped when the writer starts, asked about a stop once the file is written
            AnsweringStatus answering({false, stop});
            const auto save = [&] {
                if (native) {
                    xl::native::NativeWorkbook book;
                    book.Sheets().Add().setName(QStringLiteral("Лист1"));
                    output::saveNativeWorkbook(findings, book, file, QString(), unlessStopped(answering));
                    answering.Saved(file);
                    return;
                }
                const output::OutputTarget target{kMainEngine, &ctx.app, ctx.formsFolder, answering, findings};
                output::OutputBook book(target);
                book.soleSheet().Cells(1, 1).setValue(QStringLiteral("ново"));
                book.save(file);
            };
            if (native) {
                ASSERT_FALSE(answering.StopRequested()); // the writer's own test before it starts
            }
            if (stop) {
                EXPECT_THROW(save(), RunStopped);
            } else {
                EXPECT_NO_THROW(save());
            }
            EXPECT_EQ(answering.asked, 2u) << "the run was not asked again before the file was put in place";
            EXPECT_EQ(testfiles::readAll(file) == old, stop);
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("Salda.xls")});
            EXPECT_EQ(answering.saved, stop ? QStringList() : QStringList{file});
        }
    }
}
