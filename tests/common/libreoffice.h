#pragma once
// Starts LibreOffice (headless) for the tests, one way everywhere. Every start gets a
// profile folder of its own, so that tests run in parallel; it is a copy of the profile
// the suite's set-up test made (the folder TARSELX_OFFICE_PROFILE names), so that no test
// is an office's very first start on the machine, which is slower and where a start was
// seen to fail. A conversion succeeds only when every output file exists (soffice exits
// with 0 having written nothing when it cannot convert); a fast failure is tried once more
// with a fresh profile; a failure says how each attempt ended and what soffice printed.
// tests/common/libreoffice.py is the same for the Python scripts.

#include "child_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <string>

namespace libreoffice {

// A conversion that fails sooner than this is taken for a start that went wrong.
inline constexpr int kFastFailureMs = 20000;

// A fresh profile folder, removed with the object; a copy of the prepared one when the
// suite has one.
class Profile {
public:
    Profile()
    {
        if (!m_dir.isValid()) {
            m_error = "cannot make a temporary profile folder: " + m_dir.errorString().toStdString();
            return;
        }
        const QString prepared = qEnvironmentVariable("TARSELX_OFFICE_PROFILE");
        if (!prepared.isEmpty() && QFileInfo(prepared).isDir())
            copyTree(prepared);
    }

    // Empty when the profile can be used; what went wrong otherwise.
    const std::string &error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    // -env:UserInstallation wants a URL: the path's characters escaped as a URL needs.
    QString url() const { return QUrl::fromLocalFile(m_dir.path()).toString(QUrl::FullyEncoded); }

private:
    void copyTree(const QString &from)
    {
        QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        const QDir source(from);
        while (it.hasNext()) {
            const QString entry = it.next();
            const QString target = m_dir.filePath(source.relativeFilePath(entry));
            const bool copied = it.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(entry, target);
            if (!copied) {
                m_error = "cannot copy the prepared profile's " + entry.toStdString() + " to " + target.toStdString();
                return;
            }
        }
    }

    QTemporaryDir m_dir;
    std::string m_error;
};

struct Conversion {
    QStringList outputs;  // the files asked for, in the order of the sources
    std::string failure;  // empty when every output was written

    bool ok() const { return failure.empty(); }
};

// The file soffice --convert-to `filter` writes for `source` into `outDir`.
inline QString outputOf(const QString &source, const QString &outDir, const QString &filter)
{
    return QDir(outDir).filePath(QFileInfo(source).completeBaseName() + u'.' + filter.section(u':', 0, 0));
}

// Converts `sources` into `outDir` with one office start; `filter` as for --convert-to
// ("xlsx", "pdf", "xls:MS Excel 97").
inline Conversion convert(const QStringList &sources, const QString &outDir, const QString &filter,
                          int timeoutMs = 600000)
{
    Conversion c;
    for (const QString &source : sources)
        c.outputs.append(outputOf(source, outDir, filter));
    if (!QDir().mkpath(outDir)) {
        c.failure = "cannot make " + outDir.toStdString();
        return c;
    }
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const Profile profile;
        if (!profile.error().empty()) {
            c.failure = profile.error();
            return c;
        }
        const QStringList args = QStringList{QStringLiteral("-env:UserInstallation=") + profile.url(),
                                             QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                             QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"),
                                             outDir} +
                                 sources;
        // An office killed on its timeout leaves its temporary files: they go with the profile.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString temporary = profile.path() + QStringLiteral("/tmp");
        QDir().mkpath(temporary);
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        const childprocess::Outcome run = childprocess::run(QStringLiteral("soffice"), args, {}, timeoutMs, environment);
        QStringList missing;
        for (const QString &output : c.outputs)
            if (!QFileInfo(output).isFile())
                missing.append(output);
        if (run.succeeded() && missing.isEmpty()) {
            c.failure.clear();
            return c;
        }
        c.failure += "attempt " + std::to_string(attempt) + ": " + run.report(QStringLiteral("soffice"), args);
        if (!missing.isEmpty())
            c.failure += "\nwrote no " + missing.join(QStringLiteral(", ")).toStdString();
        c.failure += '\n';
        if (run.timedOut || run.elapsedMs >= kFastFailureMs)
            break;
    }
    return c;
}

} // namespace libreoffice
