#pragma once
// The program's side of the download library: the three transfers, each of which loads
// the library, calls it and unloads it again, so the program starts and works without
// it until something is actually downloaded.

#include <QString>

#include <functional>

class QIODevice;

namespace app {

// Where the program downloads from: the period settings list and archives, the
// remote-support tool. Scheme and host, no trailing slash.
inline constexpr const char *kDownloadSite = "https://download.kivor.bg";
QString DownloadSite();
// Points every download at another site ("https://127.0.0.1:PORT" in the tests);
// an empty text restores kDownloadSite.
void SetDownloadSite(const QString &site);

// The library is looked up beside the program first, then by the system's search.
// A full file name set here is the only place looked at ("" restores the search).
void SetDownloadLibraryFileName(const QString &fileName);

// Called with the bytes received and the total (0 while unknown); setting `status`
// to -1 stops the transfer, which then ends in an error.
using DownloadProgressProc = std::function<void(quint32 position, quint32 total, qint32 &status)>;

// What one download may cost at most, whatever the server sends: a body past maxBytes,
// a transfer longer than totalSeconds or one slower than lowSpeedBytes a second for
// lowSpeedSeconds in a row ends in an error saying which.
struct DownloadLimits {
    quint64 maxBytes = 256ull << 20; // the remote-support tool is some tens of MB
    quint32 totalSeconds = 30 * 60;
    quint32 lowSpeedBytes = 1024;
    quint32 lowSpeedSeconds = 30;
};
// The templates list is a few KB of XML.
inline constexpr DownloadLimits kTemplatesListLimits{.maxBytes = 4ull << 20, .totalSeconds = 2 * 60};
// A period settings archive holds a template, settings and lists: a few MB.
inline constexpr DownloadLimits kPeriodArchiveLimits{.maxBytes = 128ull << 20};

// Only HTTPS addresses are fetched, from servers whose certificate is verified and
// through redirects to HTTPS alone: the remote-support tool is started once downloaded.
// Each throws model::Error with a Bulgarian account of what happened (the library's own
// words follow in parentheses): an address that is not HTTPS, the library missing, no
// connection, a server not verified, the server's refusal, a limit passed, the transfer
// stopped, or the bytes could not be stored.
// `flag` makes an HTTP error status a failure.
void DownloadToStream(const QString &url, QIODevice &stream, const DownloadProgressProc &progress, bool flag,
                      const DownloadLimits &limits = {});
// A stopped or failed download leaves `fileName` as it was.
void DownloadToFile(const QString &url, const QString &fileName, const DownloadProgressProc &progress, bool flag,
                    const DownloadLimits &limits = {});
QString DownloadToString(const QString &url, const DownloadProgressProc &progress, bool flag,
                         const DownloadLimits &limits = {});

} // namespace app
