#pragma once
// Runs a peer program (Python, LibreOffice) of the tests in a process group of its own,
// so that a timeout ends everything it started (LibreOffice's launcher starts soffice.bin,
// a Python script an office), and keeps what is needed to tell why it failed.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace childprocess {

struct Outcome {
    bool started = false;
    bool timedOut = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    qint64 elapsedMs = 0;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return started && !timedOut && !crashed && exitCode == 0; }

    // How it ended, how long it took and what it printed, for a test's failure message.
    std::string report(const QString &program, const QStringList &args) const
    {
        QStringList shown{program};
        for (const QString &arg : args) // a script given as an argument is the test's own text
            shown.append(arg.size() > 100 ? arg.left(60).simplified() + QStringLiteral("...") : arg);
        std::string text = shown.join(u' ').toStdString() + ": ";
        if (!started)
            text += "could not start";
        else if (timedOut)
            text += "timed out, its process group killed";
        else if (crashed)
            text += "crashed";
        else
            text += "exit code " + std::to_string(exitCode);
        text += " after " + QString::number(double(elapsedMs) / 1000.0, 'f', 1).toStdString() + " s";
        text += "\nstdout: " + out.trimmed().toStdString();
        text += "\nstderr: " + err.trimmed().toStdString();
        return text;
    }
};

// Runs `program` and waits for it at most `timeoutMs`; on a timeout its whole process
// group is asked to end, then killed.
inline Outcome run(const QString &program, const QStringList &args, const QByteArray &input = {},
                   int timeoutMs = 180000,
                   const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    // only a system call between fork and exec
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    Outcome o;
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted()) {
        o.err = p.errorString().toUtf8();
        return o;
    }
    o.started = true;
    const pid_t group = pid_t(p.processId());
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        o.timedOut = true;
        ::kill(-group, SIGTERM); // a Python script stops the office it started
        if (!p.waitForFinished(5000))
            ::kill(-group, SIGKILL);
        p.waitForFinished(-1);
        // what the group's other members may still be doing ends with them
        ::kill(-group, SIGKILL);
    }
    o.elapsedMs = clock.elapsed();
    o.crashed = p.exitStatus() != QProcess::NormalExit && !o.timedOut;
    if (!o.timedOut && !o.crashed)
        o.exitCode = p.exitCode();
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

} // namespace childprocess
