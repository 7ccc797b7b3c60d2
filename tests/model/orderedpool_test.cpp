// The ordered pool under the folder scan and the consolidation's reading: results in
// item order whatever the threads, a worker's exception thrown again where the item is
// taken, and never more than twice the threads' number of items ahead of the consumer.
#include "model/orderedpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace {

TEST(OrderedPool, ResultsInItemOrderAndAWorkersExceptionAtItsItem)
{
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        constexpr int kCount = 40;
        std::atomic<int> started{0};
        std::atomic<int> taken{0};
        std::atomic<int> furthestAhead{0};
        model::OrderedPool<std::string> pool(kCount, threads, [&](int index) {
            const int ahead = ++started - taken.load();
            int seen = furthestAhead.load();
            while (ahead > seen && !furthestAhead.compare_exchange_weak(seen, ahead)) {
            }
            if (index == 7)
                throw std::runtime_error("item 7");
            return std::to_string(index * index);
        });
        for (int i = 0; i < kCount; ++i) {
            if (i == 7) {
                EXPECT_THROW(
                    {
                        try {
                            pool.take(i);
                        } catch (const std::runtime_error &e) {
                            EXPECT_STREQ(e.what(), "item 7");
                            throw;
                        }
                    },
                    std::runtime_error);
            } else {
                EXPECT_EQ(pool.take(i), std::to_string(i * i));
            }
            ++taken;
        }
        EXPECT_LE(furthestAhead.load(), threads == 1 ? 1 : 2 * threads + 1);
    }
}

TEST(OrderedPool, StoppingDropsTheItemsUnderWayAndStartsNoMore)
{
    std::atomic<int> started{0};
    {
        model::OrderedPool<int> pool(1000, 4, [&](int index) {
            ++started;
            return index;
        });
        EXPECT_EQ(pool.take(0), 0);
        pool.stop();
    }
    EXPECT_LE(started.load(), 1 + 2 * 4 + 4);
}

} // namespace
