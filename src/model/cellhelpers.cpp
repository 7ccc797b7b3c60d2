#include "model/cellhelpers.h"

#include "xl/core/error.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace model {

using xl::Money;
using xl::automation::Variant;
using xl::native::NativeValue;

namespace {

// A number as the report program's own conversion wrote it: up to 15 significant digits,
// the Bulgarian decimal comma, an exponent only for very large or very small values.
QString numberText(double d)
{
    if (d == 0)
        return QStringLiteral("0");
    QString s = QString::number(d, 'g', 15);
    const qsizetype e = s.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = s.left(e);
        int exponent = s.mid(e + 1).toInt();
        s = mantissa + u'E' + QString::number(exponent);
    }
    s.replace(u'.', u',');
    return s;
}

QString dateText(double serial)
{
    // serial 1 is 1900-01-01 with the 1900 leap-year quirk: count from 1899-12-30
    const auto days = static_cast<qint64>(std::floor(serial));
    const QDate date = QDate(1899, 12, 30).addDays(days);
    const double fraction = serial - std::floor(serial);
    QString s = date.toString(QStringLiteral("dd.MM.yyyy"));
    if (fraction > 0) {
        const int seconds = static_cast<int>(std::lround(fraction * 86400.0));
        s += u' ' + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("H:mm:ss"));
    }
    return s;
}

QString wholeValueHex(int32_t value)
{
    return QString::number(static_cast<uint32_t>(value), 16).toUpper().rightJustified(4, u'0');
}

QString safeSheetName(const QString &name)
{
    QString s = name;
    if (s.size() > 31) {
        qsizetype cut = 31;
        if (s[cut - 1].isHighSurrogate())
            --cut; // never leave half of a character
        s.truncate(cut);
    }
    for (QChar &c : s) {
        if (QStringView(u"/\\[]:*?").contains(c))
            c = u'_';
    }
    return s;
}

std::optional<Money> toMoney(double d) { return Money::fromDouble(d); }

} // namespace

QString excelErrorName(int32_t code)
{
    switch (code) {
    case 2000: return QStringLiteral("#NULL");
    case 2007: return QStringLiteral("#DIV/0");
    case 2015: return QStringLiteral("#VALUE");
    case 2023: return QStringLiteral("#REF");
    case 2029: return QStringLiteral("#NAME");
    case 2036: return QStringLiteral("#NUM");
    case 2042: return QStringLiteral("#N/A");
    }
    return {};
}

QString nativeErrorName(int32_t code)
{
    switch (code) {
    case 0: return QStringLiteral("#NULL");
    case 7: return QStringLiteral("#DIV/0");
    case 15: return QStringLiteral("#VALUE");
    case 23: return QStringLiteral("#REF");
    case 29: return QStringLiteral("#NAME");
    case 36: return QStringLiteral("#NUM");
    case 42: return QStringLiteral("#N/A");
    case -100: return QStringLiteral("NotSupported");
    case -101: return QStringLiteral("CircumRef");
    case -102: return QStringLiteral("Other");
    }
    return {};
}

// ---------------------------------------------------------------- automation family

bool IsExcelErrorValue(const Variant &v) { return v.isError(); }

QString ExcelErrorText(const Variant &v)
{
    if (!v.isError())
        return {};
    const QString name = excelErrorName(v.errorCode());
    return name.isEmpty() ? QStringLiteral("Code ") + wholeValueHex(v.errorValue()) : name;
}

QString ExcelCellText(const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Empty: return {};
    case Variant::Type::Error: return ExcelErrorText(v);
    case Variant::Type::Text: return v.text();
    case Variant::Type::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Variant::Type::Date: return dateText(v.toDouble());
    case Variant::Type::Currency:
        return QString::fromStdString(v.toMoney().toString()).replace(u'.', u',');
    case Variant::Type::Number: return numberText(v.toDouble());
    }
    return {};
}

Money ExcelCellInt64(const Variant &v, Money defaultValue)
{
    switch (v.type()) {
    case Variant::Type::Currency: return v.toMoney();
    case Variant::Type::Number: return toMoney(v.toDouble()).value_or(defaultValue);
    case Variant::Type::Bool: return v.toBool() ? Money::fromUnits(-1) : Money();
    default: return defaultValue;
    }
}

QString ExcelSafeSheetName(const QString &name) { return safeSheetName(name); }

int GetExcelMajorVersion(const xl::automation::ExcelApplication *app)
{
    if (!app)
        return 0;
    try {
        const QString version = app->Version();
        bool ok = false;
        const int major = version.section(u'.', 0, 0).toInt(&ok);
        return ok ? major : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

// ---------------------------------------------------------------- native family

bool IsNativeCellError(const xl::native::NativeRange &cell) { return cell.Value().isError(); }

QString NativeErrorText(const NativeValue &v)
{
    if (!v.isError())
        return {};
    const QString name = nativeErrorName(static_cast<int16_t>(v.errorCode() & 0xFFFF));
    return name.isEmpty() ? QStringLiteral("Code ") + wholeValueHex(v.errorCode()) : name;
}

QString NativeCellErrorText(const xl::native::NativeRange &cell) { return NativeErrorText(cell.Value()); }

QString NativeCellText(const xl::native::NativeRange &cell)
{
    const NativeValue v = cell.Value();
    switch (v.type()) {
    case NativeValue::Type::Empty:
    case NativeValue::Type::Null:
        return {};
    case NativeValue::Type::Error: return NativeErrorText(v);
    case NativeValue::Type::Text: return v.text();
    case NativeValue::Type::Bool: return v.number() != 0 ? QStringLiteral("True") : QStringLiteral("False");
    case NativeValue::Type::Date: return dateText(v.number());
    case NativeValue::Type::Number: return numberText(v.number());
    }
    return {};
}

Money NativeCellInt64(const xl::native::NativeRange &cell, Money defaultValue)
{
    const NativeValue v = cell.Value();
    if (!v.isNumeric())
        return defaultValue;
    return toMoney(v.number()).value_or(defaultValue);
}

QString NativeSafeSheetName(const QString &name) { return safeSheetName(name); }

QString NativeCellAddress(const xl::native::NativeRange &cell)
{
    return ColumnLetters(cell.Column()) + QString::number(cell.Row());
}

// ---------------------------------------------------------------- columns

QString ColumnLetters(int64_t column)
{
    return NumberToDigits(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), column);
}

QString NumberToDigits(const QString &alphabet, int64_t number)
{
    const int64_t base = alphabet.size();
    QString out;
    if (base == 0)
        return out;
    while (number > 0) {
        const int64_t digit = (number - 1) % base;
        out.prepend(alphabet[static_cast<qsizetype>(digit)]);
        number = (number - 1) / base;
    }
    return out;
}

} // namespace model
