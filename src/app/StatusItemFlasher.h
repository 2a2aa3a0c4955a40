#pragma once
// Flashes the tray icon: a tick every 0.3 s; ticks 1, 3, 5 show the tinted icon, 2, 4, 6 the
// plain one, and the 7th restores it and ends (2.1 s in all). Main thread; the timer holds
// the flasher weakly.
// On Linux: the status item is the tray icon.
#include <functional>
#include <memory>

#include "base/Duration.h"
#include "base/MainQueue.h"

namespace parlovo {

class StatusItemFlasher : public std::enable_shared_from_this<StatusItemFlasher> {
public:
    static constexpr Seconds kTickSeconds{0.3};
    // setTinted(true): the flash image with the teal tint; false: the normal image, no tint.
    StatusItemFlasher(MainQueue& main, std::function<void(bool tinted)> setTinted);
    ~StatusItemFlasher();
    void flash();  // a flash already running starts over
    bool isRunning() const { return running_; }

private:
    void tick();
    MainQueue& main_;
    std::function<void(bool)> setTinted_;
    Cancellable timer_;
    int counter_ = 0;
    bool running_ = false;
};

}  // namespace parlovo
