#pragma once
// A named queue that runs one job at a time, in order, off the main thread
// (the delivery queue "com.parlovo.textdelivery", the sound queue). Callable from any thread.
#include <functional>
#include <string>

#include "base/Cancellable.h"
#include "base/Duration.h"

namespace parlovo {

class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> fn) = 0;
    virtual Cancellable asyncAfter(Seconds delay, std::function<void()> fn) = 0;
    virtual std::string label() const = 0;
};

// Background work (capture start/stop, device listing, token requests). Jobs may run
// concurrently; results go back through MainQueue::post.
class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    virtual void run(std::function<void()> fn) = 0;
};

}  // namespace parlovo
