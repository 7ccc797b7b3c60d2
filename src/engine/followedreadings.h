#pragma once
// Several reports are read side by side, but the status window follows one of them: the
// report the run waits for. Each reading keeps how far it is, so that the window shows a
// report's progress from the moment the run turns to it, and only the followed reading
// reaches the window.

#include "engine/reportreader.h"

#include <QString>

#include <mutex>
#include <vector>

namespace engine {

class ReportStatus;

class FollowedReadings {
public:
    FollowedReadings(ReportStatus &status, int count);

    // The progress of report `index`, for the thread that reads it.
    class Progress final : public ReadProgress {
    public:
        Progress(FollowedReadings &readings, int index) : m_readings(readings), m_index(index) {}
        void step(const QString &sheet, const QString &text, int count) override;
        void done(int count) override;

    private:
        FollowedReadings &m_readings;
        int m_index;
    };

    // The run waits for report `index` now, named `shownName`: the window names it under
    // `caption` and shows how far its reading is (it loads while its reading has not begun).
    void follow(int index, const QString &shownName, const QString &caption);

private:
    struct Reading {
        bool begun = false;
        QString sheet;
        QString text;
        int count = 0;
        int done = 0;
    };
    // Changes the reading of report `index` and shows it when it is the followed one.
    template <class Change>
    void change(int index, Change &&change);
    void show(const Reading &reading); // with m_mutex held

    ReportStatus &m_status;
    std::mutex m_mutex;
    std::vector<Reading> m_readings; // guarded by m_mutex
    int m_followed = -1;             // guarded by m_mutex
};

} // namespace engine
