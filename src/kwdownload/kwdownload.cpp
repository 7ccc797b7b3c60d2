#include "kwdownload/kwdownload.h"

#include "xl/core/atomic_save.h"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

namespace {

std::string utf16ToUtf8(const uint16_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (size_t i = 0; text[i]; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Malformed sequences become U+FFFD, so a wrongly labelled text still arrives whole.
std::u16string utf8ToUtf16(const std::string &in)
{
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char b = in[i];
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < in.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char n = in[i + k];
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\xFFFD';
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The value after `key=` in `text` (quotes dropped), "" when absent.
std::string parameter(const std::string &text, const std::string &key)
{
    const std::string low = lower(text);
    size_t at = low.find(key);
    if (at == std::string::npos)
        return {};
    at += key.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '='))
        ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\''))
        ++at;
    size_t end = at;
    while (end < text.size() && (std::isalnum((unsigned char)text[end]) || text[end] == '-' || text[end] == '_'))
        ++end;
    return text.substr(at, end - at);
}

std::string convertToUtf8(const std::string &bytes, const std::string &charset)
{
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == (iconv_t)-1)
        return bytes;
    std::string out(bytes.size() * 4 + 16, '\0');
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    char *dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != (size_t)-1)
            break;
        if (errno == EILSEQ || errno == EINVAL) { // skip what the charset cannot read
            ++in;
            --inLeft;
            continue;
        }
        break;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// The body as UTF-16: by its byte-order mark, else the charset of the answer's
// content type, else the encoding an XML declaration names, else UTF-8.
std::u16string decodeBody(const std::string &body, const std::string &contentType)
{
    if (body.size() >= 2 && (unsigned char)body[0] == 0xFF && (unsigned char)body[1] == 0xFE)
        return utf8ToUtf16(convertToUtf8(body.substr(2), "UTF-16LE"));
    if (body.size() >= 2 && (unsigned char)body[0] == 0xFE && (unsigned char)body[1] == 0xFF)
        return utf8ToUtf16(convertToUtf8(body.substr(2), "UTF-16BE"));
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return utf8ToUtf16(body.substr(3));
    std::string charset = parameter(contentType, "charset");
    if (charset.empty() && body.compare(0, 5, "<?xml") == 0)
        charset = parameter(body.substr(0, body.find("?>")), "encoding");
    const std::string low = lower(charset);
    if (charset.empty() || low == "utf-8" || low == "utf8" || low == "us-ascii")
        return utf8ToUtf16(body);
    return utf8ToUtf16(convertToUtf8(body, charset));
}

void setError(char *errorText, size_t errorSize, const std::string &text)
{
    if (!errorText || errorSize == 0)
        return;
    const size_t n = std::min(text.size(), errorSize - 1);
    std::memcpy(errorText, text.data(), n);
    errorText[n] = '\0';
}

struct Transfer {
    KwWriteProc write = nullptr;
    void *writeContext = nullptr;
    KwProgressProc progress = nullptr;
    void *progressContext = nullptr;
    KwDownloadLimits limits{};
    uint64_t received = 0;
    uint64_t headerBytes = 0;
    bool stopped = false;
    bool writeFailed = false;
    bool tooLarge = false;
    bool headersTooLarge = false;
};

// curl calls back from C: nothing thrown may pass through it.
size_t onData(char *data, size_t size, size_t count, void *context) noexcept
{
    auto *t = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    // A body without a length, or longer than announced, stops at the limit.
    if (t->limits.maxBytes != 0 && bytes > t->limits.maxBytes - t->received) {
        t->tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t->received += bytes;
    if (t->write(t->writeContext, data, bytes) != 0) {
        t->writeFailed = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

// Heads and trailers alike come here, one line at a time.
size_t onHeader(char *, size_t size, size_t count, void *context) noexcept
{
    auto *t = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    t->headerBytes += bytes;
    if (t->headerBytes > KW_DOWNLOAD_MAX_HEADER_BYTES) {
        t->headersTooLarge = true;
        return 0;
    }
    return bytes;
}

int onProgress(void *context, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) noexcept
{
    auto *t = static_cast<Transfer *>(context);
    if (!t->progress)
        return 0;
    int32_t status = 0;
    const auto clamp = [](curl_off_t v) { return uint32_t(std::clamp<curl_off_t>(v, 0, UINT32_MAX)); };
    t->progress(t->progressContext, clamp(now), clamp(total), &status);
    if (status == -1) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

int resultOf(CURLcode code, const Transfer &t)
{
    if (t.stopped)
        return KW_DOWNLOAD_STOPPED;
    if (t.headersTooLarge)
        return KW_DOWNLOAD_HEADERS_TOO_LARGE;
    if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return KW_DOWNLOAD_TOO_LARGE;
    if (t.writeFailed)
        return KW_DOWNLOAD_WRITE_FAILED;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return KW_DOWNLOAD_TIMED_OUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return KW_DOWNLOAD_NO_CONNECTION;
    case CURLE_HTTP_RETURNED_ERROR:
        return KW_DOWNLOAD_HTTP_STATUS;
    case CURLE_PEER_FAILED_VERIFICATION:
        return KW_DOWNLOAD_NOT_TRUSTED;
    case CURLE_UNSUPPORTED_PROTOCOL: // the first address's scheme was https: a redirect's was not
        return KW_DOWNLOAD_INSECURE_REDIRECT;
    default:
        return KW_DOWNLOAD_FAILED;
    }
}

int transfer(const uint16_t *url, Transfer &t, int flag, std::string *contentType, char *errorText,
             size_t errorSize)
{
    static CurlGlobal global;
    const std::string address = utf16ToUtf8(url);
    if (address.empty()) {
        setError(errorText, errorSize, "no address");
        return KW_DOWNLOAD_BAD_ARGUMENT;
    }
    // The scheme is the one libcurl itself reads from the address, never judged by the text:
    // "https:/host" (one slash) reads as https to libcurl but starts with no "https://".
    // The parsed address is the one the transfer uses; it outlives the transfer's handle.
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) {
        setError(errorText, errorSize, "out of memory");
        return KW_DOWNLOAD_FAILED;
    }
    if (const CURLUcode problem = curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), 0); problem != CURLUE_OK) {
        setError(errorText, errorSize, curl_url_strerror(problem));
        return KW_DOWNLOAD_BAD_ARGUMENT;
    }
    char *schemeText = nullptr;
    const CURLUcode schemeRead = curl_url_get(parsed.get(), CURLUPART_SCHEME, &schemeText, 0);
    const std::string scheme = schemeRead == CURLUE_OK && schemeText ? lower(schemeText) : std::string();
    curl_free(schemeText);
    if (scheme != "https") {
        setError(errorText, errorSize, scheme.empty() ? std::string("no scheme") : scheme);
        return KW_DOWNLOAD_NOT_HTTPS;
    }
    char curlError[CURL_ERROR_SIZE] = {0}; // the handle may write into it until it is cleaned up
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    CURL *curl = handle.get();
    if (!curl) {
        setError(errorText, errorSize, "the transfer could not be started");
        return KW_DOWNLOAD_FAILED;
    }
    curl_easy_setopt(curl, CURLOPT_CURLU, parsed.get());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // curl's defaults, said here because the program starts what it downloads
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char *authorities = std::getenv("SSL_CERT_FILE"); authorities && *authorities) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, authorities);
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, flag ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    if (t.limits.maxBytes != 0) // an announced length past the limit is refused before the body
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(t.limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(t.limits.totalSeconds));
    if (t.limits.lowSpeedSeconds != 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(t.limits.lowSpeedBytes));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(t.limits.lowSpeedSeconds));
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "kwDownloadU/1.0");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    const CURLcode code = curl_easy_perform(curl);
    if (contentType) {
        char *type = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
            *contentType = type;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK)
        return KW_DOWNLOAD_OK;
    const int result = resultOf(code, t);
    if (result == KW_DOWNLOAD_STOPPED)
        setError(errorText, errorSize, "stopped");
    else if (result == KW_DOWNLOAD_TOO_LARGE)
        setError(errorText, errorSize, std::to_string(t.limits.maxBytes));
    else if (result == KW_DOWNLOAD_HEADERS_TOO_LARGE)
        setError(errorText, errorSize, std::to_string(KW_DOWNLOAD_MAX_HEADER_BYTES));
    else if (result == KW_DOWNLOAD_HTTP_STATUS)
        setError(errorText, errorSize, std::to_string(status));
    else
        setError(errorText, errorSize, curlError[0] ? curlError : curl_easy_strerror(code));
    return result;
}

int appendToString(void *context, const char *data, size_t size) noexcept
{
    try {
        static_cast<std::string *>(context)->append(data, size);
        return 0;
    } catch (...) {
        return 1;
    }
}

// The system's code of the first failed write: transfer() only learns that it failed.
struct FileSink {
    xl::AtomicSave *file;
    int error = 0;
};

int appendToFile(void *context, const char *data, size_t size) noexcept
{
    auto *sink = static_cast<FileSink *>(context);
    sink->error = sink->file->write(data, size);
    return sink->error == 0 ? 0 : 1;
}

// Runs one exported operation so that nothing thrown inside it reaches the caller.
template <typename Operation>
int guarded(char *errorText, size_t errorSize, Operation operation) noexcept
{
    try {
        return operation();
    } catch (const std::bad_alloc &) {
        setError(errorText, errorSize, "out of memory");
    } catch (...) {
        setError(errorText, errorSize, "internal failure");
    }
    return KW_DOWNLOAD_FAILED;
}

KwDownloadLimits limitsOf(const KwDownloadLimits *limits)
{
    return limits ? *limits : KwDownloadLimits{};
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int DownloadToStream(const uint16_t *url, KwWriteProc write, void *writeContext,
                                                            KwProgressProc progress, void *progressContext, int flag,
                                                            const KwDownloadLimits *limits, char *errorText,
                                                            size_t errorSize)
{
    return guarded(errorText, errorSize, [&] {
        if (!write) {
            setError(errorText, errorSize, "no stream");
            return int(KW_DOWNLOAD_BAD_ARGUMENT);
        }
        Transfer t{.write = write, .writeContext = writeContext, .progress = progress,
                   .progressContext = progressContext, .limits = limitsOf(limits)};
        return transfer(url, t, flag, nullptr, errorText, errorSize);
    });
}

__attribute__((visibility("default"))) int DownloadToFile(const uint16_t *url, const uint16_t *fileName,
                                                          KwProgressProc progress, void *progressContext, int flag,
                                                          const KwDownloadLimits *limits, char *errorText,
                                                          size_t errorSize)
{
    return guarded(errorText, errorSize, [&] {
        const std::string target = utf16ToUtf8(fileName);
        if (target.empty()) {
            setError(errorText, errorSize, "no file name");
            return int(KW_DOWNLOAD_BAD_ARGUMENT);
        }
        // Saved whole or not at all, beside the target under a name no one else uses:
        // whatever stands there (an old file, a link, a pipe) is replaced once the
        // download is complete, never written through or waited on.
        xl::AtomicSave file(target);
        if (const int code = file.open()) {
            setError(errorText, errorSize, target + ": " + std::strerror(code));
            return int(KW_DOWNLOAD_WRITE_FAILED);
        }
        FileSink sink{&file};
        Transfer t{.write = appendToFile, .writeContext = &sink, .progress = progress,
                   .progressContext = progressContext, .limits = limitsOf(limits)};
        int result = transfer(url, t, flag, nullptr, errorText, errorSize);
        // a full disk may show only once the data goes out
        if (result == KW_DOWNLOAD_OK)
            sink.error = file.commit();
        if (sink.error != 0) {
            setError(errorText, errorSize, target + ": " + std::strerror(sink.error));
            result = sink.error == ENOSPC || sink.error == EDQUOT ? KW_DOWNLOAD_DISK_FULL : KW_DOWNLOAD_WRITE_FAILED;
        }
        return result;
    });
}

__attribute__((visibility("default"))) int DownloadToString(const uint16_t *url, KwTextProc receive,
                                                            void *receiveContext, KwProgressProc progress,
                                                            void *progressContext, int flag,
                                                            const KwDownloadLimits *limits, char *errorText,
                                                            size_t errorSize)
{
    return guarded(errorText, errorSize, [&] {
        if (!receive) {
            setError(errorText, errorSize, "no receiver");
            return int(KW_DOWNLOAD_BAD_ARGUMENT);
        }
        std::string body;
        std::string contentType;
        Transfer t{.write = appendToString, .writeContext = &body, .progress = progress,
                   .progressContext = progressContext, .limits = limitsOf(limits)};
        const int result = transfer(url, t, flag, &contentType, errorText, errorSize);
        if (result != KW_DOWNLOAD_OK)
            return result;
        const std::u16string text = decodeBody(body, contentType);
        body = std::string();
        if (receive(receiveContext, reinterpret_cast<const uint16_t *>(text.data()), text.size()) != 0) {
            setError(errorText, errorSize, "out of memory");
            return int(KW_DOWNLOAD_WRITE_FAILED);
        }
        return int(KW_DOWNLOAD_OK);
    });
}

} // extern "C"
