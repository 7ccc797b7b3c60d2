#pragma once
// Number formats as a spreadsheet applies them: the text a cell shows for a value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xl {

// The language of the month and day names a date shows ("mmmm", "ddd"). A code may name
// its own ("[$-402]" Bulgarian, "[$-409]" English), which wins.
enum class DateNames : uint8_t { English, Bulgarian };

// The text `value` shows under format `code` ("General", "0.00", "# ##0,00",
// "dd.mm.yyyy", "0%", sections with ';', literals, [Red] and the like). `date1904`
// selects the workbook's date system. Used by TEXT() and by column auto-fit.
std::string formatNumber(double value, std::string_view code, bool date1904 = false,
                         DateNames names = DateNames::English);
// The text `text` (or a logical value's TRUE/FALSE) shows under `code`: its text section
// (the fourth, or a last one that holds '@'), '@' standing for the text. Nothing when the
// code has no text section: the text then shows as it is.
std::optional<std::string> formatText(std::string_view text, std::string_view code);
// A number as a formula turns it into text ('&', text functions): General without a
// column width, "0.00001", "1234567.89012346", "1.23456789012346E+20".
std::string numberAsText(double value);
// Serial date number -> "yyyy-mm-dd" or "yyyy-mm-ddThh:mm:ss" when it has a time part.
std::string serialToIsoDate(double serial, bool date1904 = false);

} // namespace xl
