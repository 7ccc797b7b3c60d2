#pragma once
// Writes a compound file (the OLE2 container of .xls files): version 3, 512-byte
// sectors, every stream in the root storage. Streams under 4096 bytes go to the mini
// stream as the format requires; large files get DIFAT sectors.

#include <string>
#include <vector>

namespace xl {

struct CfbStream {
    std::string name; // at most 31 UTF-16 code units, e.g. "Workbook", "\005SummaryInformation"
    std::string data;
};

// The whole file as bytes. Throws xl::Error (Invalid) for an over-long or duplicate name.
std::string writeCompoundFile(const std::vector<CfbStream> &streams);

} // namespace xl
