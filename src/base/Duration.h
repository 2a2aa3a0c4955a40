#pragma once
// The one duration type at component boundaries: seconds held as a double in a
// std::chrono duration. Timers take it (MainQueue::postAfter, SerialQueue::asyncAfter,
// RepeatingTimer), MainQueue::now() and key events' timestamps are measured in it (since an
// arbitrary monotonic origin), and delays and timeouts in interfaces are declared in it.
// std::chrono literals convert implicitly (0.08s, 300ms). Stored settings, files and wire
// formats keep their own numbers and convert at their edge.
#include <chrono>

namespace parlovo {

using Seconds = std::chrono::duration<double>;

}  // namespace parlovo
