#pragma once
// A virtual clock for tests: MainQueue, SerialQueue and WorkerPool fakes that run their
// work on the test's thread, in order of due time (equal times in order of posting), only
// when the test calls runUntilIdle() or advance(). No test sleeps.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/MainQueue.h"
#include "base/SerialQueue.h"

namespace parlovo::test {

class VirtualClock : public MainQueue {
public:
    void post(std::function<void()> fn) override { schedule(0, std::move(fn), {}); }
    Cancellable postAfter(Seconds delay, std::function<void()> fn) override {
        auto c = Cancellable::make();
        schedule(delay.count(), std::move(fn), c);
        return c;
    }
    Seconds now() const override {
        std::scoped_lock lock(mutex_);
        return Seconds{now_};
    }

    // Runs everything due now, including work that due work posts for now.
    void runUntilIdle() { advance(0); }
    // Moves time forward by `by`, running each job at its due time.
    void advance(Seconds by) { advance(by.count()); }
    // The same in plain seconds, the tests' shorthand.
    void advance(double seconds) {
        double target;
        {
            std::scoped_lock lock(mutex_);
            target = now_ + seconds;
        }
        while (true) {
            std::function<void()> fn;
            Cancellable c;
            {
                std::scoped_lock lock(mutex_);
                auto it = jobs_.begin();
                if (it == jobs_.end() || it->first.first > target + 1e-12) {
                    now_ = target;
                    return;
                }
                if (it->first.first > now_) now_ = it->first.first;
                fn = std::move(it->second.fn);
                c = it->second.cancel;
                jobs_.erase(it);
            }
            if (!c.isCancelled()) fn();
        }
    }
    std::size_t pendingCount() const {
        std::scoped_lock lock(mutex_);
        std::size_t n = 0;
        for (const auto& [k, j] : jobs_)
            if (!j.cancel.isCancelled()) ++n;
        return n;
    }

    void schedule(double seconds, std::function<void()> fn, Cancellable cancel) {
        std::scoped_lock lock(mutex_);
        jobs_.emplace(std::make_pair(now_ + (seconds < 0 ? 0 : seconds), seq_++),
                      Job{std::move(fn), std::move(cancel)});
    }

private:
    struct Job {
        std::function<void()> fn;
        Cancellable cancel;
    };
    mutable std::mutex mutex_;
    double now_ = 1000.0;  // not zero, so that "never happened" (0) stays distinct
    std::uint64_t seq_ = 0;
    std::multimap<std::pair<double, std::uint64_t>, Job> jobs_;
};

// A serial queue whose jobs run on the virtual clock (so in the test's thread, in order).
class VirtualSerialQueue : public SerialQueue {
public:
    VirtualSerialQueue(VirtualClock& clock, std::string label) : clock_(clock), label_(std::move(label)) {}
    void async(std::function<void()> fn) override { clock_.schedule(0, std::move(fn), {}); }
    Cancellable asyncAfter(Seconds delay, std::function<void()> fn) override {
        return clock_.postAfter(delay, std::move(fn));
    }
    std::string label() const override { return label_; }

private:
    VirtualClock& clock_;
    std::string label_;
};

// Background work run on the virtual clock as well.
class VirtualWorkerPool : public WorkerPool {
public:
    explicit VirtualWorkerPool(VirtualClock& clock) : clock_(clock) {}
    void run(std::function<void()> fn) override { clock_.schedule(0, std::move(fn), {}); }

private:
    VirtualClock& clock_;
};

}  // namespace parlovo::test
