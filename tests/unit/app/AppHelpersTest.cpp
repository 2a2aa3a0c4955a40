/*
 * Checks a job queue that runs on a shared thread pool and a timer driven by a virtual clock. The
 * queue test uses real threads, so its results are gathered under a mutex; the timer tests run on
 * simulated time that moves when the test calls advance.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/OrderedWorker.h"
#include "base/RepeatingTimer.h"
#include "base/ThreadSerialQueue.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using ::testing::ElementsAre;

TEST(OrderedWorker, RunsJobsOneAtATimeInOrderOnAConcurrentPool) {
    auto pool = std::make_shared<ThreadWorkerPool>(4);
    OrderedWorker worker(pool);
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> ran;
    std::atomic<int> running{0};
    bool overlapped = false;
    constexpr int kJobs = 200;

    for (int i = 0; i < kJobs; ++i)
        worker.enqueue([&, i] {
            // fetch_add returns the count before the increment, so anything but 0 means another
            // job was between this line and the decrement.
            if (running.fetch_add(1) != 0) overlapped = true;
            running.fetch_sub(1);
            // Notified under the lock: the test may end (and destroy `done`) once it sees the last.
            std::scoped_lock lock(mutex);
            ran.push_back(i);
            done.notify_all();
        });
    std::unique_lock lock(mutex);
    // A timeout isn't checked here: a lost job leaves `ran` short, and the comparison below fails.
    done.wait_for(lock, std::chrono::seconds(30), [&] { return ran.size() == kJobs; });

    std::vector<int> expected(kJobs);
    for (int i = 0; i < kJobs; ++i) expected[i] = i;
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(overlapped);
}

TEST(RepeatingTimer, TicksEveryIntervalUntilInvalidatedEvenFromItsOwnTick) {
    auto clock = std::make_shared<test::VirtualClock>();
    const Seconds start = clock->now();
    std::vector<double> ticks;
    std::unique_ptr<RepeatingTimer> timer;
    timer = std::make_unique<RepeatingTimer>(clock, Seconds{0.5}, [&] {
        ticks.push_back((clock->now() - start).count());
        // Five seconds would hold ten ticks of 0.5 s; invalidating in the third leaves 0.5, 1.0
        // and 1.5.
        if (ticks.size() == 3) timer->invalidate();
    });

    clock->advance(5);

    EXPECT_THAT(ticks, ElementsAre(0.5, 1.0, 1.5));
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(clock->pendingCount(), 0u);
}

TEST(RepeatingTimer, DestroyedTimerNeverTicks) {
    auto clock = std::make_shared<test::VirtualClock>();
    int ticks = 0;
    auto timer = std::make_unique<RepeatingTimer>(clock, Seconds{0.5}, [&] { ++ticks; });

    timer.reset();
    clock->advance(2);

    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace parlovo
