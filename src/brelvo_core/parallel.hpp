// Work split over threads for the large steps of one call (rendering the rows of a big sheet,
// summing and copying the archive's pieces). Each call starts its own threads and joins them before it returns, so nothing
// outlives the call and no state is shared between calls.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace brelvo_core::parallel {

// How many workers to give `items` units of work when each should get at least
// `min_per_worker`: 1 (stay on the calling thread) up to the machine's threads, at most 8.
std::size_t worker_count(std::size_t items, std::size_t min_per_worker);

// Runs job(0) .. job(n - 1), job(0) on the calling thread and the others on threads of their
// own, and returns once every one has ended. A job a thread cannot be started for runs on the
// calling thread. An exception a job throws (std::bad_alloc, say) is rethrown here after all
// have ended; when several throw, the one of the lowest job.
void run(std::size_t n, const std::function<void(std::size_t)>& job);

}  // namespace brelvo_core::parallel
