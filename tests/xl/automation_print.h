#pragma once
// Readable gtest output for facade values.

#include "xl/facade/automation.h"
#include "xl/facade/native.h"

#include <ostream>

namespace xl::automation {
inline void PrintTo(const Variant &v, std::ostream *os)
{
    switch (v.type()) {
    case Variant::Type::Empty: *os << "Empty"; break;
    case Variant::Type::Number: *os << "Number " << v.toDouble(); break;
    case Variant::Type::Currency: *os << "Currency " << v.toMoney().toString(); break;
    case Variant::Type::Bool: *os << "Bool " << v.toBool(); break;
    case Variant::Type::Text: *os << "Text \"" << v.text().toStdString() << '"'; break;
    case Variant::Type::Date: *os << "Date " << v.toDouble(); break;
    case Variant::Type::Error: *os << "Error " << v.errorCode(); break;
    }
}
} // namespace xl::automation

namespace xl::native {
inline void PrintTo(const NativeValue &v, std::ostream *os)
{
    *os << "type " << int(v.type()) << " number " << v.number() << " text \"" << v.text().toStdString()
        << "\" error " << v.errorCode();
}
} // namespace xl::native
