#include "base/RepeatingTimer.h"

namespace parlovo {

struct RepeatingTimer::State {
    std::shared_ptr<MainQueue> main;
    Seconds interval{0};
    std::function<void()> tick;
    Cancellable pending;
    bool valid = true;
};

RepeatingTimer::RepeatingTimer(std::shared_ptr<MainQueue> main, Seconds interval, std::function<void()> tick)
    : state_(std::make_shared<State>()) {
    state_->main = std::move(main);
    state_->interval = interval;
    state_->tick = std::move(tick);
    schedule(state_);
}

RepeatingTimer::~RepeatingTimer() { invalidate(); }

void RepeatingTimer::invalidate() {
    state_->valid = false;
    state_->pending.cancel();
}

bool RepeatingTimer::isValid() const { return state_->valid; }

void RepeatingTimer::schedule(const std::shared_ptr<State>& state) {
    // The scheduled work holds the state weakly: a destroyed timer leaves nothing behind.
    std::weak_ptr<State> weak = state;
    state->pending = state->main->postAfter(state->interval, [weak] {
        auto s = weak.lock();
        if (!s || !s->valid) return;
        s->tick();
        if (s->valid) schedule(s);  // the tick may have invalidated its own timer
    });
}

}  // namespace parlovo
