#pragma once
// The modifiers the user holds as part of a global-shortcut chord, as the desktop reported
// the chord's press and not yet its release. Where Wayland hides the keyboard state from us
// (KDE Plasma), this is what typing must wait for: a dictation stopped by Ctrl+Alt+D starts
// its delivery while Ctrl and Alt are still down, and a paste chord sent then would become
// Ctrl+Alt+V. Thread-safe: the shortcut service writes on the main thread, typing reads on
// the delivery queue.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KeyboardMonitor.h"

namespace parlovo {

class HeldChordModifiers {
public:
    void pressed(const std::string& id, std::uint64_t flags) {
        std::scoped_lock lock(mutex_);
        held_[id] = flags;
    }
    void released(const std::string& id) {
        std::scoped_lock lock(mutex_);
        held_.erase(id);
    }
    void clear() {
        std::scoped_lock lock(mutex_);
        held_.clear();
    }
    // "Control", "Alt", "Shift", "Super", each once, in that order; empty when none.
    std::vector<std::string> names() const {
        std::uint64_t all = 0;
        {
            std::scoped_lock lock(mutex_);
            for (const auto& [id, flags] : held_) all |= flags;
        }
        std::vector<std::string> out;
        if (all & ModifierFlag::Control) out.emplace_back("Control");
        if (all & ModifierFlag::Option) out.emplace_back("Alt");
        if (all & ModifierFlag::Shift) out.emplace_back("Shift");
        if (all & ModifierFlag::Command) out.emplace_back("Super");
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> held_;
};

}  // namespace parlovo
