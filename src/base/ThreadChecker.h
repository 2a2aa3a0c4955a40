#pragma once
// Checks that a class which must stay on one thread (the main thread, mostly) is only used
// there. The owning thread is the one that created the checker; a class that is built on one
// thread and handed to another calls detach() once, and the next call binds it again.
// checkOnOwnerThread() is an assertion: active in every build we test, free in builds
// with NDEBUG.
#include <atomic>
#include <cassert>
#include <thread>

namespace parlovo {

class ThreadChecker {
public:
    bool isOnOwnerThread() const {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id expected{};
        // Bind lazily after detach(); afterwards compare only.
        if (owner_.compare_exchange_strong(expected, self)) return true;
        return expected == self;
    }
    void detach() { owner_.store(std::thread::id{}); }

private:
    mutable std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
};

}  // namespace parlovo

// Asserts that the calling thread is the checker's owner.
#define PARLOVO_CHECK_THREAD(checker) assert((checker).isOnOwnerThread() && "used from the wrong thread")
