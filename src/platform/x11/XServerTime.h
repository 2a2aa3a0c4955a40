#pragma once
// Turns the X server's event times (32-bit milliseconds that wrap after 49.7 days) into
// seconds of our monotonic clock. The offset between the two clocks is taken once, at the
// first event, so that the distance between two events is the server's own and does not
// depend on how late we read them. One thread; not thread-safe.
#include <cstdint>
#include <functional>

namespace parlovo {

class XServerTime {
public:
    // `monotonicNow` answers our clock in seconds.
    explicit XServerTime(std::function<double()> monotonicNow) : now_(std::move(monotonicNow)) {}

    double toMonotonic(std::uint32_t serverMilliseconds) {
        const double seconds = serverMilliseconds / 1000.0;
        if (!started_) {
            started_ = true;
            offset_ = now_() - seconds;
        } else if (serverMilliseconds < last_ && last_ - serverMilliseconds > kHalfRange) {
            offset_ += kWrapSeconds;  // the counter wrapped
        } else if (serverMilliseconds > last_ && serverMilliseconds - last_ > kHalfRange) {
            offset_ -= kWrapSeconds;  // a late event from before a wrap
        }
        last_ = serverMilliseconds;
        return offset_ + seconds;
    }

private:
    static constexpr std::uint32_t kHalfRange = 0x80000000u;
    static constexpr double kWrapSeconds = 4294967.296;

    std::function<double()> now_;
    bool started_ = false;
    std::uint32_t last_ = 0;
    double offset_ = 0;
};

}  // namespace parlovo
