#include "xl/core/value.h"

#include "xl/core/workbook.h"

namespace xl {

std::string_view errorText(ErrorCode e)
{
    switch (e) {
    case ErrorCode::Null: return "#NULL!";
    case ErrorCode::Div0: return "#DIV/0!";
    case ErrorCode::Value: return "#VALUE!";
    case ErrorCode::Ref: return "#REF!";
    case ErrorCode::Name: return "#NAME?";
    case ErrorCode::Num: return "#NUM!";
    case ErrorCode::NA: return "#N/A";
    case ErrorCode::Circular: return "#CIRCULAR!";
    }
    return "#VALUE!";
}

bool parseErrorText(std::string_view text, ErrorCode &out)
{
    static constexpr ErrorCode all[] = {ErrorCode::Null, ErrorCode::Div0, ErrorCode::Value, ErrorCode::Ref,
                                        ErrorCode::Name, ErrorCode::Num, ErrorCode::NA};
    for (ErrorCode e : all) {
        if (equalsNoCase(text, errorText(e))) {
            out = e;
            return true;
        }
    }
    return false;
}

} // namespace xl
