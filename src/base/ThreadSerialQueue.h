#pragma once
// SerialQueue on its own thread (std::thread): jobs run one at a time in order of due
// time. The destructor drops pending jobs and joins after the running one.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/SerialQueue.h"

namespace parlovo {

class ThreadSerialQueue : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string label);
    ~ThreadSerialQueue() override;
    void async(std::function<void()> fn) override;
    Cancellable asyncAfter(double seconds, std::function<void()> fn) override;
    std::string label() const override { return label_; }

private:
    void loop();
    using Clock = std::chrono::steady_clock;
    struct Job {
        std::function<void()> fn;
        Cancellable cancel;
    };
    std::string label_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, Job> jobs_;
    std::uint64_t sequence_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// A small fixed pool of threads for background work.
class ThreadWorkerPool : public WorkerPool {
public:
    explicit ThreadWorkerPool(unsigned threads = 2);
    ~ThreadWorkerPool() override;
    void run(std::function<void()> fn) override;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace parlovo
