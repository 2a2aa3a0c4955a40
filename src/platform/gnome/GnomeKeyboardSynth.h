#pragma once
// Keys on GNOME's Wayland session. X11 windows (through XWayland) get XTest as on X11:
// typing and chords. Native Wayland windows accept keys from no client; the desktop's
// remote-input portal sends them key codes with the user's consent, but only at the base
// level of the layout (no ü, ß, —, CJK or emoji), so they get no typing, only the paste
// chord through the portal: the text itself goes through the clipboard.
//
// Blocking; delivery queue only (as every KeyboardSynth).
#include <functional>
#include <memory>

#include "platform/KeyboardSynth.h"

namespace parlovo {

class RemoteDesktopPortal;

class GnomeKeyboardSynth : public KeyboardSynth {
public:
    // `x11`: XTest on XWayland. `portal`: the remote-input portal, opened at the first chord
    // into a native window. `x11WindowFocused`: whether the focused window is an X11 one
    // (XWayland names no native window as active).
    GnomeKeyboardSynth(std::unique_ptr<KeyboardSynth> x11, std::shared_ptr<RemoteDesktopPortal> portal,
                       std::function<bool()> x11WindowFocused);
    ~GnomeKeyboardSynth() override;

    bool isAvailable() const override;
    bool canTypeIntoFocusedWindow() const override;
    // X11 windows: as XTest says; native ones: through the portal, where there is one.
    Status canReach(const std::optional<AppIdentity>& frontmost) const override;
    Status typeText(const std::u16string& chunk) override;
    void prepareTyping(const std::u16string& text) override;
    bool typesWithoutWaiting(const std::u16string& text) override;
    bool hasTemporaryBindings() const override;
    std::chrono::milliseconds timeUntilBindingsUndoable() const override;
    void finishTyping() override;
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override;
    std::vector<std::string> heldModifiers() const override;
    void releaseHeldModifiers() override;

    KeyboardSynth& x11() { return *x11_; }

private:
    std::unique_ptr<KeyboardSynth> x11_;
    std::shared_ptr<RemoteDesktopPortal> portal_;
    std::function<bool()> x11WindowFocused_;
};

// The evdev codes of a chord (macOS key code and modifier flags), modifiers first; empty
// when the key has no evdev code.
std::vector<int> evdevChord(std::uint16_t macKeyCode, std::uint64_t flags);

}  // namespace parlovo
