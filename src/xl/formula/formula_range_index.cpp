// Indexes of looked-up columns and criteria ranges, once per recalculation.

#include "xl/formula/formula_range_index_p.h"

#include <QString>

#include <cmath>

namespace xl::detail {

RangeIndex::RangeIndex(Evaluator &ev, const Area &area)
    : m_rows(area.rows()), m_cols(area.cols()),
      m_values(static_cast<size_t>(area.rows()) * static_cast<size_t>(area.cols()))
{
    std::vector<std::pair<double, int32_t>> numbers;
    ev.forEachCell(area, [&](int32_t row, const Cell &c) {
        const int32_t position = (row - area.range.first.row) * m_cols + (c.col - area.range.first.col);
        Value &v = m_values[static_cast<size_t>(position)];
        v = ev.valueOfCell(area.sheet, row, c);
        switch (v.kind) {
        case CellKind::Number:
            if (!std::isnan(v.number))
                numbers.emplace_back(v.number, position);
            break;
        case CellKind::Text: m_texts[textKey(v.text)].push_back(position); break;
        case CellKind::Bool: m_booleans[v.boolValue() ? 1 : 0].push_back(position); break;
        case CellKind::Error: m_errors.push_back(position); break;
        case CellKind::Empty: break;
        }
        return true;
    });
    m_numbers = bucketed(std::move(numbers));
}

std::string RangeIndex::textKey(std::string_view text)
{
    std::string key(text);
    for (char &ch : key) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x80) // compareTextNoCase compares such text by Qt's case-insensitive rule
            return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
        if (byte >= 'A' && byte <= 'Z')
            ch = static_cast<char>(byte - 'A' + 'a');
    }
    return key;
}

std::vector<RangeIndex::NumberBucket> RangeIndex::bucketed(std::vector<std::pair<double, int32_t>> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    std::vector<NumberBucket> out;
    for (const auto &[value, position] : numbers) {
        if (out.empty() || out.back().value != value)
            out.push_back({value, {}});
        out.back().positions.push_back(position); // ascending: the pairs sort by position within a value
    }
    return out;
}

std::span<const int32_t> RangeIndex::near(const std::vector<NumberBucket> &buckets, double number,
                                          std::vector<int32_t> &scratch)
{
    // approxEqual accepts a difference below 2^-48 of one operand; four times that of the
    // larger keeps every value it accepts, and the window is contiguous in sorted order.
    const auto close = [number](double v) {
        return v == number || std::fabs(v - number) <= std::max(std::fabs(v), std::fabs(number)) * 0x1p-46;
    };
    auto it = std::lower_bound(buckets.begin(), buckets.end(), number,
                               [](const NumberBucket &b, double n) { return b.value < n; });
    auto first = it;
    while (first != buckets.begin() && close(std::prev(first)->value))
        --first;
    auto last = it;
    while (last != buckets.end() && close(last->value))
        ++last;
    if (last - first == 1)
        return first->positions;
    scratch.clear();
    for (auto b = first; b != last; ++b)
        scratch.insert(scratch.end(), b->positions.begin(), b->positions.end());
    std::sort(scratch.begin(), scratch.end());
    return scratch;
}

std::span<const int32_t> RangeIndex::candidates(const Value &wanted, std::vector<int32_t> &scratch) const
{
    switch (wanted.kind) {
    case CellKind::Empty: return near(m_numbers, 0, scratch);
    case CellKind::Number: return near(m_numbers, wanted.number, scratch);
    case CellKind::Text: {
        const auto it = m_texts.find(textKey(wanted.text));
        return it == m_texts.end() ? std::span<const int32_t>() : std::span<const int32_t>(it->second);
    }
    case CellKind::Bool: return m_booleans[wanted.boolValue() ? 1 : 0];
    case CellKind::Error: return m_errors;
    }
    return {};
}

std::span<const int32_t> RangeIndex::numericTextCandidates(double number, std::vector<int32_t> &scratch) const
{
    if (!m_numericTexts) {
        std::vector<std::pair<double, int32_t>> numbers;
        for (int32_t p = 0; p < size(); ++p) {
            if (!at(p).isText())
                continue;
            if (const auto d = parseNumberText(at(p).text); d && !std::isnan(*d))
                numbers.emplace_back(*d, p);
        }
        m_numericTexts = bucketed(std::move(numbers));
    }
    return near(*m_numericTexts, number, scratch);
}

size_t RangeIndexes::KeyHash::operator()(const Key &k) const
{
    size_t h = static_cast<size_t>(k.sheet);
    for (const int32_t part : {k.firstRow, k.firstCol, k.lastRow, k.lastCol})
        h = h * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(part));
    return h;
}

const RangeIndex *RangeIndexes::find(Evaluator &ev, const Area &area)
{
    if (area.sheet < 0 || area.sheet >= ev.wb.sheetCount())
        return nullptr;
    const Key key{area.sheet, area.range.first.row, area.range.first.col, area.range.last.row, area.range.last.col};
    Slot &slot = m_slots[key];
    if (slot.index)
        return slot.index.get();
    const size_t cells = static_cast<size_t>(area.rows()) * static_cast<size_t>(area.cols());
    if (++slot.uses < 2 || m_cells + cells > kMaxIndexedCells || !ev.holdsFinalValues(area))
        return nullptr;
    m_cells += cells;
    slot.index = std::make_unique<RangeIndex>(ev, area);
    return slot.index.get();
}

const Operand *RangeIndexes::result(const std::string &key) const
{
    const auto it = m_results.find(key);
    return it == m_results.end() ? nullptr : &it->second;
}

void RangeIndexes::keepResult(std::string key, const Operand &result)
{
    if (m_results.size() < kMaxResults)
        m_results.emplace(std::move(key), result);
}

RangeIndexes &Evaluator::rangeIndexes()
{
    if (!m_rangeIndexes)
        m_rangeIndexes = std::make_shared<RangeIndexes>();
    return *m_rangeIndexes;
}

const RangeIndex *Evaluator::rangeIndex(const Area &area) { return rangeIndexes().find(*this, area); }

std::optional<int32_t> indexedSearch(Evaluator &ev, const Area &area, const Value &wanted, bool last, bool bucketed,
                                     const std::function<bool(const Value &)> &matches)
{
    const RangeIndex *index = ev.rangeIndex(area);
    if (!index)
        return std::nullopt;
    if (bucketed) {
        std::vector<int32_t> scratch;
        const auto positions = index->candidates(wanted, scratch);
        if (last) {
            for (auto it = positions.rbegin(); it != positions.rend(); ++it)
                if (matches(index->at(*it)))
                    return *it;
        } else {
            for (const int32_t p : positions)
                if (matches(index->at(p)))
                    return p;
        }
        return -1;
    }
    const int32_t n = index->size();
    for (int32_t step = 0; step < n; ++step) {
        const int32_t p = last ? n - 1 - step : step;
        if (matches(index->at(p)))
            return p;
    }
    return -1;
}

std::optional<Area> searchedVector(const Operand &o, bool vertical, int32_t count)
{
    if (!o.isRef() || o.areas.size() != 1 || count <= 0)
        return std::nullopt;
    Area a = o.areas.front();
    if (vertical) {
        a.range.last.col = a.range.first.col;
        a.range.last.row = a.range.first.row + count - 1;
    } else {
        a.range.last.row = a.range.first.row;
        a.range.last.col = a.range.first.col + count - 1;
    }
    return a;
}

} // namespace xl::detail
