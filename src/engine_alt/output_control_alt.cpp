// The alternative engines' control document: per summed sheet kind in use one sheet,
// the result's control values in row 1 and every report's from row 4, no formatting.
#include "engine/summedkinds.h"
#include "engine_alt/alt_cells.h"
#include "engine_alt/alt_writers.h"
#include "sheets/outputsheet.h"

namespace engine_alt {

void WriteControlFile(const AltOutputContext &ctx, const model::PeriodSettings &settings,
                      const std::vector<std::unique_ptr<model::TControlData>> &controlData,
                      const model::TControlData &outControl, const QString &controlFile)
{
    xl::native::NativeWorkbook book;
    ctx.status.Update([&](model::LargeStatus &s) {
        s.groupBoxCaption = QStringLiteral("Попълване на контролен файл");
        s.statusTop = controlFile;
        s.statusMiddle = settings.sheet(model::SheetKind::TrialBalance).name;
        s.statusBottom = QStringLiteral("Попълване");
        s.progress = 0;
        s.subProgress = 0;
        s.subProgressMax = static_cast<int>(controlData.size());
    });
    ctx.status.Refresh();
    for (const engine::SummedKind &kind : engine::summedKinds()) {
        if (kind.settlement || !settings.sheet(kind.kind).use)
            continue;
        const QString &name = settings.sheet(kind.kind).name;
        if (kind.kind != model::SheetKind::TrialBalance) {
            ctx.status.Update([&](model::LargeStatus &s) { s.statusMiddle = name; });
            ctx.status.Refresh();
        }
        xl::native::NativeWorksheet sheet = book.Sheets().Add();
        auto named = sheet.automationSheet();
        sheets::setUniqueSheetName(named, name);
        const int valueCount = static_cast<int>(settings.lines(kind.sumList).size());
        const auto writeRow = [&](int row, const model::TControlData &data) {
            sheet.Cells(row, 1).setValue(data.OrgName);
            sheet.Cells(row, 2).setValue(data.filename);
            const std::vector<xl::Money> &values = data.*(kind.control);
            for (int c = 0; c < valueCount; ++c)
                cells::setAmount(sheet, row, 3 + c,
                                 c < static_cast<int>(values.size()) ? values[static_cast<size_t>(c)] : xl::Money());
        };
        for (size_t k = 0; k < controlData.size(); ++k) {
            writeRow(4 + static_cast<int>(k), *controlData[k]);
            ctx.status.Update([&](model::LargeStatus &s) { s.subProgress = static_cast<int>(k) + 1; });
        }
        writeRow(1, outControl);
        ctx.status.Update([](model::LargeStatus &s) {
            s.progress += 1;
            s.subProgress = 0;
        });
    }
    saveAltWorkbook(ctx, book, controlFile);
    book.Close();
}

} // namespace engine_alt
