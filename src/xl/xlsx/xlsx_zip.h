#pragma once
// The zip container of an .xlsx package: every part read into memory at once (a report
// is small), and a package assembled in memory for writing.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xl {

// Every file of a zip archive unpacked into one block of memory, each followed by a
// zero (for scanners that stop there). One block rather than a string per part: a
// reader of many reports otherwise spends a noticeable part of its time allocating and
// zero-filling memory that unpacking overwrites at once.
struct ZipContents {
    struct Part {
        std::string name; // as stored, without a leading '/'
        char *data;       // data[size] is a zero
        size_t size;
        std::string_view bytes() const { return {data, size}; }
    };
    std::vector<Part> parts;
    std::unique_ptr<char[]> block;
};

// Reads every file of a zip archive. Throws xl::Error (Corrupt) naming the entry and
// what is wrong: not a zip, truncated, bad checksum, an entry too large to be real.
ZipContents zipUnpackAll(std::string_view bytes);

// Builds a deflated zip archive from the entries in their order.
std::string zipWriteAll(const std::vector<std::pair<std::string, std::string>> &entries);

} // namespace xl
