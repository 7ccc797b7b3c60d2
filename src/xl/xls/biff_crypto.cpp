#include "xl/xls/biff_crypto.h"

#include "xl/xls/biff_records.h"
#include "xl/core/bytes_p.h"
#include "xl/core/error.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace xl {

// ---------------------------------------------------------------- RC4

void Rc4::setKey(const uint8_t *key, size_t length)
{
    for (int i = 0; i < 256; ++i)
        m_s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + m_s[i] + key[static_cast<size_t>(i) % length]);
        std::swap(m_s[i], m_s[j]);
    }
    m_i = 0;
    m_j = 0;
}

void Rc4::apply(uint8_t *data, size_t length)
{
    uint8_t i = m_i, j = m_j;
    for (size_t k = 0; k < length; ++k) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + m_s[i]);
        std::swap(m_s[i], m_s[j]);
        data[k] ^= m_s[static_cast<uint8_t>(m_s[i] + m_s[j])];
    }
    m_i = i;
    m_j = j;
}

void Rc4::skip(size_t length)
{
    uint8_t buf[256];
    while (length > 0) {
        const size_t n = std::min(length, sizeof buf);
        std::memset(buf, 0, n);
        apply(buf, n);
        length -= n;
    }
}

namespace {

constexpr size_t kBlockSize = 1024;

// The record is named as the reader names records: in the Workbook stream, at its offset.
Place filePassPlace(size_t offset) { return {.part = "Workbook, FILEPASS", .offset = static_cast<int64_t>(offset)}; }

[[noreturn]] void damagedFilePass(size_t offset) { throw Error(Problem::FilePassDamaged, {}, filePassPlace(offset)); }

QByteArray utf16le(std::u16string_view s)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(s.size() * 2));
    for (char16_t c : s) {
        out.append(static_cast<char>(c & 0xFF));
        out.append(static_cast<char>(c >> 8));
    }
    return out;
}

QByteArray le32Bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(v >> (8 * i) & 0xFF);
    return b;
}

// Makes the RC4 key of a 1024-byte block.
using KeyForBlock = std::function<QByteArray(uint32_t block)>;

// Decrypts bytes at absolute stream offsets, keeping the key stream in step with the
// position: each block of 1024 bytes has its own key.
class BlockCipher {
public:
    explicit BlockCipher(KeyForBlock key) : m_key(std::move(key)) {}

    void decrypt(uint8_t *data, size_t length, size_t offset)
    {
        while (length > 0) {
            const uint32_t block = static_cast<uint32_t>(offset / kBlockSize);
            if (!m_started || block != m_block || offset < m_pos) {
                const QByteArray k = m_key(block);
                m_rc4.setKey(reinterpret_cast<const uint8_t *>(k.constData()), static_cast<size_t>(k.size()));
                m_block = block;
                m_pos = size_t{block} * kBlockSize;
                m_started = true;
            }
            m_rc4.skip(offset - m_pos);
            const size_t n = std::min(length, (size_t{block} + 1) * kBlockSize - offset);
            m_rc4.apply(data, n);
            data += n;
            offset += n;
            length -= n;
            m_pos = offset;
        }
    }

private:
    KeyForBlock m_key;
    Rc4 m_rc4;
    uint32_t m_block = 0;
    size_t m_pos = 0;
    bool m_started = false;
};

bool verify(const QByteArray &key0, const char *verifier, const char *verifierHash, size_t hashSize,
            QCryptographicHash::Algorithm algorithm)
{
    Rc4 rc4;
    rc4.setKey(reinterpret_cast<const uint8_t *>(key0.constData()), static_cast<size_t>(key0.size()));
    uint8_t buf[16 + 20];
    std::memcpy(buf, verifier, 16);
    std::memcpy(buf + 16, verifierHash, hashSize);
    rc4.apply(buf, 16 + hashSize);
    const QByteArray h = QCryptographicHash::hash(QByteArrayView(buf, 16), algorithm);
    return static_cast<size_t>(h.size()) >= hashSize && std::memcmp(h.constData(), buf + 16, hashSize) == 0;
}

} // namespace

bool decryptBiffStream(std::string &stream, size_t filepassOffset, std::u16string_view password)
{
    if (filepassOffset + 4 > stream.size())
        damagedFilePass(filepassOffset);
    const size_t bodyLen = le16(stream.data() + filepassOffset + 2);
    const size_t bodyStart = filepassOffset + 4;
    if (bodyStart + bodyLen > stream.size() || bodyLen < 2)
        damagedFilePass(filepassOffset);
    const std::string_view body(stream.data() + bodyStart, bodyLen);
    const uint16_t type = le16(body.data());
    if (type != biff::kEncryptionRc4)
        throw Error(Problem::EncryptionXor, {}, filePassPlace(filepassOffset));
    if (body.size() < 6)
        damagedFilePass(filepassOffset);
    const uint16_t major = le16(body.data() + 2);
    const uint16_t minor = le16(body.data() + 4);
    KeyForBlock keyFor;

    if (major == 1 && minor == 1) {
        // RC4: MD5 of the password, mixed sixteen times with the salt.
        if (body.size() < 6 + 48)
            damagedFilePass(filepassOffset);
        const char *salt = body.data() + 6;
        const QByteArray h0 = QCryptographicHash::hash(utf16le(password), QCryptographicHash::Md5).left(5);
        QByteArray mix;
        for (int i = 0; i < 16; ++i) {
            mix += h0;
            mix += QByteArray(salt, 16);
        }
        const QByteArray h1 = QCryptographicHash::hash(mix, QCryptographicHash::Md5).left(5);
        keyFor = [h1](uint32_t block) {
            return QCryptographicHash::hash(h1 + le32Bytes(block), QCryptographicHash::Md5);
        };
        if (!verify(keyFor(0), body.data() + 22, body.data() + 38, 16, QCryptographicHash::Md5))
            return false;
    } else if ((major == 2 || major == 3 || major == 4) && minor == 2) {
        // RC4 CryptoAPI: SHA-1 of salt and password; the header says the key length.
        if (body.size() < 6 + 8)
            damagedFilePass(filepassOffset);
        const uint32_t headerSize = le32(body.data() + 10);
        const size_t headerStart = 14;
        if (headerSize < 32 || headerSize > body.size() || headerStart + headerSize + 4 + 16 + 16 + 4 + 20 > body.size())
            damagedFilePass(filepassOffset);
        const char *hdr = body.data() + headerStart;
        uint32_t keyBits = le32(hdr + 16);
        if (keyBits == 0)
            keyBits = 40;
        if (keyBits < 40 || keyBits > 128 || keyBits % 8 != 0)
            damagedFilePass(filepassOffset);
        const char *ver = hdr + headerSize;
        const uint32_t saltSize = le32(ver);
        if (saltSize != 16)
            damagedFilePass(filepassOffset);
        const char *salt = ver + 4;
        const char *encVerifier = ver + 20;
        const uint32_t hashSize = le32(ver + 36);
        if (hashSize != 20)
            damagedFilePass(filepassOffset);
        const char *encHash = ver + 40;
        const QByteArray h0 = QCryptographicHash::hash(QByteArray(salt, 16) + utf16le(password), QCryptographicHash::Sha1);
        const int keyBytes = static_cast<int>(keyBits / 8);
        keyFor = [h0, keyBytes](uint32_t block) {
            QByteArray k = QCryptographicHash::hash(h0 + le32Bytes(block), QCryptographicHash::Sha1).left(keyBytes);
            if (keyBytes == 5)
                k.append(QByteArray(11, '\0')); // 40-bit keys are used padded to 128 bits
            return k;
        };
        if (!verify(keyFor(0), encVerifier, encHash, 20, QCryptographicHash::Sha1))
            return false;
    } else {
        throw Error(Problem::EncryptionVersion, std::to_string(major) + "." + std::to_string(minor),
                    filePassPlace(filepassOffset));
    }

    BlockCipher cipher(std::move(keyFor));
    auto *bytes = reinterpret_cast<uint8_t *>(stream.data());
    size_t pos = bodyStart + bodyLen;
    while (pos + 4 <= stream.size()) {
        const uint16_t id = le16(stream.data() + pos);
        const size_t len = le16(stream.data() + pos + 2);
        size_t start = pos + 4;
        size_t end = std::min(start + len, stream.size());
        if (id == biff::rec::Bof || id == biff::rec::FilePass || id == biff::rec::InterfaceHdr) {
            pos = end;
            continue;
        }
        if (id == biff::rec::BoundSheet)
            start = std::min(start + 4, end);
        if (end > start)
            cipher.decrypt(bytes + start, end - start, start);
        pos = end;
    }
    return true;
}

} // namespace xl
