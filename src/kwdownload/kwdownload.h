#pragma once
// The download library: three HTTPS transfers with a progress callback, built as a
// shared library of its own and loaded by the program at run time for every call.
// The interface is plain C so that the program and the library need not share a
// compiler, a C++ runtime or Qt.
//
// Strings handed in are NUL-terminated UTF-16. Every call returns one of the
// KwDownloadResult codes and, on failure, writes a UTF-8 detail (the transfer's own
// error text) into `errorText` (at most `errorSize` bytes, always NUL-terminated).
//
// Only HTTPS is fetched: an address whose scheme (as libcurl reads it) is any other is
// refused before anything is sent. The server's certificate is checked against the
// system's authorities (or those of the file SSL_CERT_FILE names, as OpenSSL's own tools
// read it) and redirects are followed to HTTPS addresses only.
//
// The flag: when non-zero an HTTP answer with a status of 400 or more is a failure
// (the program always sets it); when zero such an answer's body is delivered as data.
//
// The limits bound what a transfer may cost, whatever the server does: the bytes of
// the body (announced or not), the time of the whole transfer, and how long it may go
// on slower than a given speed. The heads of the answers (redirects' included) and the
// trailers of a chunked body may take KW_DOWNLOAD_MAX_HEADER_BYTES in all: curl bounds
// each line but keeps every one it is sent. No exception leaves the library: a failure inside it
// (memory included) is a result code like any other.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum KwDownloadResult {
    KW_DOWNLOAD_OK = 0,
    KW_DOWNLOAD_STOPPED = 1,      // the progress callback set its status to -1
    KW_DOWNLOAD_FAILED = 2,       // the transfer failed (address, connection, HTTP status)
    KW_DOWNLOAD_WRITE_FAILED = 3, // the bytes could not be stored
    KW_DOWNLOAD_BAD_ARGUMENT = 4,
    KW_DOWNLOAD_TOO_LARGE = 5,     // the body is (or is announced to be) larger than maxBytes
    KW_DOWNLOAD_TIMED_OUT = 6,     // longer than totalSeconds, or too slow for too long
    KW_DOWNLOAD_NO_CONNECTION = 7, // the server's name unknown or no connection to it
    KW_DOWNLOAD_HTTP_STATUS = 8,   // the server answered with a status of 400 or more
    KW_DOWNLOAD_DISK_FULL = 9,     // the disk that holds the file is full (DownloadToFile)
    KW_DOWNLOAD_HEADERS_TOO_LARGE = 10, // heads and trailers past KW_DOWNLOAD_MAX_HEADER_BYTES
    KW_DOWNLOAD_NOT_TRUSTED = 11,  // the server's certificate could not be verified
    KW_DOWNLOAD_INSECURE_REDIRECT = 12, // an HTTPS transfer was redirected to another scheme
    KW_DOWNLOAD_NOT_HTTPS = 13          // the address's scheme is not https; the detail names it
};

// Real answers send a few KB of heads; a server that sends more is not a download site.
enum { KW_DOWNLOAD_MAX_HEADER_BYTES = 256 * 1024 };

struct KwDownloadLimits {
    uint64_t maxBytes;        // the most bytes of the body; 0: none
    uint32_t totalSeconds;    // the most seconds for the whole transfer; 0: none
    uint32_t lowSpeedBytes;   // a transfer slower than this many bytes a second ...
    uint32_t lowSpeedSeconds; // ... for this many seconds in a row fails; 0: never
};

// Called during a transfer (also while no bytes arrive, about once a second) with the
// bytes received and the total (0 while unknown); setting *status to -1 stops the
// transfer. It must not throw.
typedef void (*KwProgressProc)(void *context, uint32_t position, uint32_t total, int32_t *status);
// Receives the next bytes of the body; returns 0 when they were stored. It must not throw.
typedef int (*KwWriteProc)(void *context, const char *data, size_t size);
// Receives the whole downloaded text once, decoded by its declared character set; returns
// 0 when it took it. It must not throw.
typedef int (*KwTextProc)(void *context, const uint16_t *text, size_t length);

int DownloadToStream(const uint16_t *url, KwWriteProc write, void *writeContext, KwProgressProc progress,
                     void *progressContext, int flag, const struct KwDownloadLimits *limits, char *errorText,
                     size_t errorSize);
// The file is written under a temporary name beside it and renamed only when the
// transfer completed, so a stopped or failed download leaves the old file (or none).
int DownloadToFile(const uint16_t *url, const uint16_t *fileName, KwProgressProc progress, void *progressContext,
                   int flag, const struct KwDownloadLimits *limits, char *errorText, size_t errorSize);
int DownloadToString(const uint16_t *url, KwTextProc receive, void *receiveContext, KwProgressProc progress,
                     void *progressContext, int flag, const struct KwDownloadLimits *limits, char *errorText,
                     size_t errorSize);

#ifdef __cplusplus
}
#endif
