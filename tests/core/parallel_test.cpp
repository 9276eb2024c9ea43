/*
 * Checks how many workers are chosen for a load, that each job index runs exactly once, and which
 * exception reaches the caller when several jobs throw.
 */
#include "brelvo_core/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace brelvo_core::parallel {
namespace {

TEST(Parallel, WorkerCount) {
    struct Case {
        std::size_t items, min_per_worker, most;
    };
    // The zero minimum checks that it is not used as a plain divisor, and zero items must still
    // give one worker.
    const Case cases[] = {{0, 10, 1}, {9, 10, 1}, {10, 10, 1}, {1000, 0, 8}, {1'000'000, 1000, 8}};
    for (const Case& c : cases) {
        const std::size_t n = worker_count(c.items, c.min_per_worker);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, c.most) << c.items;
    }
}

TEST(Parallel, EveryJobRunsOnce) {
    for (std::size_t n : {0u, 1u, 3u, 8u}) {
        std::vector<std::atomic<int>> runs(n);
        run(n, [&](std::size_t i) { ++runs[i]; });
        for (auto& r : runs) EXPECT_EQ(r.load(), 1);
    }
}

TEST(Parallel, LowestThrownJobWins) {
    std::atomic<int> done{0};
    try {
        // Jobs 2 and 4 both throw; the caller must see job 2's error whatever the timing, and all
        // six jobs still run.
        run(6, [&](std::size_t i) {
            ++done;
            if (i == 4) throw std::bad_alloc();
            if (i == 2) throw std::runtime_error("two");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "two");
    }
    EXPECT_EQ(done.load(), 6);
}

}  // namespace
}  // namespace brelvo_core::parallel
