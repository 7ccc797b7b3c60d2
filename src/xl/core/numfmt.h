#pragma once
// Number formats as a spreadsheet applies them: the text a cell shows for a value.

#include <string>
#include <string_view>

namespace xl {

// The text `value` shows under format `code` ("General", "0.00", "# ##0,00",
// "dd.mm.yyyy", "0%", sections with ';', literals, [Red] and the like). `date1904`
// selects the workbook's date system. Used by TEXT() and by column auto-fit.
std::string formatNumber(double value, std::string_view code, bool date1904 = false);
// Serial date number -> "yyyy-mm-dd" or "yyyy-mm-ddThh:mm:ss" when it has a time part.
std::string serialToIsoDate(double serial, bool date1904 = false);

} // namespace xl
