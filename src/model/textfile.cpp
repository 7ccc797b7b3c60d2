#include "model/textfile.h"

#include "xl/facade/io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QtCore5Compat/QTextCodec>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace model {

namespace {

QTextCodec &windows1251()
{
    static QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    if (!codec)
        throw Error(Fault::EncodingMissing, {QStringLiteral("Windows-1251")});
    return *codec;
}

QByteArray encodeUtf16(const QString &text, bool littleEndian)
{
    QByteArray out;
    out.reserve(2 + text.size() * 2);
    const auto put = [&](char16_t u) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        if (littleEndian) {
            out.append(lo);
            out.append(hi);
        } else {
            out.append(hi);
            out.append(lo);
        }
    };
    put(0xFEFF);
    for (QChar c : text)
        put(c.unicode());
    return out;
}

QString decodeUtf16(const QByteArray &bytes, qsizetype from, bool littleEndian)
{
    QString out;
    out.reserve((bytes.size() - from) / 2);
    for (qsizetype i = from; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        out.append(QChar(static_cast<char16_t>(littleEndian ? (a | b << 8) : (b | a << 8))));
    }
    return out;
}

// Calls `line(text, eol)` for every line of `text`; `eol` is the line break that ends it
// (empty for a last line without one).
template <typename LineFn>
void forEachLine(const QString &text, LineFn line)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        const bool crlf = c == u'\r' && i + 1 < n && text[i + 1] == u'\n';
        line(text.mid(start, i - start), QStringView(text).mid(i, crlf ? 2 : 1));
        if (crlf)
            ++i;
        start = i + 1;
    }
    if (start < n)
        line(text.mid(start), QStringView());
}

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

} // namespace

bool isAbsent(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Why a file could not be opened, in Bulgarian: Qt says it in the system's words (or its
// own, for a folder), the user is told what they mean; those words follow for whoever
// looks further.
QString openFailureReason(const QString &path, int code)
{
    // the system tells a link that leads nowhere as a missing file
    if (code == ENOENT && QFileInfo(path).isSymLink())
        return errorText(Fault::ReasonDanglingLink);
    return systemReasonText(code);
}

QString characterNotEncodable(const QString &text, TextEncoding encoding)
{
    if (encoding != TextEncoding::Windows1251)
        return {};
    QTextCodec &codec = windows1251();
    // The whole text at once: only one that does not come back whole is searched, so a
    // long list costs two passes, not a conversion per character.
    if (codec.toUnicode(codec.fromUnicode(text)) == text)
        return {};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if (!codec.canEncode(character))
            return character;
        i += length - 1;
    }
    return {};
}

void checkEncodable(const QString &text, TextEncoding encoding, const QString &path)
{
    if (const QString character = characterNotEncodable(text, encoding); !character.isEmpty())
        throw Error(Fault::FileCharacterNotInCodePage, {character}, {.file = path});
}

TextEncoding encodingHolding(const QStringList &lines)
{
    // All lines in one round trip; a line break keeps two lines' halves from pairing up.
    return characterNotEncodable(lines.join(u'\n')).isEmpty() ? TextEncoding::Windows1251 : TextEncoding::Utf8Bom;
}

QString fromWindows1251(const QByteArray &bytes)
{
    return windows1251().toUnicode(bytes);
}

QByteArray toWindows1251(const QString &text)
{
    return windows1251().fromUnicode(text);
}

DecodedText decodeText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3), TextEncoding::Utf8Bom};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeUtf16(bytes, 2, true), TextEncoding::Utf16LE};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeUtf16(bytes, 2, false), TextEncoding::Utf16BE};
    return {fromWindows1251(bytes), TextEncoding::Windows1251};
}

QByteArray encodeText(const QString &text, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE:
        return encodeUtf16(text, true);
    case TextEncoding::Utf16BE:
        return encodeUtf16(text, false);
    case TextEncoding::Windows1251:
        break;
    }
    return toWindows1251(text);
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    forEachLine(text, [&](QString line, QStringView) { lines.append(std::move(line)); });
    return lines;
}

std::vector<TextLine> splitLinesWithEnds(const QString &text)
{
    std::vector<TextLine> lines;
    forEachLine(text, [&](QString line, QStringView eol) { lines.push_back({std::move(line), eol.toString()}); });
    return lines;
}

void openForReading(QFile &file)
{
    const QString path = file.fileName();
    const xl::RegularFileOpening opened = xl::openRegularFile(path.toStdString());
    using Refusal = xl::RegularFileOpening::Refusal;
    if (opened.refusal == Refusal::NotRegular)
        throw Error(Fault::NotRegularFile, {}, {.file = path});
    if (opened.refusal != Refusal::None) {
        const int code = opened.refusal == Refusal::Folder ? EISDIR : opened.systemCode;
        throw Error(Fault::FileNotOpened, {openFailureReason(path, code)}, {.file = path});
    }
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        throw Error(Fault::FileNotOpened, {systemReasonText(file.errorString())}, {.file = path});
    }
}

QByteArray readFileBytes(const QString &path, qint64 maxBytes)
{
    QFile file(path);
    openForReading(file);
    if (maxBytes >= 0 && file.size() > maxBytes)
        throw Error(Fault::FileTooLarge, {mebibytes(file.size()), mebibytes(maxBytes)}, {.file = path});
    return loadingFile(path, [&] { return file.readAll(); });
}

DecodedText decodeTextFile(const QByteArray &bytes, const QString &path)
{
    DecodedText decoded = decodeText(bytes);
    if (decoded.encoding == TextEncoding::Windows1251 && bytes.contains('\0'))
        throw Error(Fault::FileNotWindows1251Text, {}, {.file = path});
    return decoded;
}

TextLines readTextLines(const QString &path, const FileLimits &limits)
{
    return loadingFile(path, [&] {
        DecodedText decoded = decodeTextFile(readFileBytes(path, limits.maxBytes), path);
        TextLines text{splitLines(decoded.text), decoded.encoding};
        checkLineLengths(text.lines, limits.maxLineLength, path);
        return text;
    });
}

void checkLineLength(const QString &line, qsizetype index, qsizetype maxLineLength, const QString &file)
{
    if (maxLineLength >= 0 && line.size() > maxLineLength)
        throw Error(Fault::FileLineTooLong, {QString::number(line.size()), QString::number(maxLineLength)},
                    {.file = file, .line = int(index + 1)});
}

void checkLineLengths(const QStringList &lines, qsizetype maxLineLength, const QString &file)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        checkLineLength(lines[i], i, maxLineLength, file);
}

namespace {

Error saveFailure(const QString &path, int code)
{
    const ErrorPlace place{.file = QDir::toNativeSeparators(path)};
    if (code == ENOSPC || code == EDQUOT)
        return Error(Fault::FileNotWrittenDiskFull, {}, place);
    return Error(Fault::FileNotWrittenBecause, {systemReasonText(code)}, place);
}

} // namespace

WholeFile::WholeFile(const QString &path) : m_path(path), m_save(QFile::encodeName(path).toStdString()) {}

std::optional<Error> WholeFile::openWhole()
{
    if (const int code = m_save.open())
        return saveFailure(m_path, code);
    QIODevice::open(QIODevice::WriteOnly);
    return std::nullopt;
}

std::optional<Error> WholeFile::commitWhole()
{
    if (m_failure)
        return m_failure;
    QIODevice::close();
    if (const int code = m_save.commit())
        return saveFailure(m_path, code);
    return std::nullopt;
}

qint64 WholeFile::writeData(const char *data, qint64 size)
{
    if (m_failure)
        return -1;
    if (const int code = m_save.write(data, size_t(size))) {
        m_failure = saveFailure(m_path, code);
        setErrorString(m_failure->message());
        return -1;
    }
    return size;
}

bool saveFileWhole(const QString &path, QByteArrayView bytes)
{
    return !saveWhole(path, bytes);
}

std::optional<Error> saveWhole(const QString &path, QByteArrayView bytes)
{
    WholeFile file(path);
    if (std::optional<Error> failure = file.openWhole())
        return failure;
    if (file.write(bytes.data(), bytes.size()) != bytes.size())
        return file.failure();
    return file.commitWhole();
}

bool copyFileWhole(const QString &from, const QString &to)
{
    QFile source(from);
    try {
        openForReading(source);
    } catch (const Error &) {
        return false;
    }
    WholeFile target(to);
    if (target.openWhole())
        return false;
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(chunk.data(), chunk.size());
        if (n == 0)
            break;
        if (n < 0 || target.write(chunk.constData(), n) != n)
            return false;
    }
    return !target.commitWhole();
}

Error writeFailure(const QFileDevice &file)
{
    const ErrorPlace place{.file = QDir::toNativeSeparators(file.fileName())};
    // Qt names a full disk (ENOSPC) a resource error only when nothing of a block could be
    // written; a block cut short by the disk leaves an unnamed write error ("Unknown
    // error"), so the disk itself is asked too.
    const QStorageInfo disk(QFileInfo(file.fileName()).absolutePath());
    if (file.error() == QFileDevice::ResourceError || (disk.isValid() && disk.bytesAvailable() == 0))
        return Error(Fault::FileNotWrittenDiskFull, {}, place);
    // Qt says in words of its own (not the system's) that the name is a folder's.
    const QString reason =
        QFileInfo(file.fileName()).isDir() ? systemReasonText(EISDIR) : systemReasonText(file.errorString());
    return Error(Fault::FileNotWrittenBecause, {reason}, place);
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    if (std::optional<Error> failure = saveWhole(path, bytes))
        throw *failure;
}

void writeTextLines(const QString &path, const QStringList &lines, TextEncoding encoding)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    checkEncodable(text, encoding, path);
    writeFileBytes(path, encodeText(text, encoding));
}

} // namespace model
