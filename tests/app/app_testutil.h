#pragma once
// Helpers of the window tests: an application object, a prompter that answers from a
// script and records what it was shown, an opener that records instead of starting
// programs, a closer for the modal windows a run shows, the new-period dialog filled in,
// and the template the window tests' reports are written against.

#include "common/peers.h"
#include "common/testfiles.h"
#include "common/workbook_plan.h"
#include "model/filehelpers.h"
#include "model/prompter.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QWidget;

namespace app {
class TNewPeriod;
}
namespace compare {
class TCompareReports;
}

namespace apptest {

void ensureApplication();

class ScriptedPrompter final : public model::Prompter {
public:
    struct Shown {
        QString caption;
        QString text;
        bool question = false;
        bool offeredNoToAll = false;
        bool withoutIcon = false;
    };
    // Answers in order; a question beyond the script is answered No.
    std::deque<Answer> answers;
    std::vector<Shown> shown;
    // Runs while a question is "open", before it is answered.
    std::function<void(const QString &text)> whileAsked;
    // Runs while any message or question is "open".
    std::function<void(const QString &text)> whileShown;

    void showMessage(Icon, const QString &text) override
    {
        shown.push_back({QString(), text, false});
        if (whileShown)
            whileShown(text);
    }
    Answer ask(const QString &caption, const QString &text, bool offerNoToAll) override
    {
        shown.push_back({caption, text, true, offerNoToAll});
        if (whileShown)
            whileShown(text);
        if (whileAsked)
            whileAsked(text);
        if (answers.empty())
            return Answer::No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    Answer askWithoutIcon(const QString &caption, const QString &text) override
    {
        const Answer answer = ask(caption, text, false);
        shown.back().withoutIcon = true;
        return answer;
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
    // Sees each modal window before it is closed.
    std::function<void(QWidget *modal)> seen;

private:
    QTimer m_timer;
};

// The titles of the status windows (the scan's, the comparison's, the consolidation's)
// shown now: a window a run shows must never stand under one of them.
QStringList statusWindowsShown();

// Runs the event loop until `done` holds or `ms` passed; true when it holds.
bool waitUntil(const std::function<bool()> &done, int ms = 120000);

// Types the name and the folder into the new-period dialog and leaves only the radio
// button `choice` ("rbEmpty", "rbCopy", "rbFile", "rbInternet") checked, none for nullptr.
void fillNewPeriod(app::TNewPeriod &dialog, const QString &name, const QString &folder, const char *choice);

// Side 1 of `reports` "/r1" with a.xls ("А") and b.xls ("Б"), side 2 "/r2" with a.xls
// ("А"), paired automatically: a.xls has its partner, b.xls has none.
void pairTwoOfOne(compare::TCompareReports &reports);

// A template of the window tests' layout in `format`: accounts 1011-1016 with their
// names in rows 14-19 of the sheet `sheetName`, the input columns 15-34 unlocked, the
// debit and credit totals O20 and P20.
testpeers::BookPlan templateBook(const QString &path, const QString &format, const QString &sheetName);

} // namespace apptest
