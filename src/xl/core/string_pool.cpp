#include "xl/core/string_pool.h"

#include <functional>
#include <stdexcept>

namespace xl {

StringPool::StringPool()
    : m_starts{0}
{
    add({});
}

uint32_t StringPool::add(std::string_view s)
{
    if ((size() + 1) * 2 > m_slots.size())
        grow();
    const auto hash = static_cast<uint32_t>(std::hash<std::string_view>{}(s));
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot &slot = m_slots[i];
        if (slot.index == 0) {
            const auto index = static_cast<uint32_t>(size());
            // appending copes with `s` being a part of m_chars itself
            m_chars.append(s);
            m_starts.push_back(m_chars.size());
            slot = {index + 1, hash};
            return index;
        }
        if (slot.hash == hash && text(slot.index - 1) == s)
            return slot.index - 1;
    }
}

std::string_view StringPool::at(uint32_t index) const
{
    if (index >= size())
        throw std::out_of_range("no such text in the workbook");
    return text(index);
}

void StringPool::grow()
{
    std::vector<Slot> slots(m_slots.empty() ? 64 : m_slots.size() * 2);
    const size_t mask = slots.size() - 1;
    for (const Slot &slot : m_slots) {
        if (slot.index == 0)
            continue;
        size_t i = slot.hash & mask;
        while (slots[i].index != 0)
            i = (i + 1) & mask;
        slots[i] = slot;
    }
    m_slots = std::move(slots);
}

} // namespace xl
