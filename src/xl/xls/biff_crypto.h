#pragma once
// Decryption of encrypted .xls workbook streams (a FILEPASS record after the first BOF):
// RC4 (the "standard" scheme, version 1.1) and RC4 CryptoAPI (versions 2.2, 3.2, 4.2).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

class Rc4 {
public:
    void setKey(const uint8_t *key, size_t length);
    void apply(uint8_t *data, size_t length);
    void skip(size_t length);

private:
    uint8_t m_s[256] = {};
    uint8_t m_i = 0;
    uint8_t m_j = 0;
};

// Decrypts, in place, every record of `stream` after the FILEPASS record whose 4-byte
// header starts at `filepassOffset`. Record headers stay as they are; so do the bodies
// of BOF, FILEPASS and INTERFACEHDR and the stream position at the start of each
// BOUNDSHEET. Returns false (leaving the stream untouched) when `password` does not
// open the workbook. Throws xl::Error (Encrypted) for a scheme it cannot decrypt and
// (Corrupt) for a damaged FILEPASS record.
bool decryptBiffStream(std::string &stream, size_t filepassOffset, std::u16string_view password);

} // namespace xl
