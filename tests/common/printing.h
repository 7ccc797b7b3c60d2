#pragma once
// Readable failure messages for texts. Every test program includes this header in each of
// its sources (tests/CMakeLists.txt, tarselx_test_printing), so a QString that fails a
// comparison shows as the text it holds, never as its UTF-16 bytes.

#include <QString>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
