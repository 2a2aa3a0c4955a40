#pragma once
// Our own keystrokes, as X11 cannot mark them: the typing back-end records every key event
// it sends, and the keyboard monitor drops the raw events that match an entry. One ledger
// is shared by both, owned by whoever wires them (not a global). Thread-safe.
// On Linux: the ledger stands in for the event field syntheticEventMarker.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace parlovo {

class SyntheticKeyLedger {
public:
    using Clock = std::chrono::steady_clock;

    // Entries older than this are forgotten: the X server delivers our events to the
    // monitor within milliseconds, so a stale entry could only hide a real user key.
    static constexpr std::chrono::milliseconds kLifetime{2000};

    // Records one event we are about to send (X keycode, press or release).
    void record(std::uint32_t xKeycode, bool press) {
        std::scoped_lock lock(mutex_);
        prune(Clock::now());
        entries_.push_back({xKeycode, press, Clock::now()});
    }

    // True (and the entry is used up) when the event matches one we sent.
    bool consume(std::uint32_t xKeycode, bool press) {
        std::scoped_lock lock(mutex_);
        prune(Clock::now());
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->keycode == xKeycode && it->press == press) {
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    std::size_t size() const {
        std::scoped_lock lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        std::uint32_t keycode;
        bool press;
        Clock::time_point when;
    };
    void prune(Clock::time_point now) {
        while (!entries_.empty() && now - entries_.front().when > kLifetime) entries_.pop_front();
    }
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

}  // namespace parlovo
