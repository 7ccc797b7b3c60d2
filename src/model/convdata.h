#pragma once
// The plain types that carry amounts from the report workbooks to the output workbooks
// of a consolidation. They hold no logic beyond ownership.

#include "model/sinks.h"
#include "xl/core/money.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>
#include <vector>

namespace model {

// Opening balance, turnover and closing balance, each debit and credit.
enum TObEnum { nsDT, nsKT, obDT, obKT, ksDT, ksKT };
using arOB = std::array<xl::Money, 6>;
// Current and previous year of a balance-sheet or income code.
enum TBalEnum { beCY, bePY };
using arBal = std::array<xl::Money, 2>;
// Debit and credit of a previous-year closing balance.
enum TRetEnum { reDT, reKT };
using arRet = std::array<xl::Money, 2>;
// The activities the extra-budgetary reconciliation compares.
enum class TIDActivity { idaID, idaNF, idaRA, idaDES, idaDMP };

// The control values of one report file or of the consolidated result: one amount per
// cell of the kind's sum list, in list order.
struct TControlData {
    QString filename;
    QString OrgName;
    std::vector<xl::Money> TB, IB, MB, Prov, RetEar, NF, RA, DES, DMP;
};

// One report file's values of one account or code. Filename is the full path.
struct TSmItem {
    QString Org;
    QString Filename;
    arOB BD{}, ID{}, DD{};
};
struct TActItem {
    QString Org;
    QString Filename;
    arOB Act{};
};
struct TBalItem {
    QString Org;
    QString Filename;
    arBal BD{}, ID{}, DSD{}, TOTAL{};
};
struct TRetItem {
    QString Org;
    QString Filename;
    arRet BD{}, ID{}, DD{};
};

// Index entry of one selected account or code: its template row (also its row in every
// report), its name from the template and one item per report, in processing order.
// The entry owns its items.
template <class Item>
struct TIndexEntry {
    int row = 0;
    std::vector<std::unique_ptr<Item>> items;
    QString name;
};
using TSmData = TIndexEntry<TSmItem>;   // accounts of the trial balance
using TActData = TIndexEntry<TActItem>; // accounts of the four fund sheets
using TBalData = TIndexEntry<TBalItem>; // balance-sheet and income codes
using TRetData = TIndexEntry<TRetItem>; // previous-year accounts

// Base of the consolidation threads. The status fields are read by the large status
// window from the GUI thread while the run writes them, so they change only under a
// lock and are read as a whole snapshot.
class TCustomConvertThread : public QThread, public ILargeStatusSource {
public:
    using QThread::QThread;
    // Qt waits for the run's thread by means the thread checker cannot follow: taking the
    // run's two locks orders the thread's last use of these fields before their end.
    ~TCustomConvertThread() override
    {
        const std::lock_guard hold(m_holdMutex);
        const QMutexLocker status(&m_statusMutex);
    }

    QDateTime StartTime;

    // The clock the run's time and the questions' time are taken from, in milliseconds:
    // a steady one unless a test gives its own, so that no test waits on the real one.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    qint64 now() const
    {
        return m_clock ? m_clock()
                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    }
    // The run begins now: StartTime and the clock its time is counted from.
    void markStart()
    {
        StartTime = QDateTime::currentDateTime();
        m_startedAt = now();
    }
    // The run's time so far without the time its questions were open.
    qint64 msecsRun() const { return std::max<qint64>(0, now() - m_startedAt - msecsAsked()); }

    LargeStatus StatusSnapshot() const override
    {
        QMutexLocker lock(&m_statusMutex);
        return m_status;
    }
    // Asks the run to stop at its next test of Terminated(); also before it started.
    void RequestCancel() override
    {
        m_cancel = true;
        requestInterruption();
        HoldForAnswer(false);
    }
    void HoldForAnswer(bool hold) override
    {
        std::lock_guard lock(m_holdMutex);
        if (hold && !m_held)
            m_askedSince = now();
        else if (!hold && m_held)
            m_askedMsecs += now() - m_askedSince;
        m_held = hold;
        if (!hold)
            m_released.notify_all();
    }
    // Tested by the run's own thread only, between files, sheets, cells and outputs:
    // while a stop question is open the run waits here for its answer.
    bool Terminated() const { return waitForAnswer() || isInterruptionRequested(); }
    // How long stop questions have been open, the one open now included: the run's time
    // leaves out what the user took to answer.
    qint64 msecsAsked() const
    {
        std::lock_guard lock(m_holdMutex);
        return m_askedMsecs + (m_held ? now() - m_askedSince : 0);
    }
    // A question of the run's own (the new name of an output it could not save) was open
    // this long: it is left out of the run's time too.
    void addMsecsAsked(qint64 msecs)
    {
        std::lock_guard lock(m_holdMutex);
        m_askedMsecs += msecs;
    }
    // The run is waiting for the answer to a stop question.
    bool waiting() const
    {
        std::lock_guard lock(m_holdMutex);
        return m_waiting;
    }
    // Lets the status window take over the current fields at once; between two calls it
    // follows them on its own timer.
    virtual void RefreshStatus() = 0;

protected:
    // While a stop question is open the run's own thread waits here for the answer. A run
    // carried out on the thread that owns it (tests, the command-line driver) has no
    // window to wait for. Gives whether the run was asked to stop, read under the lock so
    // that the destructor's lock orders that read too.
    bool waitForAnswer() const
    {
        if (QThread::currentThread() == thread())
            return m_cancel;
        std::unique_lock lock(m_holdMutex);
        m_waiting = m_held;
        m_released.wait(lock, [this] { return !m_held; });
        m_waiting = false;
        return m_cancel;
    }
    // updateStatus([](LargeStatus &s) { s.statusTop = ...; s.progress = ...; }). The
    // counters do not go on while a stop question is open: the run waits for the answer.
    template <class Change>
    void updateStatus(Change &&change)
    {
        waitForAnswer();
        QMutexLocker lock(&m_statusMutex);
        change(m_status);
    }

private:
    std::atomic_bool m_cancel = false;
    // The standard ones, whose waits the thread checker follows.
    mutable std::mutex m_holdMutex;
    mutable std::condition_variable m_released;
    bool m_held = false;
    mutable bool m_waiting = false;
    Clock m_clock;
    qint64 m_startedAt = 0;
    qint64 m_askedSince = 0;    // while held
    qint64 m_askedMsecs = 0;    // of the questions answered, the run's own included
    mutable QMutex m_statusMutex;
    LargeStatus m_status;
};

} // namespace model
