#pragma once
// A repeating timer on the main queue: `tick` runs every `interval` on the main
// thread until invalidate() or destruction. Create, invalidate and destroy it on the main
// thread; a tick already due when it is invalidated does not run.
#include <functional>
#include <memory>

#include "base/Duration.h"
#include "base/MainQueue.h"

namespace parlovo {

class RepeatingTimer {
public:
    RepeatingTimer(std::shared_ptr<MainQueue> main, Seconds interval, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void invalidate();
    bool isValid() const;

private:
    struct State;
    static void schedule(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace parlovo
