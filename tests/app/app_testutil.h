#pragma once
// Helpers of the window tests: an application object, a prompter that answers from a
// script and records what it was shown, an opener that records instead of starting
// programs, and a closer for the modal windows a run shows.

#include "model/filehelpers.h"
#include "model/prompter.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <ostream>

namespace apptest {

void ensureApplication();

class ScriptedPrompter final : public model::Prompter {
public:
    struct Shown {
        QString caption;
        QString text;
        bool question = false;
    };
    // Answers in order; a question beyond the script is answered No.
    std::deque<Answer> answers;
    std::vector<Shown> shown;

    void showMessage(Icon, const QString &text) override { shown.push_back({QString(), text, false}); }
    Answer ask(const QString &caption, const QString &text, bool) override
    {
        shown.push_back({caption, text, true});
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList texts() const
    {
        QStringList list;
        for (const Shown &s : shown)
            list << s.text;
        return list;
    }
};

class RecordingOpener final : public model::DesktopOpener {
public:
    QStringList opened;
    Result open(const QString &fileName) override
    {
        opened << fileName;
        return Result::Opened;
    }
};

// Closes every modal window that comes up while it lives and keeps their titles.
class ModalCloser final {
public:
    ModalCloser();
    QStringList titles;

private:
    QTimer m_timer;
};

// Runs the event loop until `done` holds or `ms` passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int ms = 120000);

void writeText(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// Runs /usr/bin/python3 with a script text and arguments; returns its standard output
// (fails the test when it fails).
QByteArray runPython(const QString &script, const QStringList &args = {});

} // namespace apptest

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
