#pragma once
// Indexes of the areas exact lookups and criteria read, built once per recalculation, so
// that 100,000 VLOOKUPs or SUMIFS over one column find their rows by a hash instead of a
// scan each. The index only narrows the search: every candidate it gives is still checked
// by the caller's own rule (exactMatch, matchesCriterion), so the index can never make a
// value equal that the rule keeps apart; it must only never leave out one the rule accepts.

#include "xl/formula/formula_eval_p.h"

#include <functional>
#include <span>
#include <unordered_map>

namespace xl::detail {

class RangeIndex {
public:
    // The values of `area` (clamped to the data), read once; its cells hold their final
    // values for this recalculation.
    RangeIndex(Evaluator &ev, const Area &area);

    int32_t rows() const { return m_rows; }
    int32_t cols() const { return m_cols; }
    int32_t size() const { return static_cast<int32_t>(m_values.size()); }
    // Position p is row p / cols(), column p % cols() of the area.
    const Value &at(int32_t position) const { return m_values[static_cast<size_t>(position)]; }

    // Ascending positions of every value that may equal `wanted` as lookups and criteria
    // compare: numbers within the tolerance of approxEqual (an empty `wanted` is 0), text
    // without regard to case, Booleans of the same truth, any error. The span points into
    // the index or into `scratch`.
    std::span<const int32_t> candidates(const Value &wanted, std::vector<int32_t> &scratch) const;
    // Ascending positions of text cells that read as a number near `number`
    // (parseNumberText), for criteria, where the text "5" meets the criterion 5.
    std::span<const int32_t> numericTextCandidates(double number, std::vector<int32_t> &scratch) const;

    // The text key equal texts share: lower-case ASCII, or Unicode case folding.
    static std::string textKey(std::string_view text);

private:
    struct NumberBucket {
        double value;
        std::vector<int32_t> positions;
    };
    int32_t m_rows = 0;
    int32_t m_cols = 0;
    std::vector<Value> m_values;
    std::vector<NumberBucket> m_numbers; // by value
    std::unordered_map<std::string, std::vector<int32_t>> m_texts;
    std::vector<int32_t> m_booleans[2];
    std::vector<int32_t> m_errors;
    mutable std::optional<std::vector<NumberBucket>> m_numericTexts; // made on first use

    static std::vector<NumberBucket> bucketed(std::vector<std::pair<double, int32_t>> numbers);
    static std::span<const int32_t> near(const std::vector<NumberBucket> &buckets, double number,
                                         std::vector<int32_t> &scratch);
};

// The indexes of one recalculation, by area. An area is indexed the second time it is
// asked for (a single lookup over a column scans it as before) and only while its cells
// hold final values; the indexes together hold at most kMaxIndexedCells values.
class RangeIndexes {
public:
    const RangeIndex *find(Evaluator &ev, const Area &area);
    // Results of criteria functions whose ranges all have an index, by a key that names
    // the function, its ranges and its criteria; at most kMaxResults are kept.
    const Operand *result(const std::string &key) const;
    void keepResult(std::string key, const Operand &result);

    static constexpr size_t kMaxIndexedCells = 1'000'000; // some 150 MB at the most
    static constexpr size_t kMaxResults = 250'000;

private:
    struct Key {
        int32_t sheet, firstRow, firstCol, lastRow, lastCol;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const;
    };
    struct Slot {
        int uses = 0;
        std::unique_ptr<RangeIndex> index;
    };
    std::unordered_map<Key, Slot, KeyHash> m_slots;
    std::unordered_map<std::string, Operand> m_results;
    size_t m_cells = 0;
};

// The first (or, `last`, the last) position of the vector `area` (one row or column,
// clamped to the data) whose value `matches` accepts, from its index: with `bucketed`, among
// the candidates of `wanted` only; else by a pass over the index's values (wildcards).
// nullopt when the area has no index (the caller scans the cells); -1 when none matches.
std::optional<int32_t> indexedSearch(Evaluator &ev, const Area &area, const Value &wanted, bool last, bool bucketed,
                                     const std::function<bool(const Value &)> &matches);

// The area a lookup searches: the first `count` rows (`vertical`) or columns of the first
// column or row of a one-area reference; nothing for arrays and several areas.
std::optional<Area> searchedVector(const Operand &o, bool vertical, int32_t count);

} // namespace xl::detail
