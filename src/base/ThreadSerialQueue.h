#pragma once
// SerialQueue on its own thread (std::thread): jobs run one at a time in order of due
// time. The destructor drops pending jobs and joins after the running one; when it runs on
// the queue's own thread (the last owner let go inside a job) it detaches instead, with a
// log line, and the thread ends after that job.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/SerialQueue.h"

namespace parlovo {

class ThreadSerialQueue : public SerialQueue {
public:
    explicit ThreadSerialQueue(std::string label);
    ~ThreadSerialQueue() override;
    void async(std::function<void()> fn) override;
    Cancellable asyncAfter(Seconds delay, std::function<void()> fn) override;
    std::string label() const override { return label_; }

private:
    struct State;
    std::string label_;
    // Shared with the thread, so that a detached thread never touches a destroyed queue.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

// A small fixed pool of threads for background work. Destroyed from one of its own threads,
// it detaches them (logged) rather than join a thread from itself.
class ThreadWorkerPool : public WorkerPool {
public:
    explicit ThreadWorkerPool(unsigned threads = 2);
    ~ThreadWorkerPool() override;
    void run(std::function<void()> fn) override;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

}  // namespace parlovo
