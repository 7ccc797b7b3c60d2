#include "peers.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testpeers {

namespace {

QByteArray runPythonWith(const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        ADD_FAILURE() << "python failed: " << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

} // namespace

QByteArray runPython(const QString &script, const QStringList &args)
{
    return runPythonWith(QStringList{QStringLiteral("-c"), script} + args);
}

QByteArray runPythonFile(const QString &scriptFile, const QStringList &args)
{
    return runPythonWith(QStringList{scriptFile} + args);
}

QStringList convertWithLibreOffice(const QStringList &paths, const QString &outDir, const QString &format)
{
    QDir().mkpath(outDir);
    QTemporaryDir profile;
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(QStringLiteral("soffice"), QStringList{QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                                                         QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                                         QStringLiteral("--convert-to"), format,
                                                         QStringLiteral("--outdir"), outDir} +
                                                 paths);
    if (!soffice.waitForFinished(600000) || soffice.exitCode() != 0)
        ADD_FAILURE() << "LibreOffice failed: " << soffice.readAll().toStdString();
    const QString extension = format.section(u':', 0, 0);
    QStringList converted;
    for (const QString &path : paths) {
        converted.append(QDir(outDir).filePath(QFileInfo(path).completeBaseName() + u'.' + extension));
        if (!QFileInfo::exists(converted.back()))
            ADD_FAILURE() << "LibreOffice wrote no " << converted.back().toStdString() << ": "
                          << soffice.readAll().toStdString();
    }
    return converted;
}

} // namespace testpeers
