#pragma once
// Text files shared with the Windows copies of the program: Windows-1251 unless the
// file starts with a Unicode byte-order mark, lines written with CR LF.

#include "model/error.h"
#include "xl/core/atomic_save.h"

#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <new>
#include <optional>
#include <vector>

namespace model {

enum class TextEncoding { Windows1251, Utf8Bom, Utf16LE, Utf16BE };

struct DecodedText {
    QString text;
    TextEncoding encoding = TextEncoding::Windows1251;
};

// Decodes by the byte-order mark (dropped from the text), else as Windows-1251.
DecodedText decodeText(const QByteArray &bytes);
// Encodes with the encoding's byte-order mark (none for Windows-1251; characters
// that Windows-1251 lacks become '?').
QByteArray encodeText(const QString &text, TextEncoding encoding);

// The first character of `text` that `encoding` cannot hold (Windows-1251 lacks "ѝ", "é",
// "ü"), whole even where it takes two UTF-16 units; "" when it holds every one. Such a
// character would be written as "?": a text bound for such a file either reads back as
// typed or is refused naming it.
QString characterNotEncodable(const QString &text, TextEncoding encoding = TextEncoding::Windows1251);
// Throws Error naming `path` and the character when `text` holds one `encoding` cannot.
void checkEncodable(const QString &text, TextEncoding encoding, const QString &path);
// For a file the program builds for itself from what it read (a template's account names,
// sheet names): Windows-1251 as every copy writes it, or UTF-8 with its byte-order mark
// when a line holds a character Windows-1251 lacks, so that the file reads back as built.
TextEncoding encodingHolding(const QStringList &lines);

QString fromWindows1251(const QByteArray &bytes);
QByteArray toWindows1251(const QString &text);

// Splits at CR LF, LF or CR; a final line break does not start another line.
QStringList splitLines(const QString &text);

struct TextLine {
    QString text;
    QString eol; // "\r\n", "\n", "\r" or "" for a last line without one
};
// Splits as splitLines does, keeping each line's own line break.
std::vector<TextLine> splitLinesWithEnds(const QString &text);

struct TextLines {
    QStringList lines;
    TextEncoding encoding = TextEncoding::Windows1251;
};

// The most a file that comes from outside (a period's settings, from an archive or
// another hand) may hold: far above any real one, so that a file past it is refused
// before it is read, naming the file (and the line), instead of taking all the memory.
struct FileLimits {
    qint64 maxBytes = -1;         // -1: any size
    qsizetype maxLineLength = -1; // characters; -1: any length
};

// True only when nothing at all stands under `path`, not even a link that leads nowhere:
// the one case in which a file the rules allow to be missing counts as missing. A file
// that is there and cannot be read (a pipe, a folder, a link to nothing or in a circle)
// is an error that names it.
bool isAbsent(const QString &path);
// Why `path` could not be opened, the system's `code` said in the catalogue's words.
QString openFailureReason(const QString &path, int code);
// Opens `file` (its name set) for reading as the workbook engine opens a report: without
// waiting on a named pipe, and only when it is a regular file. Throws Error naming the
// file: Fault::NotRegularFile, or Fault::FileNotOpened with the reason.
void openForReading(QFile &file);
// Throws Error when the file cannot be read or is larger than `maxBytes` (-1: any size);
// an allocation failure while it is read is the catalogue's error naming the file too.
QByteArray readFileBytes(const QString &path, qint64 maxBytes = -1);
// The text of the file `path`, whose bytes are `bytes`, decoded as decodeText does. A text
// without a byte-order mark that holds a NUL byte is no Windows-1251 text (most often
// UTF-16 written without its mark): read as one it would give nothing usable and the
// defaults would be taken silently, so it is refused naming the file.
DecodedText decodeTextFile(const QByteArray &bytes, const QString &path);
TextLines readTextLines(const QString &path, const FileLimits &limits = {});
// Throws Error naming `file` and the line (`index`, 0-based) when `line` is longer than
// `maxLineLength` (-1: any length); checkLineLengths, for the first such line of `lines`.
void checkLineLength(const QString &line, qsizetype index, qsizetype maxLineLength, const QString &file);
void checkLineLengths(const QStringList &lines, qsizetype maxLineLength, const QString &file);

// Runs `load`, which reads `file`: an allocation failure inside it (a file that asks for
// more memory than there is) becomes the catalogue's error naming the file.
template <typename Load>
auto loadingFile(const QString &file, Load load) -> decltype(load())
{
    try {
        return load();
    } catch (const std::bad_alloc &) {
        throw Error(Fault::FileOutOfMemory, {}, {.file = file});
    }
}
// Every line followed by CR LF; replaces the file atomically. Throws Error, also when
// a character cannot be written in `encoding` (checkEncodable).
void writeTextLines(const QString &path, const QStringList &lines, TextEncoding encoding);
void writeFileBytes(const QString &path, const QByteArray &bytes);
// A file written whole or not at all (see xl::AtomicSave) as a device a stream writes to:
// opened with openWhole, put in place with commitWhole; dropped uncommitted, it leaves the
// old file as it was.
class WholeFile final : public QIODevice {
public:
    explicit WholeFile(const QString &path);
    std::optional<Error> openWhole();
    std::optional<Error> commitWhole();
    // Why a write failed (a full disk is said as such).
    const std::optional<Error> &failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    QString m_path;
    xl::AtomicSave m_save;
    std::optional<Error> m_failure;
};
// Puts `bytes` in place of the file only once all of them are on disk; why not, with the
// old file as it was, when they could not be written whole (a full disk).
std::optional<Error> saveWhole(const QString &path, QByteArrayView bytes);
// Puts `bytes` in place of the file only once all of them are on disk; false, with the
// old file as it was, when they could not be written whole (a full disk).
bool saveFileWhole(const QString &path, QByteArrayView bytes);
// Copies `from` to `to`, reading `from` as openForReading does (a named pipe or a device
// where the file should be is refused, neither waited on nor read without end) and putting
// the copy in place of an old `to` only once all of it is on disk. False, with an old `to`
// as it was, when the copy could not be made whole.
[[nodiscard]] bool copyFileWhole(const QString &from, const QString &to);
// Why writing `file` failed, read before the failure is cleared (cancelWriting): a full
// disk is said as such, any other reason in the system's words.
Error writeFailure(const QFileDevice &file);

} // namespace model
