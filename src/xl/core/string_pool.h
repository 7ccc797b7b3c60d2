#pragma once
// The distinct texts of a workbook, each kept once and known by its index. A report
// brings thousands of texts: a string and a hash node (with a second copy of the text)
// for each, allocated and freed one by one, were a noticeable part of reading one. Here
// the characters of every text share one block, and the hash holds only indices.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

class StringPool {
public:
    StringPool(); // index 0 is the empty text

    // The index of `s`, adding it when the pool does not have it yet.
    uint32_t add(std::string_view s);
    // Throws std::out_of_range for an index the pool never gave. The view is good until
    // the next text is added.
    std::string_view at(uint32_t index) const;
    size_t size() const { return m_starts.size() - 1; }

private:
    struct Slot {
        uint32_t index = 0; // one more than the text's index; 0 for a free slot
        uint32_t hash = 0;  // the low bits of the text's hash: they pick the slot, and are compared before the text
    };
    std::string m_chars;
    std::vector<size_t> m_starts; // text i is m_chars[m_starts[i], m_starts[i + 1])
    std::vector<Slot> m_slots;    // open addressing, a power of two long, at most half full

    std::string_view text(uint32_t index) const
    {
        return std::string_view(m_chars).substr(m_starts[index], m_starts[index + 1] - m_starts[index]);
    }
    void grow();
};

} // namespace xl
