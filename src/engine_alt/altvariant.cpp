#include "engine_alt/altvariant.h"

namespace engine_alt {

namespace {

using engine::Output;
// The checks side by side with a narrow column between groups, the reports from row 5
// over a totals row; link, status, totals and amount format where two groups of nine
// checks put them (W, X, C:K and M:U).
constexpr engine::OffBalanceLayout kAltOffBalance{.titleColumn = 1,
                                                  .groupGap = 1,
                                                  .firstReportRow = 5,
                                                  .totalsRow = true,
                                                  .fixedGroups = 2,
                                                  .fixedGroupChecks = 9};

// The run of both alternative engines: alike but for their index caches' names.
engine::EngineVariant altRun(const char *cacheSuffix)
{
    return {.indexCache = {.suffix = cacheSuffix, .settlementSheets = false, .dollarAddresses = false},
            .resultControlsAbsolute = true,
            .resultRowOnlyWhenFilled = true,
            .controlRowsPadded = true,
            .books = engine::WorkbookModel::Native,
            .summaryTotals = engine::SummaryTotals::ColumnRange,
            .offBalance = kAltOffBalance};
}

using OutputTexts = std::array<const char *, engine::kOutputCount>;

OutputTexts byOutput(std::initializer_list<std::pair<Output, const char *>> texts)
{
    OutputTexts byIndex{};
    for (const auto &[output, text] : texts)
        byIndex[engine::outputIndex(output)] = text;
    return byIndex;
}

} // namespace

const AltVariant &altVariant(AltEngine engine)
{
    static const std::array<AltVariant, 2> variants = {{
        {
            .engine = AltEngine::NativeExcel,
            .name = "NativeExcel",
            .run = altRun("_nx"),
            .indexCountsSettlementSheets = true,
            .indexRefreshesAtEnd = true,
            .nativeControlAndItems = true,
            .itemCategories = byOutput({{Output::Salda, "Сметки"},
                                        {Output::Retain, "Крайни салда"},
                                        {Output::Bal, "Баланс"},
                                        {Output::Income, "Баланс"},
                                        {Output::NF, "НФ - КСФ"},
                                        {Output::RA, "Разплащателна агенция"},
                                        {Output::DES, "ДЕС"},
                                        {Output::DMP, "ДМП"}}),
            .itemStatusTexts = byOutput({{Output::Salda, "Салда на сметки"},
                                         {Output::Retain, "Крайни салда предишна година"},
                                         {Output::Bal, "Шифри от баланс"},
                                         {Output::NF, "Салда НФ КСФ"},
                                         {Output::RA, "Салда РА"},
                                         {Output::DES, "Салда други ЕС"},
                                         {Output::DMP, "Салда други МП"},
                                         {Output::ZadB, "Задбалансови сметки"}}),
        },
        {
            .engine = AltEngine::Combined,
            .name = "Комбинирано",
            .run = altRun("_nh"),
            .indexCountsSettlementSheets = false,
            .indexRefreshesAtEnd = false,
            .nativeControlAndItems = false,
            .itemCategories = byOutput({{Output::Salda, "Сметки"},
                                        {Output::Retain, "Крайни салда"},
                                        {Output::Bal, "Баланс"},
                                        {Output::Income, "Баланс"},
                                        {Output::NF, "Сметки"},
                                        {Output::RA, "Сметки"},
                                        {Output::DES, "Сметки"},
                                        {Output::DMP, "Сметки"}}),
            .itemStatusTexts = byOutput({{Output::Salda, "Салда на сметки"},
                                         {Output::Retain, "Крайни салда предишна година"},
                                         {Output::Bal, "Шифри от баланс"},
                                         {Output::NF, "Салда НФ КСФ"},
                                         {Output::RA, "Салда РА"},
                                         {Output::DES, "Салда ДЕС"},
                                         {Output::DMP, "Салда ДМП"},
                                         {Output::ZadB, "Задбалансови сметки"}}),
        },
    }};
    return variants.at(static_cast<size_t>(engine));
}

} // namespace engine_alt
