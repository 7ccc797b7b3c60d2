#include "app/download.h"

#include "kwdownload/kwdownload.h"
#include "model/textfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QIODevice>
#include <QLibrary>

#include <exception>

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
        throw model::Error(QStringLiteral("Библиотеката kwDownloadU.dll не е намерена."));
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

// Carries the caller's callback through the library; an exception thrown by it stops
// the transfer and is raised again once the library has returned.
struct ProgressBridge {
    const DownloadProgressProc *progress = nullptr;
    std::exception_ptr failure;

    static void call(void *context, uint32_t position, uint32_t total, int32_t *status)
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

void raiseOnFailure(int result, const QString &url, const char *detail, ProgressBridge &bridge)
{
    if (bridge.failure)
        std::rethrow_exception(bridge.failure);
    const QString text = QString::fromUtf8(detail);
    switch (result) {
    case KW_DOWNLOAD_OK:
        return;
    case KW_DOWNLOAD_STOPPED:
        throw model::Error(QStringLiteral("Изтеглянето на %1 е прекъснато.").arg(url));
    case KW_DOWNLOAD_WRITE_FAILED:
        throw model::Error(QStringLiteral("Изтегленото от %1 не може да бъде записано: %2").arg(url, text));
    default:
        throw model::Error(QStringLiteral("Файлът %1 не може да бъде изтеглен: %2").arg(url, text));
    }
}

using StreamProc = int (*)(const uint16_t *, KwWriteProc, void *, KwProgressProc, void *, int, char *, size_t);
using FileProc = int (*)(const uint16_t *, const uint16_t *, KwProgressProc, void *, int, char *, size_t);
using StringProc = int (*)(const uint16_t *, KwTextProc, void *, KwProgressProc, void *, int, char *, size_t);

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

void DownloadToStream(const QString &url, QIODevice &stream, const DownloadProgressProc &progress, bool flag)
{
    LoadedLibrary library;
    const auto call = library.resolve<StreamProc>("DownloadToStream");
    if (!call)
        return;
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    const auto write = [](void *context, const char *data, size_t size) -> int {
        return static_cast<QIODevice *>(context)->write(data, qint64(size)) == qint64(size) ? 0 : 1;
    };
    const int result = call(wide(url), write, &stream, bridge.proc(), &bridge, flag ? 1 : 0, error, kErrorSize);
    raiseOnFailure(result, url, error, bridge);
}

void DownloadToFile(const QString &url, const QString &fileName, const DownloadProgressProc &progress, bool flag)
{
    LoadedLibrary library;
    const auto call = library.resolve<FileProc>("DownloadToFile");
    if (!call)
        return;
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    const QString nativeName = QDir::toNativeSeparators(fileName);
    const int result = call(wide(url), wide(nativeName), bridge.proc(), &bridge, flag ? 1 : 0, error, kErrorSize);
    raiseOnFailure(result, url, error, bridge);
}

QString DownloadToString(const QString &url, const DownloadProgressProc &progress, bool flag)
{
    LoadedLibrary library;
    const auto call = library.resolve<StringProc>("DownloadToString");
    if (!call)
        return {};
    ProgressBridge bridge{.progress = &progress};
    char error[kErrorSize] = {0};
    QString text;
    const auto receive = [](void *context, const uint16_t *data, size_t length) {
        *static_cast<QString *>(context) = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(length));
    };
    const int result = call(wide(url), receive, &text, bridge.proc(), &bridge, flag ? 1 : 0, error, kErrorSize);
    raiseOnFailure(result, url, error, bridge);
    return text;
}

} // namespace app
