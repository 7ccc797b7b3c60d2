#pragma once
// The download library: three HTTP(S) transfers with a progress callback, built as a
// shared library of its own and loaded by the program at run time for every call.
// The interface is plain C so that the program and the library need not share a
// compiler, a C++ runtime or Qt.
//
// Strings handed in are NUL-terminated UTF-16. Every call returns one of the
// KwDownloadResult codes and, on failure, writes a UTF-8 detail (the transfer's own
// error text) into `errorText` (at most `errorSize` bytes, always NUL-terminated).
//
// The flag: when non-zero an HTTP answer with a status of 400 or more is a failure
// (the program always sets it); when zero such an answer's body is delivered as data.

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
    KW_DOWNLOAD_BAD_ARGUMENT = 4
};

// Called during a transfer with the bytes received and the total (0 while unknown);
// setting *status to -1 stops the transfer.
typedef void (*KwProgressProc)(void *context, uint32_t position, uint32_t total, int32_t *status);
// Receives the next bytes of the body; returns 0 when they were stored.
typedef int (*KwWriteProc)(void *context, const char *data, size_t size);
// Receives the whole downloaded text once, decoded by its declared character set.
typedef void (*KwTextProc)(void *context, const uint16_t *text, size_t length);

int DownloadToStream(const uint16_t *url, KwWriteProc write, void *writeContext, KwProgressProc progress,
                     void *progressContext, int flag, char *errorText, size_t errorSize);
// The file is written under a temporary name beside it and renamed only when the
// transfer completed, so a stopped or failed download leaves the old file (or none).
int DownloadToFile(const uint16_t *url, const uint16_t *fileName, KwProgressProc progress, void *progressContext,
                   int flag, char *errorText, size_t errorSize);
int DownloadToString(const uint16_t *url, KwTextProc receive, void *receiveContext, KwProgressProc progress,
                     void *progressContext, int flag, char *errorText, size_t errorSize);

#ifdef __cplusplus
}
#endif
