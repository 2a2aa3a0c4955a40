#pragma once
// The main thread's queue: every state machine and delegate callback runs here.
// post/postAfter are callable from any thread; work runs on the main thread in order
// of due time (equal times in order of posting). now() is monotonic, from an arbitrary origin,
// and callable from any thread.
#include <functional>

#include "base/Cancellable.h"
#include "base/Duration.h"

namespace parlovo {

class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> fn) = 0;
    virtual Cancellable postAfter(Seconds delay, std::function<void()> fn) = 0;
    virtual Seconds now() const = 0;
};

}  // namespace parlovo
