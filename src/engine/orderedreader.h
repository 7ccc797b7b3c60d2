#pragma once
// Reads report workbooks on several threads ahead of the run that merges them, and
// hands the results over strictly in file order. Only a small window of files is read
// ahead, so memory does not grow with the number of reports.

#include "engine/reportreader.h"

#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class OrderedReader final {
public:
    // threads: 0 takes every core; 1 reads each file on the calling thread when it is taken.
    OrderedReader(QStringList files, const ReadPlan &plan, int threads);
    ~OrderedReader();
    OrderedReader(const OrderedReader &) = delete;
    OrderedReader &operator=(const OrderedReader &) = delete;

    // The result of file `index`; files must be taken in order, each once.
    ReportData take(int index);
    // No further file is started; files being read are finished and dropped.
    void stop();

private:
    void work();

    QStringList m_files;
    const ReadPlan &m_plan;
    int m_window = 1;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, ReportData> m_done;
    int m_next = 0;   // next file to start
    int m_taken = 0;  // files handed over so far
    bool m_stop = false;
};

} // namespace engine
