#pragma once
// Code lists kept as comma text: items separated by commas and blanks, an item that
// holds a blank, comma or double quote written in double quotes (quotes doubled).

#include <QString>
#include <QStringList>

namespace model {

// "0101,0102 0103" -> three items; "" -> none; "a,,b" keeps the empty middle item.
QStringList parseCommaText(const QString &text);
// The inverse: items joined with commas, quoted where needed.
QString toCommaText(const QStringList &items);

} // namespace model
