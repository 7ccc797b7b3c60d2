#pragma once
// Turning raw cell values into amounts, texts and error names, and names and numbers
// into valid sheet names and column letters, the same way for every reader and writer.
// Two families: values read through the automation model (`Excel...`) and cells of the
// native workbook library (`Native...`). They differ in what counts as numeric: for the
// automation family a Boolean is a number (True is -1) and a date is not; for the native
// family a date is a number and a Boolean is not.

#include "xl/facade/automation.h"
#include "xl/core/money.h"
#include "xl/facade/native.h"

#include <QString>

#include <cstdint>

namespace model {

// ---- automation family
bool IsExcelErrorValue(const xl::automation::Variant &v);
// "#DIV/0" and the like (no trailing "!" or "?"), "Code 800A07D1" for an unknown code,
// "" for a value that is no error.
QString ExcelErrorText(const xl::automation::Variant &v);
// The error name for an error value, otherwise the value as text ("" for empty).
QString ExcelCellText(const xl::automation::Variant &v);
// The value as an amount with four decimals; `defaultValue` for errors and non-numbers.
xl::Money ExcelCellInt64(const xl::automation::Variant &v, xl::Money defaultValue);
// The first 31 characters with / \ [ ] : * ? replaced by "_".
QString ExcelSafeSheetName(const QString &name);
// The major version of an application object ("16.0" -> 16); 0 for none or on failure.
int GetExcelMajorVersion(const xl::automation::ExcelApplication *app);

// ---- native family
bool IsNativeCellError(const xl::native::NativeRange &cell);
QString NativeCellErrorText(const xl::native::NativeRange &cell);
// The native library's text of an error value ("#REF", "CircumRef"); empty for no error.
QString NativeErrorText(const xl::native::NativeValue &v);
QString NativeCellText(const xl::native::NativeRange &cell);
xl::Money NativeCellInt64(const xl::native::NativeRange &cell, xl::Money defaultValue);
QString NativeSafeSheetName(const QString &name);
// "O14": column letters and row number, without dollar signs.
QString NativeCellAddress(const xl::native::NativeRange &cell);

// ---- columns
// 1 -> A, 27 -> AA, 16384 -> XFD.
QString ColumnLetters(int64_t column);
// `number` in bijective base N (N = length of `alphabet`), its characters the digits 1..N.
QString NumberToDigits(const QString &alphabet, int64_t number);

// Error names of the two families by code ("" when the code has none).
QString excelErrorName(int32_t code);
QString nativeErrorName(int32_t code);

} // namespace model
