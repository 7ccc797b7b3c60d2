#pragma once
// The rows of a sheet that have properties of their own (height, hidden, format,
// outline). Some writers give every row a height, so a report brings ten thousand of
// them: kept in pages of consecutive rows, a row costs neither an allocation nor a
// search, whatever the order rows come in.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace xl {

struct RowInfo {
    double height = -1;    // points; -1 = default
    bool customHeight = false;
    bool hidden = false;
    // Hidden by an AutoFilter rather than by hand: SUBTOTAL leaves such a row out whatever
    // its function number, a row hidden by hand only under 101-111.
    bool filtered = false;
    int32_t format = -1;   // row default format, -1 when none
    uint8_t outlineLevel = 0;
};

class RowInfoMap {
public:
    // nullptr when the row has no properties of its own.
    const RowInfo *find(int32_t row) const;
    RowInfo *find(int32_t row);
    // The row's properties, default ones made when it has none yet.
    RowInfo &operator[](int32_t row);
    // The first row from `row` on that has properties; kMaxRows when none does. Walks
    // them in order: for (r = next(0); r < kMaxRows; r = next(r + 1)).
    int32_t next(int32_t row) const;
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    static constexpr int32_t kRowsPerPage = 256;
    struct Page {
        std::array<RowInfo, kRowsPerPage> rows;
        std::array<uint64_t, kRowsPerPage / 64> present{};
    };
    std::vector<std::unique_ptr<Page>> m_pages;
    size_t m_size = 0;
};

} // namespace xl
