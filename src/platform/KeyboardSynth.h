#pragma once
// Synthetic keyboard input into the focused window. Blocking; call it on the delivery
// queue, never on the main thread. Every event it sends is recorded so the keyboard
// monitor can tell our keystrokes from the user's.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/Workspace.h"

namespace parlovo {

class KeyboardSynth {
public:
    virtual ~KeyboardSynth() = default;
    virtual bool isAvailable() const = 0;
    // Whether typeText reaches the window that has the focus now. False where only a paste
    // chord can reach it (a native Wayland window on GNOME): the text then goes through the
    // clipboard. Any thread.
    virtual bool canTypeIntoFocusedWindow() const { return true; }
    // Whether keys sent now reach the window that has the keyboard focus. `frontmost` is
    // that window as the Workspace sees it (absent when it sees none). A failure says why
    // not, in words for the log ("no window has the keyboard focus", "the focused window
    // is not an X11 window …"): the delivery then sends nothing and reports NotDelivered
    // (delivery/DeliveryResult.h) with those words, and the user is told. A back-end that
    // learns only while sending that its keys go nowhere fails typeText/pressChord
    // instead. Any thread; cheap (a round trip at most).
    virtual Status canReach(const std::optional<AppIdentity>& frontmost) const {
        (void)frontmost;
        return isAvailable() ? success() : Status::failure("typing is unavailable");
    }
    // Types a short text (UTF-16 code units, never a lone half of a surrogate pair) so that
    // exactly these characters arrive, whatever the keyboard layout. Line feed types Return,
    // tab types Tab. Leaves no key or modifier pressed, also when it fails.
    virtual Status typeText(const std::u16string& chunk) = 0;
    // Whether typeText can type every character of `text` exactly. A back-end that goes
    // through the user's layout (KDE's fake input) types only what the layout has; the
    // others type anything. Any thread.
    virtual bool canType(const std::u16string& text) const {
        (void)text;
        return true;
    }
    // Before the chunks of one delivery: the whole text, so that a back-end that binds keys
    // for characters its map lacks can plan for all of them at once. Optional.
    virtual void prepareTyping(const std::u16string& /*text*/) {}
    // Whether typing `text` now would never have to wait for the target before changing a
    // key binding (a back-end with room for every character answers true). On the
    // delivery queue, like typeText.
    virtual bool typesWithoutWaiting(const std::u16string& /*text*/) { return true; }
    // Whether typeText left temporary key bindings that finishTyping() must undo.
    virtual bool hasTemporaryBindings() const = 0;
    // How long from now until finishTyping() may undo the temporary key bindings.
    // Applications read the keyboard map lazily, when they get to our key events, so a
    // binding must stay until they have read every key typed on it; zero when nothing is
    // bound or that time has passed.
    virtual std::chrono::milliseconds timeUntilBindingsUndoable() const = 0;
    // Undoes the temporary key bindings; call it once timeUntilBindingsUndoable() is zero,
    // not right after the last chunk. Harmless when nothing is left to undo.
    virtual void finishTyping() = 0;
    // Presses and releases one key with the given modifier flags (macOS key code and masks).
    virtual Status pressChord(std::uint16_t keyCode, std::uint64_t flags) = 0;
    // Names of the modifiers held down (or latched) right now on any keyboard, whatever key
    // sets them ("Shift", "Control", "Alt", "Super", "AltGr", ...); empty when none. Caps
    // Lock and Num Lock are not counted: typeText accounts for them. Any thread.
    virtual std::vector<std::string> heldModifiers() const = 0;
    // Releases every held modifier with synthetic key-ups (and unlatches latched ones), so
    // that the next keys arrive without them. Never presses them again afterwards: that
    // would leave a modifier stuck once the user lets go of the key.
    virtual void releaseHeldModifiers() = 0;
};

}  // namespace parlovo
