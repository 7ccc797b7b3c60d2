#include "app/dialogs/download.h"

#include "kwdownload/kwdownload.h"
#include "model/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QLibrary>
#include <QUrl>

#include <exception>
#include <new>

namespace app {

namespace {

QString g_site;
QString g_libraryFileName;

constexpr const char *kLibraryBaseName = "kwDownloadU";

// The library stays loaded for one call only.
class LoadedLibrary {
public:
    LoadedLibrary()
    {
        QStringList candidates;
        if (!g_libraryFileName.isEmpty()) {
            candidates << g_libraryFileName;
        } else {
            if (QCoreApplication::instance())
                candidates << QDir(QCoreApplication::applicationDirPath()).filePath(kLibraryBaseName);
            candidates << QString::fromLatin1(kLibraryBaseName);
        }
        for (const QString &candidate : candidates) {
            m_library.setFileName(candidate);
            if (m_library.load())
                return;
        }
        // The message names the file looked for first, as the system spells a library.
        const QFileInfo first(candidates.first());
        const QString fileName = g_libraryFileName.isEmpty()
                                     ? first.dir().filePath(QStringLiteral("lib%1.so").arg(first.fileName()))
                                     : candidates.first();
        throw model::Error(model::Fault::DownloadLibraryMissing, {QDir::toNativeSeparators(fileName)});
    }
    ~LoadedLibrary() { m_library.unload(); }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    template <typename F>
    F resolve(const char *name)
    {
        return reinterpret_cast<F>(m_library.resolve(name));
    }

private:
    QLibrary m_library;
};

// Carries the caller's callback through the library; an exception thrown by it (or by
// the storing of the bytes) stops the transfer and is raised again once the library has
// returned: nothing thrown crosses the library's C calls.
struct ProgressBridge {
    const DownloadProgressProc *progress = nullptr;
    std::exception_ptr failure;

    static void call(void *context, uint32_t position, uint32_t total, int32_t *status) noexcept
    {
        auto *self = static_cast<ProgressBridge *>(context);
        if (self->failure) {
            *status = -1;
            return;
        }
        try {
            qint32 s = *status;
            (*self->progress)(position, total, s);
            *status = s;
        } catch (...) {
            self->failure = std::current_exception();
            *status = -1;
        }
    }
    KwProgressProc proc() const { return progress && *progress ? &ProgressBridge::call : nullptr; }
};

const uint16_t *wide(const QString &text)
{
    return reinterpret_cast<const uint16_t *>(text.utf16());
}

QString mebibytes(quint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', bytes % (1 << 20) == 0 ? 0 : 2);
}

// `file`: where DownloadToFile was to put the bytes.
void raiseOnFailure(int result, const QString &url, const char *detail, const DownloadLimits &limits,
                    ProgressBridge &bridge, const QString &file = {})
{
    if (bridge.failure) {
        try {
            std::rethrow_exception(bridge.failure);
        } catch (const std::bad_alloc &) {
            throw model::Error(model::Fault::DownloadOutOfMemory, {url});
        }
    }
    const QString raw = QString::fromUtf8(detail);
    // The library's words are told in the user's language, as the system's are.
    const QString text = model::transferReasonText(raw);
    const QString host = QUrl(url).host();
    switch (result) {
    case KW_DOWNLOAD_OK:
        return;
    case KW_DOWNLOAD_STOPPED:
        throw model::Error(model::Fault::DownloadStopped, {url});
    case KW_DOWNLOAD_TOO_LARGE:
        throw model::Error(model::Fault::DownloadTooLarge, {url, mebibytes(limits.maxBytes)});
    case KW_DOWNLOAD_HEADERS_TOO_LARGE:
        throw model::Error(model::Fault::DownloadHeadersTooLarge, {url, QString::number(KW_DOWNLOAD_MAX_HEADER_BYTES / 1024)});
    case KW_DOWNLOAD_TIMED_OUT:
        throw model::Error(model::Fault::DownloadTimedOut,
                           {url, QString::number(limits.lowSpeedBytes), QString::number(limits.lowSpeedSeconds),
                            QString::number(limits.totalSeconds), text});
    case KW_DOWNLOAD_NO_CONNECTION:
        throw model::Error(model::Fault::ServerUnreachable, {host, text});
    case KW_DOWNLOAD_HTTP_STATUS:
        throw model::Error(model::Fault::ServerRefusedFile, {host, url, raw}); // the status number
    case KW_DOWNLOAD_NOT_TRUSTED:
        throw model::Error(model::Fault::ServerNotTrusted, {host, text});
    case KW_DOWNLOAD_INSECURE_REDIRECT:
        throw model::Error(model::Fault::DownloadRedirectNotHttps, {url, text});
    case KW_DOWNLOAD_NOT_HTTPS:
        throw model::Error(model::Fault::DownloadNotHttps, {url});
    case KW_DOWNLOAD_WRITE_FAILED:
        throw model::Error(model::Fault::DownloadNotStored, {url, model::systemReasonText(raw), raw});
    case KW_DOWNLOAD_DISK_FULL:
        throw model::Error(model::Fault::FileNotWrittenDiskFull, {}, {.file = file});
    default:
        throw model::Error(model::Fault::DownloadFailed, {url, text});
    }
}

// Checked before the library is loaded: nothing is sent to an address that is not HTTPS.
void requireHttps(const QString &url)
{
    if (QUrl(url).scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        throw model::Error(model::Fault::DownloadNotHttps, {url});
}

KwDownloadLimits libraryLimits(const DownloadLimits &limits)
{
    return {limits.maxBytes, limits.totalSeconds, limits.lowSpeedBytes, limits.lowSpeedSeconds};
}

using StreamProc = int (*)(const uint16_t *, KwWriteProc, void *, KwProgressProc, void *, int,
                           const KwDownloadLimits *, char *, size_t);
using FileProc = int (*)(const uint16_t *, const uint16_t *, KwProgressProc, void *, int, const KwDownloadLimits *,
                         char *, size_t);
using StringProc = int (*)(const uint16_t *, KwTextProc, void *, KwProgressProc, void *, int,
                           const KwDownloadLimits *, char *, size_t);

constexpr size_t kErrorSize = 1024;

} // namespace

QString DownloadSite()
{
    return g_site.isEmpty() ? QString::fromLatin1(kDownloadSite) : g_site;
}

void SetDownloadSite(const QString &site)
{
    g_site = site;
}

void SetDownloadLibraryFileName(const QString &fileName)
{
    g_libraryFileName = fileName;
}

void DownloadToStream(const QString &url, QIODevice &stream, const DownloadProgressProc &progress, bool flag,
                      const DownloadLimits &limits)
{
    requireHttps(url);
    LoadedLibrary library;
    const auto call = library.resolve<StreamProc>("DownloadToStream");
    if (!call)
        return;
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    struct Sink {
        QIODevice *stream;
        ProgressBridge *bridge;
    } sink{&stream, &bridge};
    const auto write = [](void *context, const char *data, size_t size) noexcept -> int {
        auto *s = static_cast<Sink *>(context);
        try {
            if (s->stream->write(data, qint64(size)) == qint64(size))
                return 0;
            // a file says why (a full disk); the library knows only that the bytes stayed
            if (const auto *whole = dynamic_cast<const model::WholeFile *>(s->stream); whole && whole->failure())
                s->bridge->failure = std::make_exception_ptr(*whole->failure());
            else if (const auto *file = qobject_cast<const QFileDevice *>(s->stream))
                s->bridge->failure = std::make_exception_ptr(model::writeFailure(*file));
            return 1;
        } catch (...) {
            s->bridge->failure = std::current_exception();
            return 1;
        }
    };
    const KwDownloadLimits bounds = libraryLimits(limits);
    const int result =
        call(wide(url), write, &sink, bridge.proc(), &bridge, flag ? 1 : 0, &bounds, error, kErrorSize);
    raiseOnFailure(result, url, error, limits, bridge);
}

void DownloadToFile(const QString &url, const QString &fileName, const DownloadProgressProc &progress, bool flag,
                    const DownloadLimits &limits)
{
    requireHttps(url);
    LoadedLibrary library;
    const auto call = library.resolve<FileProc>("DownloadToFile");
    if (!call)
        return;
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    const QString nativeName = QDir::toNativeSeparators(fileName);
    const KwDownloadLimits bounds = libraryLimits(limits);
    const int result =
        call(wide(url), wide(nativeName), bridge.proc(), &bridge, flag ? 1 : 0, &bounds, error, kErrorSize);
    raiseOnFailure(result, url, error, limits, bridge, nativeName);
}

QString DownloadToString(const QString &url, const DownloadProgressProc &progress, bool flag,
                         const DownloadLimits &limits)
{
    requireHttps(url);
    LoadedLibrary library;
    const auto call = library.resolve<StringProc>("DownloadToString");
    if (!call)
        return {};
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    struct Receiver {
        QString text;
        ProgressBridge *bridge;
    } receiver{{}, &bridge};
    const auto receive = [](void *context, const uint16_t *data, size_t length) noexcept -> int {
        auto *r = static_cast<Receiver *>(context);
        try {
            r->text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(length));
            return 0;
        } catch (...) {
            r->bridge->failure = std::current_exception();
            return 1;
        }
    };
    const KwDownloadLimits bounds = libraryLimits(limits);
    const int result =
        call(wide(url), receive, &receiver, bridge.proc(), &bridge, flag ? 1 : 0, &bounds, error, kErrorSize);
    raiseOnFailure(result, url, error, limits, bridge);
    return receiver.text;
}

} // namespace app
