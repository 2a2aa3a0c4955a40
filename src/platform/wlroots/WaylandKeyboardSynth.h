#pragma once
// KeyboardSynth through the virtual keyboard protocol (wlroots compositors). One virtual
// keyboard for the life of this object, created in the constructor: a keyboard that
// appears on a seat without one loses the keys sent before the clients have asked for it,
// so create this at launch, not when the first text is due (the first key then waits
// kFirstKeyboardSettle after the compositor confirmed the creation). The keyboard carries our own keymap (VirtualKeymap): every
// character is a key of its own, so any Unicode text types exactly whatever the user's
// layout, and no modifier is pressed while typing.
//
// Blocking; one caller at a time (the delivery queue). The protocol work runs on the
// connection's event thread; each call returns once the compositor has handled its key
// events. Every key event is recorded in the ledger (when given) first, as the X11 back-end
// does, for a key monitor that sees our keys through XWayland.
//
// What it cannot know: the modifiers of the user's own keyboards (Wayland shows them only
// to the focused window), so heldModifiers() reports only what this keyboard holds,
// which is nothing between calls.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/KeyboardSynth.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/wayland/VirtualKeymap.h"

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace parlovo {

class WaylandConnection;
class WaylandWindowList;

class WaylandKeyboardSynth : public KeyboardSynth {
public:
    // `connection`, `ledger` and `windows` (may be null) must outlive this object.
    // `windows`: the compositor's window list, which tells when no window has the focus.
    WaylandKeyboardSynth(WaylandConnection& connection, SyntheticKeyLedger* ledger,
                         const WaylandWindowList* windows = nullptr);
    ~WaylandKeyboardSynth() override;

    bool isAvailable() const override;
    // Fails when the window list names no active window: the keys would go nowhere.
    Status canReach(const std::optional<AppIdentity>& frontmost) const override;
    Status typeText(const std::u16string& chunk) override;
    // The keymap is our keyboard's own: nothing temporary to undo.
    bool hasTemporaryBindings() const override { return false; }
    std::chrono::milliseconds timeUntilBindingsUndoable() const override { return {}; }
    void finishTyping() override {}
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override;
    std::vector<std::string> heldModifiers() const override { return {}; }
    void releaseHeldModifiers() override {}
    // Why isAvailable() is false (empty when available).
    std::string unavailableReason() const;

    // A keymap that gives existing keys other characters waits this long after the last
    // key event: X11 clients under XWayland read the map lazily, when they get to the key
    // event, so an earlier change would turn a typed character into another one.
    static constexpr std::chrono::milliseconds kRemapPause{1500};
    // When ours is the seat's first keyboard, the first key waits this long after the
    // compositor confirmed the keyboard and its keymap (a round trip): each client must
    // first hear of the new keyboard and ask for its events, and keys sent before then are
    // lost to it. A client answers as soon as it reads the news; the first text's keymap,
    // uploaded ahead of its keys, gives it the compositor's compile time on top.
    static constexpr std::chrono::milliseconds kFirstKeyboardSettle{10};

private:
    // Event thread only.
    Status uploadKeymapLocked();
    void sendKeyLocked(std::uint32_t xkbKeycode, bool press);
    void sendModifiersLocked(std::uint32_t depressed);
    Status settleLocked();
    bool seatHasKeyboardLocked();
    void waitUntilClientsHaveKeyboardLocked();

    WaylandConnection& connection_;
    SyntheticKeyLedger* ledger_;
    const WaylandWindowList* windows_;
    mutable std::mutex mutex_;  // one caller at a time; guards everything below
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    VirtualKeymap keymap_;
    std::string unavailableReason_;
    std::chrono::steady_clock::time_point lastKeyAt_{};
    std::chrono::steady_clock::time_point firstKeyNotBefore_{};
};

}  // namespace parlovo
