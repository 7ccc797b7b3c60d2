#pragma once
// XML files in the encodings the program meets: the application storage is written in
// UTF-8 and the profiles file in Windows-1251, and an existing file is read in the
// encoding its declaration names.

#include <QByteArray>
#include <QString>

namespace model {

// The encoding named by the XML declaration of `bytes` ("" when none is named).
QString declaredXmlEncoding(const QByteArray &bytes);
// The document as UTF-8, decoded by its byte-order mark or its declared encoding.
// Throws model::Error when the declared encoding is unknown.
QByteArray xmlToUtf8(const QByteArray &bytes);
// `utf8` (a whole document) in `encoding`; characters the encoding lacks become
// character references, so nothing is lost.
QByteArray xmlFromUtf8(const QByteArray &utf8, const QByteArray &encoding);

} // namespace model
