#include "base/ThreadSerialQueue.h"

#include <sys/prctl.h>

namespace parlovo {

ThreadSerialQueue::ThreadSerialQueue(std::string label) : label_(std::move(label)), thread_([this] { loop(); }) {}

ThreadSerialQueue::~ThreadSerialQueue() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

void ThreadSerialQueue::async(std::function<void()> fn) { asyncAfter(0, std::move(fn)); }

Cancellable ThreadSerialQueue::asyncAfter(double seconds, std::function<void()> fn) {
    auto cancel = Cancellable::make();
    auto due = Clock::now() +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) return cancel;
        jobs_.emplace(std::make_pair(due, sequence_++), Job{std::move(fn), cancel});
    }
    cv_.notify_all();
    return cancel;
}

void ThreadSerialQueue::loop() {
    // Thread names are limited to 15 characters; the tail of the label is the useful part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    prctl(PR_SET_NAME, name.c_str());
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (jobs_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto it = jobs_.begin();
        if (it->first.first > Clock::now()) {
            cv_.wait_until(lock, it->first.first);
            continue;
        }
        Job job = std::move(it->second);
        jobs_.erase(it);
        if (job.cancel.isCancelled()) continue;
        lock.unlock();
        job.fn();
        lock.lock();
    }
}

ThreadWorkerPool::ThreadWorkerPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] {
            prctl(PR_SET_NAME, "parlovo-worker");
            std::unique_lock lock(mutex_);
            while (true) {
                cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                auto fn = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            }
        });
    }
}

ThreadWorkerPool::~ThreadWorkerPool() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadWorkerPool::run(std::function<void()> fn) {
    {
        std::scoped_lock lock(mutex_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

}  // namespace parlovo
