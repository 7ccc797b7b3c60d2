#include "xl/cfb/cfb_reader.h"

#include "xl/core/bytes_p.h"
#include "xl/core/error.h"

#include <algorithm>
#include <cstring>

namespace xl {

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;

// `structure` names the table or stream of the container where the fault was found.
[[noreturn]] void fail(Problem problem, std::string structure = {}, int64_t offset = -1)
{
    throw Error(problem, {}, {.part = std::move(structure), .offset = offset});
}

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::string toUtf8(std::u16string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

bool CompoundFileReader::hasSignature(std::string_view bytes) { return bytes.starts_with(kSignature); }

CompoundFileReader::CompoundFileReader(std::string_view bytes) : m_bytes(bytes)
{
    if (!hasSignature(bytes))
        throw Error(Problem::NotCompoundFile);
    if (bytes.size() < kHeaderSize)
        fail(Problem::CompoundTruncated, "header", 0);
    const char *h = bytes.data();
    m_sectorShift = le16(h + 0x1E);
    m_miniSectorShift = le16(h + 0x20);
    if (m_sectorShift != 9 && m_sectorShift != 12)
        fail(Problem::CompoundSectorSize, "header", 30);
    if (m_miniSectorShift != 6)
        fail(Problem::CompoundSectorSize, "header", 32);
    const size_t sectorSize = size_t{1} << m_sectorShift;
    // The header fills the first sector (512 bytes of it with 4096-byte sectors).
    if (bytes.size() < sectorSize)
        fail(Problem::CompoundTruncated, "header", 0);
    m_sectorCount = static_cast<uint32_t>(
        std::min<size_t>((bytes.size() - sectorSize + sectorSize - 1) / sectorSize, kMaxRegularSector));
    const uint32_t fatSectors = le32(h + 0x2C);
    const uint32_t firstDir = le32(h + 0x30);
    m_miniCutoff = le32(h + 0x38);
    const uint32_t firstMiniFat = le32(h + 0x3C);
    const uint32_t miniFatSectors = le32(h + 0x40);
    uint32_t difatSector = le32(h + 0x44);
    const uint32_t difatSectors = le32(h + 0x48);
    if (fatSectors > m_sectorCount || difatSectors > m_sectorCount || miniFatSectors > m_sectorCount)
        fail(Problem::CompoundTableTooLarge, "FAT");

    // The FAT's own sectors: 109 listed in the header, the rest in the DIFAT chain.
    std::vector<uint32_t> fatList;
    fatList.reserve(fatSectors);
    for (uint32_t i = 0; i < 109 && fatList.size() < fatSectors; ++i)
        fatList.push_back(le32(h + 0x4C + 4 * i));
    const uint32_t perSector = static_cast<uint32_t>(sectorSize / 4);
    for (uint32_t n = 0; fatList.size() < fatSectors; ++n) {
        if (n >= difatSectors || difatSector > kMaxRegularSector)
            fail(Problem::CompoundTruncated, "DIFAT");
        const std::string_view s = sector(difatSector);
        if (s.size() < sectorSize)
            fail(Problem::CompoundTruncated, "DIFAT");
        for (uint32_t i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(le32(s.data() + 4 * i));
        difatSector = le32(s.data() + 4 * (perSector - 1));
    }
    m_fat.reserve(static_cast<size_t>(fatSectors) * perSector);
    for (uint32_t fs : fatList) {
        const std::string_view s = sector(fs);
        if (s.size() < sectorSize)
            fail(Problem::CompoundTruncated, "FAT");
        for (uint32_t i = 0; i < perSector; ++i)
            m_fat.push_back(le32(s.data() + 4 * i));
    }

    // Directory.
    const std::vector<uint32_t> dirChain = chain(firstDir, m_fat, "directory");
    for (uint32_t ds : dirChain) {
        const std::string_view s = sector(ds);
        for (size_t off = 0; off + kDirEntrySize <= s.size(); off += kDirEntrySize) {
            const char *e = s.data() + off;
            Entry entry;
            const size_t nameBytes = std::min<size_t>(le16(e + 0x40), 64);
            for (size_t i = 0; i + 1 < nameBytes; i += 2) {
                const char16_t c = le16(e + i);
                if (c == 0)
                    break;
                entry.name += c;
            }
            entry.type = static_cast<uint8_t>(e[0x42]);
            entry.left = le32(e + 0x44);
            entry.right = le32(e + 0x48);
            entry.child = le32(e + 0x4C);
            entry.start = le32(e + 0x74);
            entry.size = m_sectorShift == 9 ? le32(e + 0x78)
                                            : (uint64_t{le32(e + 0x7C)} << 32 | le32(e + 0x78));
            m_entries.push_back(std::move(entry));
        }
    }
    if (m_entries.empty() || m_entries[0].type != 5)
        fail(Problem::CompoundNoRoot, "directory");

    // The mini stream and its allocation table (only needed when small streams exist).
    if (miniFatSectors > 0 && firstMiniFat <= kMaxRegularSector) {
        for (uint32_t ms : chain(firstMiniFat, m_fat, "MiniFAT")) {
            const std::string_view s = sector(ms);
            for (size_t i = 0; i + 4 <= s.size(); i += 4)
                m_miniFat.push_back(le32(s.data() + i));
        }
        const Entry &root = m_entries[0];
        m_miniStream = readChain(root.start, root.size);
    }
}

std::string_view CompoundFileReader::sector(uint32_t index) const
{
    if (index >= m_sectorCount)
        fail(Problem::CompoundTruncated, {}, static_cast<int64_t>(m_bytes.size()));
    const size_t sectorSize = size_t{1} << m_sectorShift;
    const size_t offset = (size_t{index} + 1) << m_sectorShift;
    if (offset >= m_bytes.size())
        fail(Problem::CompoundTruncated, {}, static_cast<int64_t>(m_bytes.size()));
    return m_bytes.substr(offset, sectorSize);
}

std::vector<uint32_t> CompoundFileReader::chain(uint32_t start, const std::vector<uint32_t> &table,
                                                const char *what) const
{
    std::vector<uint32_t> out;
    uint32_t s = start;
    // Every sector can appear once; a longer chain must loop.
    while (s != kEndOfChain) {
        if (s >= table.size())
            fail(Problem::CompoundBadChain, what);
        if (out.size() >= table.size())
            fail(Problem::CompoundChainLoop, what);
        out.push_back(s);
        s = table[s];
    }
    return out;
}

std::string CompoundFileReader::readChain(uint32_t start, uint64_t size) const
{
    const size_t sectorSize = size_t{1} << m_sectorShift;
    if (size > m_bytes.size())
        fail(Problem::CompoundStreamOutOfBounds);
    std::string out;
    if (size == 0)
        return out;
    out.reserve(static_cast<size_t>(size));
    uint32_t s = start;
    size_t steps = 0;
    while (out.size() < size) {
        if (s >= m_fat.size() || s > kMaxRegularSector)
            fail(Problem::CompoundTruncated, "FAT");
        if (++steps > m_fat.size())
            fail(Problem::CompoundChainLoop, "FAT");
        const std::string_view sec = sector(s);
        const size_t take = std::min<size_t>(static_cast<size_t>(size) - out.size(), sectorSize);
        if (sec.size() < take)
            fail(Problem::CompoundTruncated, {}, static_cast<int64_t>(m_bytes.size()));
        out.append(sec.data(), take);
        s = m_fat[s];
    }
    return out;
}

std::string CompoundFileReader::readMiniChain(uint32_t start, uint64_t size) const
{
    const size_t miniSize = size_t{1} << m_miniSectorShift;
    if (size > m_miniStream.size())
        fail(Problem::CompoundStreamOutOfBounds, "MiniFAT");
    std::string out;
    out.reserve(static_cast<size_t>(size));
    uint32_t s = start;
    size_t steps = 0;
    while (out.size() < size) {
        if (s >= m_miniFat.size())
            fail(Problem::CompoundBadChain, "MiniFAT");
        if (++steps > m_miniFat.size())
            fail(Problem::CompoundChainLoop, "MiniFAT");
        const size_t offset = size_t{s} << m_miniSectorShift;
        if (offset >= m_miniStream.size())
            fail(Problem::CompoundStreamOutOfBounds, "MiniFAT");
        const size_t take = std::min({static_cast<size_t>(size) - out.size(), miniSize, m_miniStream.size() - offset});
        out.append(m_miniStream.data() + offset, take);
        s = m_miniFat[s];
    }
    return out;
}

std::vector<uint32_t> CompoundFileReader::rootChildren() const
{
    // The children of a storage form a binary tree; walk it with a visited mark so
    // that a damaged tree with a cycle ends.
    std::vector<uint32_t> out;
    std::vector<bool> seen(m_entries.size(), false);
    std::vector<uint32_t> todo{m_entries[0].child};
    while (!todo.empty()) {
        const uint32_t i = todo.back();
        todo.pop_back();
        if (i == kNoStream || i >= m_entries.size() || seen[i])
            continue;
        seen[i] = true;
        out.push_back(i);
        todo.push_back(m_entries[i].left);
        todo.push_back(m_entries[i].right);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> CompoundFileReader::rootStreamNames() const
{
    std::vector<std::string> names;
    for (uint32_t i : rootChildren()) {
        if (m_entries[i].type == 2)
            names.push_back(toUtf8(m_entries[i].name));
    }
    return names;
}

std::optional<std::string> CompoundFileReader::readRootStream(std::string_view name) const
{
    for (uint32_t i : rootChildren()) {
        const Entry &e = m_entries[i];
        if (e.type != 2 || e.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = asciiLower(e.name[k]) == asciiLower(static_cast<char16_t>(static_cast<unsigned char>(name[k])));
        if (!same)
            continue;
        if (e.size < m_miniCutoff)
            return readMiniChain(e.start, e.size);
        return readChain(e.start, e.size);
    }
    return std::nullopt;
}

} // namespace xl
