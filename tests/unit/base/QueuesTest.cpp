/*
 * Checks order, cancelling and lifetime in the queues that run work later: the virtual clock that
 * tests move by hand, the real thread queue and worker pool, and notifications delivered through a
 * queue. Virtual time needs no real waiting; the tests with threads wait on a condition variable
 * or a future, with a time limit.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "base/ThreadSerialQueue.h"
#include "fakes/VirtualClock.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

TEST(VirtualClock, RunsDueWorkInOrderAndSkipsCancelled) {
    test::VirtualClock clock;
    std::vector<std::string> ran;
    Seconds start = clock.now();
    // to_string rounds to six decimals, so a tiny error in the sum still gives "0.500000", of
    // which the first three characters are kept.
    clock.postAfter(Seconds{0.5},
                    [&] { ran.push_back("b@" + std::to_string((clock.now() - start).count()).substr(0, 3)); });
    clock.postAfter(Seconds{0.3}, [&] {
        ran.push_back("a");
        clock.postAfter(Seconds{0.1}, [&] { ran.push_back("a+0.1"); });  // due at 0.4, before b
    });
    auto cancelled = clock.postAfter(Seconds{0.2}, [&] { ran.push_back("cancelled"); });
    clock.post([&] { ran.push_back("now"); });
    cancelled.cancel();

    clock.advance(0.29);
    EXPECT_EQ(ran, (std::vector<std::string>{"now"}));
    // While a runs, the clock must show a's own due time, 0.3, and not the end of this advance.
    // Its follow-up is then due at 0.4 and runs before b; counted from 0.5 it would be due at 0.6
    // and still be pending.
    clock.advance(0.21);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a", "a+0.1", "b@0.5"}));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(ThreadSerialQueue, RunsJobsOneAtATimeInDueOrderAndCancels) {
    std::vector<int> ran;
    std::mutex m;
    std::condition_variable cv;
    {
        ThreadSerialQueue queue("com.parlovo.test");
        auto record = [&](int i) {
            return [&, i] {
                std::scoped_lock lock(m);
                ran.push_back(i);
                cv.notify_all();
            };
        };
        queue.asyncAfter(Seconds{0.05}, record(3));
        // Would be the first of the delayed jobs to run, so a cancel without effect would put a 2
        // in the result.
        queue.asyncAfter(Seconds{0.02}, record(2)).cancel();
        queue.async(record(1));
        queue.asyncAfter(Seconds{0.03}, record(4));
        // Declared after the queue, so it is released before the queue is destroyed when the block
        // ends; jobs need this mutex to finish.
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return ran.size() == 3; });
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 4, 3}));
}

// A job that drops the last owner of its own queue or pool (a refresh completion, a capture
// callback) must not make the thread join itself: that aborts the whole program.
TEST(BackgroundThreads, ReleasedOnTheirOwnThreadTheyEndWithoutAborting) {
    using Submit = std::function<void(std::function<void()>)>;
    struct Case {
        const char* name;
        std::function<std::pair<std::shared_ptr<void>, Submit>()> make;
    };
    const std::vector<Case> cases = {
        {"serial queue",
         [] {
             auto queue = std::make_shared<ThreadSerialQueue>("com.parlovo.test");
             // Holds a raw pointer so that submit does not become a second owner, which would keep
             // the queue alive through the job's reset.
             Submit submit = [raw = queue.get()](std::function<void()> fn) { raw->async(std::move(fn)); };
             return std::pair{std::shared_ptr<void>(queue), submit};
         }},
        {"worker pool",
         [] {
             auto pool = std::make_shared<ThreadWorkerPool>(2);
             Submit submit = [raw = pool.get()](std::function<void()> fn) { raw->run(std::move(fn)); };
             return std::pair{std::shared_ptr<void>(pool), submit};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [owner, submit] = c.make();
        auto released = std::make_shared<std::promise<void>>();
        auto done = released->get_future();

        // The job carries the last owner, so the reset destroys the queue or pool on its own
        // thread. The promise is fulfilled after that, so a ready future means that the destructor
        // returned. The promise is shared because std::function needs a copyable callable.
        submit([owner = std::move(owner), released]() mutable {
            owner.reset();
            released->set_value();
        });

        EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

TEST(QueueNotifications, ObserversRunOnTheMainQueueUntilTheirTokenGoes) {
    test::VirtualClock clock;
    QueueNotifications center(clock);
    int a = 0, b = 0;
    auto tokenA = center.observe("com.parlovo.transcriptHistoryDidChange", [&] { ++a; });
    auto tokenB = center.observe("other", [&] { ++b; });

    center.post("com.parlovo.transcriptHistoryDidChange");
    EXPECT_EQ(a, 0);  // delivered on the main queue, not inline
    clock.runUntilIdle();
    // Dropped before the second post, so a stays at 1.
    tokenA.reset();
    center.post("com.parlovo.transcriptHistoryDidChange");
    clock.runUntilIdle();

    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace parlovo
