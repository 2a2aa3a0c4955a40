#pragma once
// Global keyboard events of the whole session, delivered on the main thread. Key codes are
// the macOS virtual key codes; flags use the macOS masks (Control 0x40000, Option 0x80000,
// Command 0x100000, Shift 0x20000). Modifier keys produce FlagsChanged events only, other
// keys KeyDown/KeyUp; a key pressed again without a release is an auto-repeat. Our own
// synthetic keystrokes are never reported. Keys not withheld are only observed: the focused
// application receives them too.
// On Linux: FlagsChanged is a press or release of a modifier key (Shift, Control, Alt,
// Super, AltGr, Caps Lock); the back-ends turn evdev codes into the macOS codes (MacKeyCodes.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Duration.h"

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
    std::uint64_t flags = 0;  // modifier state after the event
    bool isAutoRepeat = false;
    Seconds timestamp{0};  // monotonic: when the key moved, not when we hear of it
    // When the monitor read it from the system, on the main queue's clock (MainQueue::now());
    // none where the back-end does not say. How long it then waited for the main thread
    // tells a gesture made while the program was busy.
    std::optional<Seconds> readAt{};
    // Another client holds an active keyboard grab (a locker, a password prompt, a menu):
    // the focused application does not see this key either. Our own grabs do not count.
    bool grabbedElsewhere = false;
    // The event of a chord taken with setGrabbedChords (its key's press or release).
    bool grabbedChord = false;
};

// A key with its modifiers, taken as a global shortcut (see setGrabbedChords).
struct GrabbedChord {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;  // exactly these modifiers; lock modifiers do not matter

    bool operator==(const GrabbedChord&) const = default;
};

// What a failed grab was for (see keyboardMonitorGrabFailed).
enum class GrabPurpose { WithheldKey, Chord };

// What the delegate answers for an event of a withheld key (see setWithheldKeys).
// Only a key-down that reaches the monitor before any application can still be let
// through; a platform may withhold the rest of the gesture regardless of the answer.
enum class KeyDisposition { PassThrough, Consume };

class KeyboardMonitorDelegate {
public:
    virtual ~KeyboardMonitorDelegate() = default;
    // Main thread. Return Consume only for events of withheld keys; ignored for other keys.
    // While a withheld key-down waits for this answer the keyboard may be frozen: answer
    // at once and queue any slow work.
    virtual KeyDisposition keyboardMonitorDidReceive(const KeyEvent& event) = 0;
    // Main thread. A withheld key or a chord could not be taken (another application holds
    // it, or the key is missing); `reason` is fit to log.
    virtual void keyboardMonitorGrabFailed(GrabPurpose purpose, std::uint16_t keyCode, const std::string& reason) = 0;
};

class KeyboardMonitor {
public:
    virtual ~KeyboardMonitor() = default;
    // Main thread. Starts delivering events to `delegate` (not owned; cleared by stop());
    // false when the platform cannot (the caller logs unavailableReason()). May block
    // briefly while it connects.
    virtual bool start(KeyboardMonitorDelegate* delegate) = 0;
    // Main thread. Stops delivery (events already queued are dropped) and lets go of any
    // withheld keys. Safe when not started.
    virtual void stop() = 0;
    // Main thread, does not block. Keys (non-modifier key codes) whose key events are
    // withheld from the focused application unless the delegate answers PassThrough;
    // empty: none. Replaces the previous set; kept across stop()/start().
    virtual void setWithheldKeys(const std::vector<std::uint16_t>& keyCodes) = 0;
    // Main thread, does not block. Chords taken as global shortcuts while started: the
    // focused application never receives them; their key's press and release come as
    // KeyDown/KeyUp marked grabbedChord, and no unmarked event of them is reported. Empty:
    // none. Replaces the previous set; kept across stop()/start().
    virtual void setGrabbedChords(const std::vector<GrabbedChord>& chords) = 0;
    // Why start() failed, fit to show and to log; empty otherwise.
    virtual std::string unavailableReason() const = 0;
};

}  // namespace parlovo
