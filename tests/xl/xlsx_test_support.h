#pragma once
// Helpers of the .xlsx tests: temporary folders, files, and the peer programs
// (/usr/bin/python3 with openpyxl, LibreOffice headless) that make and check workbooks.

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace xlsx_test {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline RunResult run(const QString &program, const QStringList &args, const std::string &input = {},
                     int timeoutMs = 120000)
{
    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted()) {
        r.err = "cannot start " + program.toStdString();
        return r;
    }
    if (!input.empty())
        p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "timeout";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

// Runs a Python script with Debian's interpreter; extra arguments are in sys.argv[1:].
inline RunResult python(const std::string &script, const QStringList &args = {})
{
    QStringList all{"-c", QString::fromStdString(script)};
    all += args;
    return run("/usr/bin/python3", all);
}

// Converts files with LibreOffice (one start for all) into `outDir`; `filter` as for
// --convert-to ("xlsx", "csv", ...). Each call has its own profile so that tests can
// run in parallel.
inline RunResult soffice(const QString &filter, const QStringList &files, const QString &outDir)
{
    QTemporaryDir profile;
    QStringList args{"-env:UserInstallation=file://" + profile.path(), "--headless", "--norestore",
                     "--convert-to", filter, "--outdir", outDir};
    args += files;
    return run("soffice", args, {}, 180000);
}

} // namespace xlsx_test
