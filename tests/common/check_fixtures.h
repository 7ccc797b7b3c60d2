#pragma once
// Report workbooks made by independent writers (tests/common/make_reports.py with
// openpyxl, xlwt and LibreOffice), kept in the build tree per description so that the
// many test processes of one run make each folder once. Also the findings the check
// records, and a readable form of them for failure messages.

#include "model/sinks.h"

#include "peers.h"
#include "precondition.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <sstream>
#include <string>

namespace testfixtures {

// The folder holding the reports of `description` (JSON, see make_reports.py); when they
// cannot be made, the current test ends there.
inline QString reportFolder(const char *description, const precondition::Where &where = precondition::Where::current())
{
    const QString script = QStringLiteral(TARSELX_SOURCE_DIR "/tests/common/make_reports.py");
    QFile scriptFile(script);
    if (!scriptFile.open(QIODevice::ReadOnly))
        precondition::fail("no generator at " + script.toStdString(), where);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(scriptFile.readAll());
    hash.addData(QByteArray(description));
    const QString cache = QStringLiteral(TARSELX_BINARY_DIR "/tests/report-fixtures");
    const QString folder = cache + "/" + QString::fromLatin1(hash.result().toHex().left(16));
    if (QFileInfo::exists(folder))
        return folder;

    QDir().mkpath(cache);
    // One process writes a folder while the others of the run wait for it.
    QLockFile lock(folder + ".lock");
    lock.setStaleLockTime(0);
    if (!lock.tryLock(600000))
        precondition::fail("cannot lock " + folder.toStdString(), where);
    if (QFileInfo::exists(folder))
        return folder;
    QTemporaryDir staging(cache + "/staging-XXXXXX");
    staging.setAutoRemove(true);
    const QString json = staging.filePath("description.json");
    testfiles::writeAll(json, QByteArray(description), where);
    testpeers::runPythonFile(script, {staging.filePath("reports"), json}, where);
    if (!QDir().rename(staging.filePath("reports"), folder))
        precondition::fail("cannot move the reports to " + folder.toStdString(), where);
    return folder;
}

// The styles of the check's findings: organisation, file and sheet headings, and the
// bulleted problem lines.
inline const model::LineStyle kOrg{.bold = true, .sizeDelta = 4};
inline const model::LineStyle kFile{.italic = true, .sizeDelta = 2};
inline const model::LineStyle kSheet{.bold = true, .underline = true, .sizeDelta = 1};
inline const model::LineStyle kBullet = model::kBulletLine;

inline model::FindingsRecorder::Entry line(const QString &text, model::LineStyle style = {})
{
    return model::FindingsRecorder::Line{text, style};
}

inline std::string describe(const model::FindingsRecorder::Entry &e)
{
    std::ostringstream out;
    if (const auto *err = std::get_if<model::FindingsRecorder::Error>(&e)) {
        out << "error " << err->reportFile.toStdString() << " | " << err->orgName.toStdString() << " | "
            << err->subCat.toStdString() << " | " << err->message.toStdString();
    } else if (const auto *l = std::get_if<model::FindingsRecorder::Line>(&e)) {
        out << "line \"" << l->text.toStdString() << "\" bold=" << l->style.bold << " italic=" << l->style.italic
            << " underline=" << l->style.underline << " size+" << l->style.sizeDelta << " bullet=" << l->style.bullet
            << " indent=" << l->style.indent;
    } else {
        out << "entry kind " << e.index();
    }
    return out.str();
}

} // namespace testfixtures
