#pragma once
// Runs jobs on a WorkerPool one at a time, in the order they were enqueued. The pool may
// run its jobs concurrently; starting and stopping the capture must not overtake each other.
// enqueue() is callable from any thread and never blocks. Jobs still queued when this object
// is destroyed run all the same (they must hold what they need, weakly if it may go).
#include <functional>
#include <memory>

#include "base/SerialQueue.h"

namespace parlovo {

class OrderedWorker {
public:
    explicit OrderedWorker(std::shared_ptr<WorkerPool> pool);
    void enqueue(std::function<void()> job);

private:
    struct State;
    static void drain(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace parlovo
