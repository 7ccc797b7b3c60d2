#pragma once
// The one exception type of the workbook engine. Messages are Bulgarian because they
// reach the user as findings ("Файлът е повреден: ..."); `what()` names the file when known.

#include <stdexcept>
#include <string>

namespace xl {

class Error : public std::runtime_error {
public:
    enum class Kind { Io, NotAWorkbook, Corrupt, Encrypted, Unsupported, Invalid };
    Error(Kind kind, const std::string &message) : std::runtime_error(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace xl
