#pragma once
// Turns the preferences window's physical key events into the events the hotkey capture
// reads, with the same key-code table as the global keyboard backend, so that a key
// captured in the window is the key the global detector sees.
//
// Input: the X keycode of the event (evdev code + 8, what the toolkit reports as the native
// scan code), press or release, auto-repeat. Modifier keys become flags changes whose flags
// are the modifiers held after the event (repeats of a held modifier give nothing); other keys become key-downs and key-ups. Keys
// with no counterpart in the table give nothing. Main thread only.
#include <cstdint>
#include <optional>
#include <set>

#include "platform/KeyboardMonitor.h"

namespace parlovo {

class CaptureKeyTranslator {
public:
    std::optional<KeyEvent> translate(std::uint32_t xKeycode, bool press, bool autoRepeat);
    // Forgets the keys seen down (a capture starts afresh).
    void reset() { down_.clear(); }

private:
    std::set<std::uint16_t> down_;  // macOS key codes of the modifier keys held
};

}  // namespace parlovo
