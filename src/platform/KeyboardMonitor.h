#pragma once
// Global keyboard events, delivered on the main thread. Key codes are the macOS virtual
// key codes; flags use the macOS masks (Control 0x40000, Option 0x80000, Command 0x100000,
// Shift 0x20000). Our own synthetic keystrokes are never reported.
#include <cstdint>
#include <string>
#include <vector>

namespace parlovo {

namespace ModifierFlag {
inline constexpr std::uint64_t Shift = 0x20000;
inline constexpr std::uint64_t Control = 0x40000;
inline constexpr std::uint64_t Option = 0x80000;
inline constexpr std::uint64_t Command = 0x100000;
inline constexpr std::uint64_t DeviceIndependentMask = 0xFFFF0000;
}  // namespace ModifierFlag

enum class KeyEventType { FlagsChanged, KeyDown, KeyUp };

struct KeyEvent {
    KeyEventType type = KeyEventType::KeyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;   // modifier state after the event
    bool isAutoRepeat = false;
    double timestamp = 0;      // seconds, monotonic
};

// What the delegate answers for an event of a withheld key (see setWithheldKeys).
enum class KeyDisposition { PassThrough, Consume };

class KeyboardMonitorDelegate {
public:
    virtual ~KeyboardMonitorDelegate() = default;
    // Return Consume only for events of withheld keys; ignored for other keys.
    virtual KeyDisposition keyboardMonitorDidReceive(const KeyEvent& event) = 0;
};

class KeyboardMonitor {
public:
    virtual ~KeyboardMonitor() = default;
    // Starts delivering events; false with a printed reason when the platform cannot.
    virtual bool start(KeyboardMonitorDelegate* delegate) = 0;
    virtual void stop() = 0;
    // Keys whose events may be withheld from the focused application (empty: none).
    virtual void setWithheldKeys(const std::vector<std::uint16_t>& keyCodes) = 0;
    virtual std::string unavailableReason() const = 0;
};

}  // namespace parlovo
