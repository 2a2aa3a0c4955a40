#include "base/ThreadSerialQueue.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

using Clock = std::chrono::steady_clock;

// Joins each thread, except the calling one: a thread cannot join itself (the C++ runtime
// throws "Resource deadlock avoided"). That one is detached and ends after its current job;
// it holds the shared state, never the destroyed object.
void joinAllButSelf(std::vector<std::thread>& threads, const std::string& what) {
    const auto self = std::this_thread::get_id();
    for (auto& t : threads) {
        if (!t.joinable()) continue;
        if (t.get_id() == self) {
            v2log(what + " released on its own thread — detaching it");
            t.detach();
        } else {
            t.join();
        }
    }
}

}  // namespace

struct ThreadSerialQueue::State {
    struct Job {
        std::function<void()> fn;
        Cancellable cancel;
    };
    std::mutex mutex;
    std::condition_variable cv;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, Job> jobs;
    std::uint64_t sequence = 0;
    bool stopping = false;

    void loop(const std::string& label) {
        // Thread names are limited to 15 characters; the tail of the label is the useful part.
        std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
        prctl(PR_SET_NAME, name.c_str());
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (jobs.empty()) {
                cv.wait(lock);
                continue;
            }
            auto it = jobs.begin();
            if (it->first.first > Clock::now()) {
                cv.wait_until(lock, it->first.first);
                continue;
            }
            Job job = std::move(it->second);
            jobs.erase(it);
            if (job.cancel.isCancelled()) continue;
            lock.unlock();
            job.fn();
            // The job's captures (possibly the queue's last owner) go before the lock is taken.
            job = {};
            lock.lock();
        }
    }
};

ThreadSerialQueue::ThreadSerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, label = label_] { state->loop(label); });
}

ThreadSerialQueue::~ThreadSerialQueue() {
    decltype(state_->jobs) dropped;  // destroyed unlocked: a job may hold an owner of another queue
    {
        std::scoped_lock lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    state_->cv.notify_all();
    std::vector<std::thread> threads;
    threads.push_back(std::move(thread_));
    joinAllButSelf(threads, "Serial queue " + label_);
}

void ThreadSerialQueue::async(std::function<void()> fn) { asyncAfter(Seconds{0}, std::move(fn)); }

Cancellable ThreadSerialQueue::asyncAfter(Seconds delay, std::function<void()> fn) {
    auto cancel = Cancellable::make();
    auto due = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay < Seconds{0} ? Seconds{0} : delay);
    // Once the job is queued it may run, and drop this queue's last owner, before we return:
    // only the shared state is touched after that.
    auto state = state_;
    {
        std::scoped_lock lock(state->mutex);
        if (state->stopping) return cancel;
        state->jobs.emplace(std::make_pair(due, state->sequence++), State::Job{std::move(fn), cancel});
    }
    state->cv.notify_all();
    return cancel;
}

struct ThreadWorkerPool::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;

    void loop() {
        prctl(PR_SET_NAME, "parlovo-worker");
        std::unique_lock lock(mutex);
        while (true) {
            cv.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping) return;
            auto fn = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            fn();
            fn = nullptr;  // its captures may hold the pool's last owner: released unlocked
            lock.lock();
        }
    }
};

ThreadWorkerPool::ThreadWorkerPool(unsigned threads) : state_(std::make_shared<State>()) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([state = state_] { state->loop(); });
}

ThreadWorkerPool::~ThreadWorkerPool() {
    decltype(state_->jobs) dropped;
    {
        std::scoped_lock lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->jobs);
    }
    state_->cv.notify_all();
    joinAllButSelf(threads_, "Worker pool");
}

void ThreadWorkerPool::run(std::function<void()> fn) {
    auto state = state_;  // as in ThreadSerialQueue::asyncAfter
    {
        std::scoped_lock lock(state->mutex);
        if (state->stopping) return;
        state->jobs.push_back(std::move(fn));
    }
    state->cv.notify_one();
}

}  // namespace parlovo
