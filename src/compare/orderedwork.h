#pragma once
// Work items done on several threads while their results are taken strictly in item
// order on the calling thread, a bounded distance ahead so memory does not grow with
// the number of items.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace compare {

// `work(i)` runs on a worker thread (it must not touch shared state); `take(i, result)`
// runs on the calling thread for i = 0, 1, ... count - 1. threads: 0 takes every core,
// 1 does everything on the calling thread. An exception of `take` stops the workers
// and passes on; `work` must not throw.
template <class Result>
void forEachOrdered(int count, int threads, const std::function<Result(int)> &work,
                    const std::function<void(int, Result &)> &take)
{
    if (threads <= 0)
        threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int i = 0; i < count; ++i) {
            Result r = work(i);
            take(i, r);
        }
        return;
    }
    const int window = 2 * threads;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, Result> done;
    int next = 0;
    int taken = 0;
    bool stop = false;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (;;) {
                int index;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= count || next < taken + window; });
                    if (stop || next >= count)
                        return;
                    index = next++;
                }
                Result r = work(index);
                std::lock_guard lock(mutex);
                done.emplace(index, std::move(r));
                changed.notify_all();
            }
        });
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread &t : workers)
            t.join();
    };
    try {
        for (int i = 0; i < count; ++i) {
            Result r;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return done.contains(i); });
                r = std::move(done.at(i));
                done.erase(i);
                taken = i + 1;
            }
            changed.notify_all();
            take(i, r);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

} // namespace compare
