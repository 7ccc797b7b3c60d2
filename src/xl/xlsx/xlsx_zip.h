#pragma once
// The zip container of an .xlsx package: every part read into memory at once (a report
// is small), and a package assembled in memory for writing.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xl {

struct ZipEntry {
    std::string name;  // as stored, without a leading '/'
    std::string data;
};

// Reads every file of a zip archive. Throws xl::Error (Corrupt) naming the entry and
// what is wrong: not a zip, truncated, bad checksum, an entry too large to be real.
std::vector<ZipEntry> zipReadAll(std::string_view bytes);

// Builds a deflated zip archive from the entries in their order.
std::string zipWriteAll(const std::vector<std::pair<std::string, std::string>> &entries);

} // namespace xl
