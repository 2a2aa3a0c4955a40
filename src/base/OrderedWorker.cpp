/*
 * Keeps jobs in a locked queue that a single pool job empties in order. The draining flag ensures
 * that at most one such drain is active.
 */
#include "base/OrderedWorker.h"

#include <deque>
#include <mutex>

namespace parlovo {

struct OrderedWorker::State {
    std::shared_ptr<WorkerPool> pool;
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool draining = false;
};

OrderedWorker::OrderedWorker(std::shared_ptr<WorkerPool> pool) : state_(std::make_shared<State>()) {
    state_->pool = std::move(pool);
}

void OrderedWorker::enqueue(std::function<void()> job) {
    {
        std::scoped_lock lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        if (state_->draining) return;  // the running drain picks it up
        state_->draining = true;
    }
    // The drain shares ownership of the state, so the queue outlives this object.
    auto state = state_;
    state_->pool->run([state] { drain(state); });
}

void OrderedWorker::drain(const std::shared_ptr<State>& state) {
    while (true) {
        std::function<void()> job;
        {
            std::scoped_lock lock(state->mutex);
            if (state->jobs.empty()) {
                // Cleared under the lock that found the queue empty; otherwise a job added in
                // between would be stranded.
                state->draining = false;
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // Runs unlocked, so a job may itself call enqueue.
        job();
    }
}

}  // namespace parlovo
