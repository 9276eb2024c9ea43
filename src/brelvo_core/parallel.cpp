/*
 * Chooses how many workers a task deserves, and runs numbered jobs with a thread each, holding
 * back what they throw until the threads are joined. Jobs left without a thread run on the caller
 * after job 0, so a shortage of threads costs speed, not results.
 */
#include "brelvo_core/parallel.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace brelvo_core::parallel {

std::size_t worker_count(std::size_t items, std::size_t min_per_worker) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    static const std::size_t machine = std::max<std::size_t>(1, std::min<std::size_t>(8, std::thread::hardware_concurrency()));
    if (min_per_worker == 0) min_per_worker = 1;
    return std::max<std::size_t>(1, std::min(machine, items / min_per_worker));
}

void run(std::size_t n, const std::function<void(std::size_t)>& job) {
    if (n == 0) return;
    // One slot per job, so that no two threads write the same element and no lock is needed.
    std::vector<std::exception_ptr> thrown(n);
    auto guarded = [&](std::size_t i) {
        try {
            job(i);
        } catch (...) {
            thrown[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here;  // jobs no thread could be started for
    // Reserving up front keeps the push_backs below from throwing while started threads are still
    // unjoined.
    try {
        threads.reserve(n - 1);
        here.reserve(n - 1);
    } catch (const std::bad_alloc&) {
        for (std::size_t i = 0; i < n; ++i) guarded(i);
        for (auto& e : thrown)
            if (e) std::rethrow_exception(e);
        return;
    }
    for (std::size_t i = 1; i < n; ++i) {
        try {
            threads.emplace_back(guarded, i);
        } catch (const std::system_error&) {
            here.push_back(i);
        } catch (const std::bad_alloc&) {
            here.push_back(i);
        }
    }
    guarded(0);
    for (std::size_t i : here) guarded(i);
    for (std::thread& t : threads) t.join();
    for (auto& e : thrown)
        if (e) std::rethrow_exception(e);
}

}  // namespace brelvo_core::parallel
