/*
 * Shifts an X keycode to its evdev code, looks up the macOS key code and builds the event's flags
 * from the modifiers held so far.
 */
#include "preferences/CaptureKeyTranslator.h"

#include "hotkeys/KeyTables.h"
#include "platform/MacKeyCodes.h"

namespace parlovo {

std::optional<KeyEvent> CaptureKeyTranslator::translate(std::uint32_t xKeycode, bool press, bool autoRepeat) {
    // Below the offset the unsigned subtraction would wrap round to a huge code.
    if (xKeycode < kEvdevToXKeycodeOffset) return std::nullopt;
    auto mac = macKeyCodeForEvdev(xKeycode - kEvdevToXKeycodeOffset);
    if (!mac) return std::nullopt;

    KeyEvent event;
    event.keyCode = *mac;
    event.isAutoRepeat = autoRepeat;
    if (isModifierKey(*mac)) {
        if (press && autoRepeat) return std::nullopt;  // the modifier state did not change
        if (press)
            down_.insert(*mac);
        else
            down_.erase(*mac);
        event.type = KeyEventType::FlagsChanged;
    } else {
        event.type = press ? KeyEventType::KeyDown : KeyEventType::KeyUp;
    }
    // Built after the set is updated, so two held keys sharing a flag keep it until both are up.
    for (auto key : down_)
        if (auto flag = modifierFlagForKeyCode(key)) event.flags |= *flag;
    return event;
}

}  // namespace parlovo
