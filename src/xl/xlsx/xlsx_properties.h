#pragma once
// The custom properties part of a package (docProps/custom.xml): the document's own text
// properties.

#include "xl/cfb/property_set.h"

#include <string>
#include <string_view>

namespace xl {

// The text properties of the part; none where it cannot be parsed (the properties only
// describe the file: a workbook is read whatever they hold).
TextProperties readCustomProperties(std::string_view xml);
// The part holding `properties`, and every property of `kept` (the part the package
// carried, empty for none) that has another name, as it was.
std::string writeCustomProperties(std::string_view kept, const TextProperties &properties);

} // namespace xl
