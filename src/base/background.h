#pragma once

// Work handed to a thread of its own, so that it overlaps with what the caller does meanwhile.

#include <future>
#include <system_error>

namespace rs {

// Starts `work` on a thread of its own; when no thread can be had, does it here and now. Either
// way the future gives its outcome (its result, or what it threw) and, destroyed unread, waits
// for it to end: whatever the work uses must be declared before the future.
template <class Work> auto startWork(Work work) -> std::future<decltype(work())> {
    try {
        return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto done = task.get_future();
        task();
        return done;
    }
}

} // namespace rs
