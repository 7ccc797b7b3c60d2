#include "xl/core/value.h"

#include "xl/core/workbook.h"

#include <span>

namespace xl {

namespace {

struct ErrorName {
    ErrorCode code;
    std::string_view text;
};

// The first seven are those a formula may hold as a literal.
constexpr ErrorName kErrorNames[] = {
    {ErrorCode::Null, "#NULL!"},       {ErrorCode::Div0, "#DIV/0!"},
    {ErrorCode::Value, "#VALUE!"},     {ErrorCode::Ref, "#REF!"},
    {ErrorCode::Name, "#NAME?"},       {ErrorCode::Num, "#NUM!"},
    {ErrorCode::NA, "#N/A"},           {ErrorCode::GettingData, "#GETTING_DATA"},
    {ErrorCode::Busy, "#BUSY!"},       {ErrorCode::Spill, "#SPILL!"},
    {ErrorCode::Connect, "#CONNECT!"}, {ErrorCode::Blocked, "#BLOCKED!"},
    {ErrorCode::Unknown, "#UNKNOWN!"}, {ErrorCode::Field, "#FIELD!"},
    {ErrorCode::Calc, "#CALC!"},
};

} // namespace

std::string_view errorText(ErrorCode e)
{
    if (e == ErrorCode::Circular)
        return "#CIRCULAR!";
    for (const ErrorName &n : kErrorNames) {
        if (n.code == e)
            return n.text;
    }
    return "#VALUE!";
}

bool parseErrorText(std::string_view text, ErrorCode &out)
{
    for (const ErrorName &n : kErrorNames) {
        if (equalsNoCase(text, n.text)) {
            out = n.code;
            return true;
        }
    }
    return false;
}

std::size_t formulaErrorLiteralAt(std::string_view text, ErrorCode &out)
{
    for (const ErrorName &n : std::span(kErrorNames).first(7)) {
        if (equalsNoCase(text.substr(0, n.text.size()), n.text)) {
            out = n.code;
            return n.text.size();
        }
    }
    return 0;
}

ErrorCode storedErrorFromText(std::string_view text)
{
    ErrorCode e = ErrorCode::Unnamed;
    parseErrorText(text, e);
    return e;
}

} // namespace xl
