#pragma once
// Whether a keyboard grab of our own is active right now: the paste-again chord's (from its
// key's press to its release) or a withheld hotkey's. The keyboard monitor sets it; the
// secure-input check reads it, so that our own grab never counts as another application's
// (X tells a probe only that someone holds the keyboard). Thread-safe.
#include <atomic>

namespace parlovo {

class OwnKeyboardGrab {
public:
    void setActive(bool active) { active_.store(active); }
    bool isActive() const { return active_.load(); }

private:
    std::atomic<bool> active_{false};
};

}  // namespace parlovo
