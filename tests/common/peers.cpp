#include "peers.h"

#include "child_process.h"

namespace testpeers {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

} // namespace

QByteArray run(const QString &program, const QStringList &args, const precondition::Where &where)
{
    const childprocess::Outcome outcome = childprocess::run(program, args, {}, 600000);
    if (!outcome.succeeded())
        precondition::fail(outcome.report(program, args), where);
    return outcome.out;
}

QByteArray runPython(const QString &script, const QStringList &args, const precondition::Where &where)
{
    return run(kPython, QStringList{QStringLiteral("-c"), script} + args, where);
}

QByteArray runPythonFile(const QString &scriptFile, const QStringList &args, const precondition::Where &where)
{
    return run(kPython, QStringList{scriptFile} + args, where);
}

} // namespace testpeers
