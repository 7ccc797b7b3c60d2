#include "xl/core/row_info_map.h"

#include "xl/core/address.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace xl {

namespace {

bool has(const std::array<uint64_t, 4> &present, int32_t slot)
{
    return (present[static_cast<size_t>(slot / 64)] >> (slot % 64)) & 1;
}

} // namespace

const RowInfo *RowInfoMap::find(int32_t row) const
{
    return const_cast<RowInfoMap *>(this)->find(row);
}

RowInfo *RowInfoMap::find(int32_t row)
{
    const auto page = static_cast<size_t>(row / kRowsPerPage);
    if (row < 0 || page >= m_pages.size() || !m_pages[page])
        return nullptr;
    Page &p = *m_pages[page];
    const int32_t slot = row % kRowsPerPage;
    return has(p.present, slot) ? &p.rows[static_cast<size_t>(slot)] : nullptr;
}

RowInfo &RowInfoMap::operator[](int32_t row)
{
    // A guard against a programming error: readers and facades refuse such rows first.
    if (row < 0 || row >= kMaxRows)
        throw std::out_of_range("row outside the sheet");
    const auto page = static_cast<size_t>(row / kRowsPerPage);
    if (page >= m_pages.size())
        m_pages.resize(page + 1);
    if (!m_pages[page])
        m_pages[page] = std::make_unique<Page>();
    Page &p = *m_pages[page];
    const int32_t slot = row % kRowsPerPage;
    if (!has(p.present, slot)) {
        p.present[static_cast<size_t>(slot / 64)] |= uint64_t{1} << (slot % 64);
        ++m_size;
    }
    return p.rows[static_cast<size_t>(slot)];
}

int32_t RowInfoMap::next(int32_t row) const
{
    row = std::max(row, 0);
    for (auto page = static_cast<size_t>(row / kRowsPerPage); page < m_pages.size(); ++page) {
        const Page *p = m_pages[page].get();
        const int32_t first = static_cast<int32_t>(page) * kRowsPerPage;
        if (!p) {
            row = first + kRowsPerPage;
            continue;
        }
        for (int32_t slot = row - first; slot < kRowsPerPage; slot = (slot / 64 + 1) * 64) {
            const uint64_t bits = p->present[static_cast<size_t>(slot / 64)] >> (slot % 64);
            if (bits)
                return first + slot + std::countr_zero(bits);
        }
        row = first + kRowsPerPage;
    }
    return kMaxRows;
}

} // namespace xl
