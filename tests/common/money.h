#pragma once
// Amounts the tests write as a number or as the text of one.

#include "xl/core/money.h"

#include <string_view>

namespace testmoney {

inline xl::Money money(double value)
{
    return *xl::Money::fromDouble(value);
}

inline xl::Money money(std::string_view text)
{
    return *xl::Money::parse(text);
}

} // namespace testmoney
