// Previous-year closing balances: per account, the debit and credit of the three
// activities as each report's previous-year sheet gives them.
#include "engine/output_frame.h"

namespace engine {

using namespace output;

void WriteRetReport(const OutputContext &ctx, const TSelection<model::TRetItem> &retData, const SummaryOutput &out)
{
    static const SummaryLayout layout{QStringLiteral("Крайни салда предишна година"), QStringLiteral("Сметка %1"),
                                      QStringLiteral("Грешна сметка - %1"), 3, 4, 10, {3, 4, 6, 7, 9, 10}};
    const auto header = [](SummaryFrame &frame, ax::ExcelWorksheet &sheet, const QString &title) {
        frame.headerStart(sheet, QStringLiteral("A1"), title);
        const QStringList debitCredit{QStringLiteral("ДТ"), QStringLiteral("КТ")};
        for (int block = 0; block < 3; ++block) {
            sheet.Cells(3, 3 + 3 * block).setValue(debitCredit[0]);
            sheet.Cells(3, 4 + 3 * block).setValue(debitCredit[1]);
        }
        sheet.Range(QStringLiteral("C2")).setValue(QStringLiteral("БД"));
        sheet.Range(QStringLiteral("F2")).setValue(QStringLiteral("ИД"));
        sheet.Range(QStringLiteral("I2")).setValue(QStringLiteral("ДсД"));
        for (const char *range : {"C2:D2", "F2:G2", "I2:J2"})
            mergeRange(frame.app(), sheet, QString::fromLatin1(range));
        headerEnd(sheet, QStringLiteral("A1:J3"), {5, 8});
    };
    const auto amounts = [](ax::ExcelWorksheet &sheet, int row, const model::TRetItem &item) {
        writeAmounts(sheet, row, layout.amountColumns,
                     {item.BD[model::reDT], item.BD[model::reKT], item.ID[model::reDT], item.ID[model::reKT],
                      item.DD[model::reDT], item.DD[model::reKT]});
    };
    writeSummary(ctx, layout, out, retData, header, amounts);
}

} // namespace engine
