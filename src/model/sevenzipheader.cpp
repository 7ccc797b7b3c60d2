#include "model/sevenzipheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>

#include <lzma.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

namespace model {

namespace {

// The tags of the header's parts.
enum Tag : quint8 {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEncodedHeader = 0x17,
};

constexpr qint64 kStartHeaderSize = 32;
// Writers pack the list once; a list packed inside a packed list is read a few levels deep.
constexpr int kMaxPackings = 4;

// The list is not one this reader can vouch for: the library is left to judge it.
struct NotUnderstood {};
// The list takes more bytes than the bound.
struct ListTooLong {};

quint64 saturatingAdd(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max() : a + b;
}

// Reads the header's values from its bytes, never past them.
class Bytes {
public:
    explicit Bytes(QByteArrayView data) : m_data(data) {}

    quint64 left() const { return quint64(m_data.size() - m_at); }
    QByteArrayView take(quint64 count)
    {
        if (count > left())
            throw NotUnderstood();
        const QByteArrayView part = m_data.sliced(m_at, qsizetype(count));
        m_at += qsizetype(count);
        return part;
    }
    void skip(quint64 count) { take(count); }
    quint8 byte() { return quint8(take(1).front()); }
    void expect(Tag tag)
    {
        if (byte() != tag)
            throw NotUnderstood();
    }
    quint64 fixed(int bytes)
    {
        const QByteArrayView part = take(quint64(bytes));
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= quint64(quint8(part[i])) << (8 * i);
        return value;
    }
    // The format's number: the high bits of the first byte that are set say how many bytes
    // follow (little-endian); the bits below the first clear one are the top of the value.
    quint64 number()
    {
        const quint8 first = byte();
        quint64 value = 0;
        quint8 mask = 0x80;
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if (!(first & mask))
                return value | (quint64(first & (mask - 1)) << (8 * i));
            value |= quint64(byte()) << (8 * i);
        }
        return value;
    }
    // A count of things each of which takes at least a byte of the list.
    quint64 count()
    {
        const quint64 value = number();
        if (value > left())
            throw NotUnderstood();
        return value;
    }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// The checksums of `count` streams; `use(index, crc)` gets each one stated.
template<class Use>
void readDigests(Bytes &in, quint64 count, Use use)
{
    const bool all = in.byte() != 0;
    QByteArrayView stated;
    if (!all) {
        if (count > in.left() * 8)
            throw NotUnderstood();
        stated = in.take((count + 7) / 8);
    }
    for (quint64 i = 0; i < count; ++i) {
        if (all || (quint8(stated[qsizetype(i / 8)]) >> (7 - i % 8)) & 1)
            use(i, quint32(in.fixed(4)));
    }
}

struct Coder {
    QByteArrayView method;
    QByteArrayView properties;
};

// What the list says of its streams. Only the first folder is kept whole (a packed list has
// one); of the others what is needed to read past them.
struct Streams {
    quint64 packPosition = 0;
    quint64 packStreams = 0;
    std::optional<quint64> firstPackSize;
    std::vector<quint8> folderOutputs; // each folder's number of unpacked streams of its coders
    std::vector<bool> folderCrcStated;
    std::vector<Coder> firstCoders;
    std::vector<quint64> firstUnpackSizes;
    std::optional<quint32> firstCrc;
};

void readPackInfo(Bytes &in, Streams &streams)
{
    streams.packPosition = in.number();
    streams.packStreams = in.number();
    for (quint8 tag = in.byte(); tag != kEnd; tag = in.byte()) {
        if (tag == kSize) {
            for (quint64 i = 0; i < streams.packStreams; ++i) {
                const quint64 size = in.number();
                if (i == 0)
                    streams.firstPackSize = size;
            }
        } else if (tag == kCrc) {
            readDigests(in, streams.packStreams, [](quint64, quint32) {});
        } else {
            throw NotUnderstood();
        }
    }
}

// One folder: its coders, how their streams are bound, and which streams are packed.
// Returns the number of unpacked streams of its coders.
quint8 readFolder(Bytes &in, std::vector<Coder> *coders)
{
    const quint64 coderCount = in.number();
    if (coderCount == 0 || coderCount > 32)
        throw NotUnderstood();
    quint64 inputs = 0;
    quint64 outputs = 0;
    for (quint64 i = 0; i < coderCount; ++i) {
        const quint8 flags = in.byte();
        if (flags & 0x80) // alternative methods: no writer has made them for a long time
            throw NotUnderstood();
        Coder coder{.method = in.take(flags & 0x0F), .properties = {}};
        quint64 coderInputs = 1;
        quint64 coderOutputs = 1;
        if (flags & 0x10) {
            coderInputs = in.number();
            coderOutputs = in.number();
            if (coderInputs > 32 || coderOutputs > 32)
                throw NotUnderstood();
        }
        if (flags & 0x20)
            coder.properties = in.take(in.number());
        inputs += coderInputs;
        outputs += coderOutputs;
        if (coders)
            coders->push_back(coder);
    }
    if (outputs == 0 || outputs > 255 || inputs < outputs - 1)
        throw NotUnderstood();
    const quint64 bindPairs = outputs - 1;
    for (quint64 i = 0; i < bindPairs * 2; ++i)
        in.number(); // which output feeds which input
    const quint64 packed = inputs - bindPairs;
    if (packed > 1) {
        for (quint64 i = 0; i < packed; ++i)
            in.number();
    }
    return quint8(outputs);
}

void readUnpackInfo(Bytes &in, Streams &streams)
{
    in.expect(kFolder);
    const quint64 folders = in.count();
    if (in.byte() != 0) // folders kept in another stream: no writer does that
        throw NotUnderstood();
    for (quint64 f = 0; f < folders; ++f) {
        streams.folderOutputs.push_back(readFolder(in, f == 0 ? &streams.firstCoders : nullptr));
        streams.folderCrcStated.push_back(false);
    }
    in.expect(kCodersUnpackSize);
    for (quint64 f = 0; f < folders; ++f) {
        for (quint8 o = 0; o < streams.folderOutputs[f]; ++o) {
            const quint64 size = in.number();
            if (f == 0)
                streams.firstUnpackSizes.push_back(size);
        }
    }
    quint8 tag = in.byte();
    if (tag == kCrc) {
        readDigests(in, folders, [&](quint64 f, quint32 crc) {
            streams.folderCrcStated[f] = true;
            if (f == 0)
                streams.firstCrc = crc;
        });
        tag = in.byte();
    }
    if (tag != kEnd)
        throw NotUnderstood();
}

// How the unpacked streams of the folders divide into files: read past.
void readSubStreamsInfo(Bytes &in, const Streams &streams)
{
    const quint64 folders = streams.folderOutputs.size();
    quint64 statedSizes = 0;   // the last file of a folder takes what is left: its size is not written
    quint64 unknownCrcs = 0;   // a folder of one file whose checksum is stated already needs none
    quint8 tag = in.byte();
    if (tag == kNumUnpackStream) {
        for (quint64 f = 0; f < folders; ++f) {
            const quint64 files = in.number();
            statedSizes = saturatingAdd(statedSizes, files > 0 ? files - 1 : 0);
            unknownCrcs = saturatingAdd(unknownCrcs, files == 1 && streams.folderCrcStated[f] ? 0 : files);
        }
        tag = in.byte();
    } else {
        unknownCrcs = quint64(std::count(streams.folderCrcStated.begin(), streams.folderCrcStated.end(), false));
    }
    if (tag == kSize) {
        for (quint64 i = 0; i < statedSizes; ++i)
            in.number();
        tag = in.byte();
    }
    if (tag == kCrc) {
        readDigests(in, unknownCrcs, [](quint64, quint32) {});
        tag = in.byte();
    }
    if (tag != kEnd)
        throw NotUnderstood();
}

Streams readStreamsInfo(Bytes &in)
{
    Streams streams;
    quint8 tag = in.byte();
    if (tag == kPackInfo) {
        readPackInfo(in, streams);
        tag = in.byte();
    }
    if (tag == kUnpackInfo) {
        readUnpackInfo(in, streams);
        tag = in.byte();
    }
    if (tag == kSubStreamsInfo) {
        readSubStreamsInfo(in, streams);
        tag = in.byte();
    }
    if (tag != kEnd)
        throw NotUnderstood();
    return streams;
}

// The number of entries of a plain list, read past its tag.
quint64 entriesOfPlainList(Bytes &in)
{
    quint8 tag = in.byte();
    if (tag == kArchiveProperties) {
        for (quint8 property = in.byte(); property != 0; property = in.byte())
            in.skip(in.number());
        tag = in.byte();
    }
    if (tag == kAdditionalStreamsInfo) {
        readStreamsInfo(in);
        tag = in.byte();
    }
    if (tag == kMainStreamsInfo) {
        readStreamsInfo(in);
        tag = in.byte();
    }
    if (tag == kFilesInfo)
        return in.number();
    if (tag == kEnd)
        return 0;
    throw NotUnderstood();
}

QByteArray readAt(QFileDevice &file, quint64 offset, quint64 size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.handle(), bytes.data() + done, size_t(bytes.size() - done),
                                    off_t(offset + quint64(done)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw NotUnderstood();
        done += got;
    }
    return bytes;
}

quint32 crcOf(QByteArrayView bytes)
{
    return lzma_crc32(reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size()), 0);
}

// Unpacks what the LZMA or LZMA2 coder `filter` packed into `size` bytes.
QByteArray unpackLzma(lzma_vli filter, const Coder &coder, QByteArrayView packed, quint64 size)
{
    lzma_filter filters[2] = {{filter, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t *>(coder.properties.data()),
                               size_t(coder.properties.size()))
        != LZMA_OK)
        throw NotUnderstood();
    auto *options = static_cast<lzma_options_lzma *>(filters[0].options);
    // The dictionary is allocated whole; one larger than what it unpacks to is never used,
    // and a stated 4 GB is not taken.
    options->dict_size = std::min<quint64>(options->dict_size, std::max<quint64>(size, LZMA_DICT_SIZE_MIN));
    lzma_stream stream = LZMA_STREAM_INIT;
    const lzma_ret made = lzma_raw_decoder(&stream, filters);
    std::free(options);
    if (made != LZMA_OK)
        throw NotUnderstood();
    QByteArray unpacked(qsizetype(size), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<const uint8_t *>(packed.data());
    stream.avail_in = size_t(packed.size());
    stream.next_out = reinterpret_cast<uint8_t *>(unpacked.data());
    stream.avail_out = size_t(size);
    // The writer may end the data without a mark: it ends when the list is whole.
    const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    const bool whole = stream.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&stream);
    if (!whole)
        throw NotUnderstood();
    return unpacked;
}

// The list a packed list unpacks to, read past the tag of the packed one.
QByteArray unpackList(QFileDevice &file, quint64 fileSize, Bytes &in, qint64 maxListBytes)
{
    const Streams streams = readStreamsInfo(in);
    if (streams.packStreams != 1 || !streams.firstPackSize || streams.folderOutputs.size() != 1
        || streams.firstCoders.size() != 1 || streams.firstUnpackSizes.size() != 1)
        throw NotUnderstood();
    const quint64 packedSize = *streams.firstPackSize;
    const quint64 size = streams.firstUnpackSizes.front();
    if (packedSize > quint64(maxListBytes) || size > quint64(maxListBytes))
        throw ListTooLong();
    if (streams.packPosition > fileSize - kStartHeaderSize || packedSize > fileSize - kStartHeaderSize - streams.packPosition)
        throw NotUnderstood();
    const QByteArray packed = readAt(file, kStartHeaderSize + streams.packPosition, packedSize);
    const Coder &coder = streams.firstCoders.front();
    QByteArray list;
    if (coder.method == QByteArrayView("\x00", 1) && packedSize == size)
        list = packed;
    else if (coder.method == QByteArrayView("\x03\x01\x01", 3))
        list = unpackLzma(LZMA_FILTER_LZMA1, coder, packed, size);
    else if (coder.method == QByteArrayView("\x21", 1))
        list = unpackLzma(LZMA_FILTER_LZMA2, coder, packed, size);
    else // another method, or a password
        throw NotUnderstood();
    if (streams.firstCrc && crcOf(list) != *streams.firstCrc)
        throw NotUnderstood();
    return list;
}

} // namespace

ArchiveListing readArchiveListing(QFileDevice &file, qint64 maxListBytes)
{
    try {
        struct stat st {};
        if (::fstat(file.handle(), &st) != 0 || st.st_size < kStartHeaderSize)
            return {.kind = ArchiveListing::NotSevenZip};
        const quint64 fileSize = quint64(st.st_size);
        const QByteArray start = readAt(file, 0, kStartHeaderSize);
        if (!start.startsWith(QByteArrayView("7z\xBC\xAF\x27\x1C", 6)))
            return {.kind = ArchiveListing::NotSevenZip};
        Bytes startHeader(start);
        startHeader.skip(6);
        if (startHeader.byte() != 0) // a major version this reader does not know
            throw NotUnderstood();
        startHeader.skip(1);
        if (startHeader.fixed(4) != crcOf(QByteArrayView(start).sliced(12)))
            throw NotUnderstood();
        const quint64 offset = startHeader.fixed(8);
        const quint64 size = startHeader.fixed(8);
        const quint64 crc = startHeader.fixed(4);
        if (size == 0) // an empty archive
            return {.kind = ArchiveListing::Counted, .entries = 0};
        if (size > quint64(maxListBytes))
            throw ListTooLong();
        if (offset > fileSize - kStartHeaderSize || size > fileSize - kStartHeaderSize - offset)
            throw NotUnderstood();
        QByteArray list = readAt(file, kStartHeaderSize + offset, size);
        if (crcOf(list) != crc)
            throw NotUnderstood();
        for (int packing = 0; packing <= kMaxPackings; ++packing) {
            Bytes in(list);
            const quint8 tag = in.byte();
            if (tag == kHeader)
                return {.kind = ArchiveListing::Counted, .entries = entriesOfPlainList(in)};
            if (tag != kEncodedHeader)
                throw NotUnderstood();
            list = unpackList(file, fileSize, in, maxListBytes);
        }
        throw NotUnderstood();
    } catch (const NotUnderstood &) {
        return {.kind = ArchiveListing::Unreadable};
    } catch (const ListTooLong &) {
        return {.kind = ArchiveListing::TooLong};
    }
}

} // namespace model
