#include "xl/cfb/cfb_writer.h"

#include "xl/core/bytes_p.h"
#include "xl/core/error.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace xl {

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kHeaderDifatEntries = 109;
constexpr uint32_t kEntriesPerSector = kSectorSize / 4;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

uint32_t ceilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

struct Entry {
    std::u16string name;
    const std::string *data = nullptr;
    uint32_t start = kEndOfChain;
    uint32_t left = kNoStream, right = kNoStream;
    bool red = false;
};

// Directory order: shorter names first, then code unit by code unit in upper case.
bool directoryLess(const std::u16string &a, const std::u16string &b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t ua = QChar(a[i]).toUpper().unicode();
        const char16_t ub = QChar(b[i]).toUpper().unicode();
        if (ua != ub)
            return ua < ub;
    }
    return false;
}

} // namespace

std::string writeCompoundFile(const std::vector<CfbStream> &streams)
{
    // Directory entries 1..n are the streams, sorted so that a balanced tree is easy.
    std::vector<Entry> entries(streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
        const QString q = QString::fromStdString(streams[i].name);
        if (q.isEmpty() || q.size() > 31)
            throw Error(Problem::CompoundStreamNameInvalid, streams[i].name);
        entries[i].name = q.toStdU16String();
        entries[i].data = &streams[i].data;
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return directoryLess(a.name, b.name); });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (!directoryLess(entries[i - 1].name, entries[i].name))
            throw Error(Problem::CompoundStreamNameTaken);
    }

    // Sector plan: large streams, the mini stream, the mini FAT, the directory, FAT, DIFAT.
    uint32_t next = 0;
    std::string mini;
    for (Entry &e : entries) {
        if (e.data->size() >= kMiniStreamCutoff) {
            e.start = next;
            next += ceilDiv(e.data->size(), kSectorSize);
        } else if (!e.data->empty()) {
            e.start = static_cast<uint32_t>(mini.size() / kMiniSectorSize);
            mini += *e.data;
            mini.resize(static_cast<size_t>(ceilDiv(mini.size(), kMiniSectorSize)) * kMiniSectorSize, '\0');
        }
    }
    const uint32_t miniStart = mini.empty() ? kEndOfChain : next;
    const uint32_t miniSectors = ceilDiv(mini.size(), kSectorSize);
    next += miniSectors;
    const uint32_t miniFatCount = ceilDiv(mini.size() / kMiniSectorSize, kEntriesPerSector);
    const uint32_t miniFatStart = miniFatCount ? next : kEndOfChain;
    next += miniFatCount;
    const uint32_t dirStart = next;
    const uint32_t dirSectors = ceilDiv(entries.size() + 1, kSectorSize / 128);
    next += dirSectors;
    uint32_t fatCount = 0, difatCount = 0;
    for (;;) {
        const uint32_t needFat = ceilDiv(uint64_t(next) + fatCount + difatCount, kEntriesPerSector);
        const uint32_t needDifat = needFat > kHeaderDifatEntries ? ceilDiv(needFat - kHeaderDifatEntries, kEntriesPerSector - 1) : 0;
        if (needFat == fatCount && needDifat == difatCount)
            break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    const uint32_t fatStart = next;
    const uint32_t difatStart = fatStart + fatCount;
    const uint32_t totalSectors = difatStart + difatCount;

    std::vector<uint32_t> fat(size_t(fatCount) * kEntriesPerSector, kFree);
    auto chain = [&fat](uint32_t start, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            fat[start + i] = i + 1 < count ? start + i + 1 : kEndOfChain;
    };
    for (const Entry &e : entries) {
        if (e.data->size() >= kMiniStreamCutoff)
            chain(e.start, ceilDiv(e.data->size(), kSectorSize));
    }
    if (miniSectors)
        chain(miniStart, miniSectors);
    if (miniFatCount)
        chain(miniFatStart, miniFatCount);
    chain(dirStart, dirSectors);
    for (uint32_t i = 0; i < fatCount; ++i)
        fat[fatStart + i] = kFatSector;
    for (uint32_t i = 0; i < difatCount; ++i)
        fat[difatStart + i] = kDifatSector;

    // Balanced tree over the sorted entries; the deepest level is red so that every
    // path holds the same number of black nodes.
    int maxDepth = 0;
    std::vector<int> depth(entries.size(), 0);
    std::function<uint32_t(size_t, size_t, int)> build = [&](size_t lo, size_t hi, int d) -> uint32_t {
        if (lo >= hi)
            return kNoStream;
        const size_t mid = lo + (hi - lo) / 2;
        depth[mid] = d;
        maxDepth = std::max(maxDepth, d);
        entries[mid].left = build(lo, mid, d + 1);
        entries[mid].right = build(mid + 1, hi, d + 1);
        return static_cast<uint32_t>(mid + 1); // directory index; 0 is the root
    };
    const uint32_t treeRoot = build(0, entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].red = maxDepth > 0 && depth[i] == maxDepth;

    std::string out(size_t(kSectorSize) * (1 + totalSectors), '\0');
    // header
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), kSignature, 8);
    put16(out, 0x18, 0x003E);
    put16(out, 0x1A, 0x0003);
    put16(out, 0x1C, 0xFFFE);
    put16(out, 0x1E, 9);
    put16(out, 0x20, 6);
    put32(out, 0x2C, fatCount);
    put32(out, 0x30, dirStart);
    put32(out, 0x38, kMiniStreamCutoff);
    put32(out, 0x3C, miniFatStart);
    put32(out, 0x40, miniFatCount);
    put32(out, 0x44, difatCount ? difatStart : kEndOfChain);
    put32(out, 0x48, difatCount);
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
        put32(out, 0x4C + 4 * i, i < fatCount ? fatStart + i : kFree);

    auto sectorOffset = [](uint32_t sector) { return size_t(kSectorSize) * (size_t(sector) + 1); };
    for (const Entry &e : entries) {
        if (e.data->size() >= kMiniStreamCutoff)
            std::memcpy(out.data() + sectorOffset(e.start), e.data->data(), e.data->size());
    }
    if (!mini.empty())
        std::memcpy(out.data() + sectorOffset(miniStart), mini.data(), mini.size());
    {
        // mini FAT: one chain per small stream
        size_t pos = sectorOffset(miniFatStart);
        for (uint32_t i = 0; i < miniFatCount * kEntriesPerSector; ++i)
            put32(out, pos + 4 * i, kFree);
        for (const Entry &e : entries) {
            if (e.data->empty() || e.data->size() >= kMiniStreamCutoff)
                continue;
            const uint32_t n = ceilDiv(e.data->size(), kMiniSectorSize);
            for (uint32_t k = 0; k < n; ++k)
                put32(out, pos + 4 * (e.start + k), k + 1 < n ? e.start + k + 1 : kEndOfChain);
        }
    }

    // directory
    const size_t dirPos = sectorOffset(dirStart);
    auto writeEntry = [&](size_t index, const std::u16string &name, uint8_t type, bool red, uint32_t left,
                          uint32_t right, uint32_t child, uint32_t start, uint32_t size) {
        const size_t at = dirPos + 128 * index;
        for (size_t k = 0; k < name.size(); ++k)
            put16(out, at + 2 * k, static_cast<uint16_t>(name[k]));
        put16(out, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
        out[at + 66] = static_cast<char>(type);
        out[at + 67] = static_cast<char>(red ? 0 : 1);
        put32(out, at + 68, left);
        put32(out, at + 72, right);
        put32(out, at + 76, child);
        put32(out, at + 116, start);
        put32(out, at + 120, size);
    };
    writeEntry(0, u"Root Entry", 5, false, kNoStream, kNoStream, treeRoot, miniStart,
               static_cast<uint32_t>(mini.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        writeEntry(i + 1, e.name, 2, e.red, e.left, e.right, kNoStream, e.data->empty() ? kEndOfChain : e.start,
                   static_cast<uint32_t>(e.data->size()));
    }
    for (size_t i = entries.size() + 1; i < size_t(dirSectors) * 4; ++i) {
        const size_t at = dirPos + 128 * i;
        put32(out, at + 68, kNoStream);
        put32(out, at + 72, kNoStream);
        put32(out, at + 76, kNoStream);
    }

    // FAT and DIFAT
    for (size_t i = 0; i < fat.size(); ++i)
        put32(out, sectorOffset(fatStart) + 4 * i, fat[i]);
    for (uint32_t d = 0; d < difatCount; ++d) {
        const size_t at = sectorOffset(difatStart + d);
        for (uint32_t k = 0; k < kEntriesPerSector - 1; ++k) {
            const uint32_t fatIndex = kHeaderDifatEntries + d * (kEntriesPerSector - 1) + k;
            put32(out, at + 4 * k, fatIndex < fatCount ? fatStart + fatIndex : kFree);
        }
        put32(out, at + 4 * (kEntriesPerSector - 1), d + 1 < difatCount ? difatStart + d + 1 : kEndOfChain);
    }
    return out;
}

} // namespace xl
