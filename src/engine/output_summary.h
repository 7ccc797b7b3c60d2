#pragma once
// The one writer of the summaries by code, for every engine: per selected code one sheet
// with the header of the output's layout, one row per report (organisation, link to its
// file, the items' amounts), the totals row, the grid and the amount format; in one
// workbook the accounts add a contents sheet. The layout and the amounts come from the
// output's row (engine/outputkinds.cpp, engine/itemamounts.h); how an engine writes
// them (its workbook model, its totals) from its variant row.

#include "engine/enginevariant.h"
#include "engine/itemamounts.h"
#include "engine/output_frame.h"

#include <QString>

#include <memory>
#include <vector>

namespace engine {

// One run of one summary; writeSummary below drives it.
class SummaryWriter {
public:
    SummaryWriter(const output::OutputTarget &target, Output output, const SummaryOutput &out, int codeCount);
    ~SummaryWriter();

    // The code's sheet, named after it; `name` is null for a code the template does not have.
    void beginCode(int codeIndex, const QString &code, const QString *name, int itemCount);
    void item(int itemIndex, const QString &org, const QString &fileName, const std::vector<xl::Money> &amounts);
    void endCode(const QString &code);
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The summary of `output` from its code list.
template <class Item>
void writeSummary(const output::OutputTarget &target, Output output, const TSelection<Item> &selection,
                  const SummaryOutput &out)
{
    const ItemShape shape = outputKind(output).items;
    SummaryWriter writer(target, output, out, static_cast<int>(selection.codes.size()));
    for (size_t i = 0; i < selection.codes.size(); ++i) {
        const auto &code = selection.codes[i];
        const auto *entry = code.entry.get();
        writer.beginCode(static_cast<int>(i), code.code, entry ? &entry->name : nullptr,
                         entry ? static_cast<int>(entry->items.size()) : 0);
        if (entry) {
            for (size_t j = 0; j < entry->items.size(); ++j) {
                const Item &item = *entry->items[j];
                writer.item(static_cast<int>(j), item.Org, item.Filename, itemAmounts(item, shape));
            }
        }
        writer.endCode(code.code);
    }
    writer.finish();
}

// The main engine's summary of `output`.
template <class Item>
void writeSummary(const OutputContext &ctx, Output output, const TSelection<Item> &selection, const SummaryOutput &out)
{
    writeSummary(output::outputTarget(ctx), output, selection, out);
}

// The summary of `output` from the result's code list of its row, into the file the
// options give it.
void writeSummaryOf(const output::OutputTarget &target, Output output, const ConsolidationResult &result,
                    const ConvertOptions &options);

// The documented writers of the ten summaries are that one writer with their output; the
// main engine's table of outputs names each row's writer by them.
template <Output O>
void writeSummaryOutputOf(const OutputContext &ctx, Output, const ConsolidationResult &result,
                          const ConvertOptions &options)
{
    writeSummaryOf(output::outputTarget(ctx), O, result, options);
}
inline constexpr auto WriteSaldaReport = &writeSummaryOutputOf<Output::Salda>;
inline constexpr auto WriteRetReport = &writeSummaryOutputOf<Output::Retain>;
inline constexpr auto WriteBalanceReport = &writeSummaryOutputOf<Output::Bal>;
inline constexpr auto WriteIncomeReport = &writeSummaryOutputOf<Output::Income>;
inline constexpr auto WriteIntraReport = &writeSummaryOutputOf<Output::Intra>;
inline constexpr auto WriteMunicipalityReport = &writeSummaryOutputOf<Output::Municipality>;
inline constexpr auto WriteNfReport = &writeSummaryOutputOf<Output::NF>;
inline constexpr auto WriteRaReport = &writeSummaryOutputOf<Output::RA>;
inline constexpr auto WriteDESReport = &writeSummaryOutputOf<Output::DES>;
inline constexpr auto WriteDMPReport = &writeSummaryOutputOf<Output::DMP>;

} // namespace engine
