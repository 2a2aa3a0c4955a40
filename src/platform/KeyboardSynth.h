#pragma once
// Synthetic keyboard input into the focused window. Blocking; call it on the delivery
// queue, never on the main thread. Every event it sends is recorded so the keyboard
// monitor can tell our keystrokes from the user's.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

class KeyboardSynth {
public:
    virtual ~KeyboardSynth() = default;
    virtual bool isAvailable() const = 0;
    // Types a short text (UTF-16 code units, never a lone half of a surrogate pair) so that
    // exactly these characters arrive, whatever the keyboard layout. Line feed types Return,
    // tab types Tab. Leaves no key or modifier pressed, also when it fails.
    virtual Status typeText(const std::u16string& chunk) = 0;
    // Whether typeText left temporary key bindings that finishTyping() must undo.
    virtual bool hasTemporaryBindings() const = 0;
    // Undoes the temporary key bindings. Applications read the keyboard map lazily, when
    // they get to our key events, so call it well after the last chunk (a second or two),
    // not right away. Harmless when nothing is left to undo.
    virtual void finishTyping() = 0;
    // Presses and releases one key with the given modifier flags (macOS key code and masks).
    virtual Status pressChord(std::uint16_t keyCode, std::uint64_t flags) = 0;
    // The modifier flags held down right now (macOS masks), on any keyboard.
    virtual std::uint64_t currentModifierFlags() const = 0;
};

}  // namespace parlovo
