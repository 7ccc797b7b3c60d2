#pragma once
// Reading streams out of a compound file (the OLE2 container of .xls files).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl {

class CompoundFileReader {
public:
    // Parses the header, the allocation tables and the directory. Throws xl::Error
    // (NotAWorkbook when the bytes are not a compound file, Corrupt when its
    // structures are damaged or truncated). `bytes` must outlive the reader.
    explicit CompoundFileReader(std::string_view bytes);

    static bool hasSignature(std::string_view bytes);

    // Names of the streams directly under the root storage.
    std::vector<std::string> rootStreamNames() const;
    // Contents of a stream directly under the root storage, the name compared without
    // regard to ASCII case; nullopt when there is no such stream.
    std::optional<std::string> readRootStream(std::string_view name) const;

private:
    struct Entry {
        std::u16string name;
        uint8_t type = 0; // 1 storage, 2 stream, 5 root
        uint32_t left = 0, right = 0, child = 0;
        uint32_t start = 0;
        uint64_t size = 0;
    };

    std::string_view sector(uint32_t index) const;
    std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t> &table, const char *what) const;
    std::string readChain(uint32_t start, uint64_t size) const;
    std::string readMiniChain(uint32_t start, uint64_t size) const;
    std::vector<uint32_t> rootChildren() const;

    std::string_view m_bytes;
    uint32_t m_sectorShift = 9;
    uint32_t m_miniSectorShift = 6;
    uint32_t m_miniCutoff = 4096;
    uint32_t m_sectorCount = 0; // whole or partial sectors present in the file
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::vector<Entry> m_entries;
    std::string m_miniStream;
};

} // namespace xl
