/*
 * Runs a flash as a chain of one-shot timers: flash() resets the count and posts the first tick,
 * and each tick() posts the next until the count passes 5.
 */
#include "app/StatusItemFlasher.h"

namespace parlovo {

StatusItemFlasher::StatusItemFlasher(MainQueue& main, std::function<void(bool)> setTinted)
    : main_(main), setTinted_(std::move(setTinted)) {}

StatusItemFlasher::~StatusItemFlasher() { timer_.cancel(); }

void StatusItemFlasher::flash() {
    // Without this, an earlier chain would go on advancing the same counter_.
    timer_.cancel();
    counter_ = 0;
    running_ = true;
    std::weak_ptr<StatusItemFlasher> weak = weak_from_this();
    timer_ = main_.postAfter(kTickSeconds, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

void StatusItemFlasher::tick() {
    if (counter_ > 5) {
        running_ = false;
        setTinted_(false);
        return;
    }
    setTinted_(counter_ % 2 == 0);
    ++counter_;
    std::weak_ptr<StatusItemFlasher> weak = weak_from_this();
    timer_ = main_.postAfter(kTickSeconds, [weak] {
        if (auto self = weak.lock()) self->tick();
    });
}

}  // namespace parlovo
