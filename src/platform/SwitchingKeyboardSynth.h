#pragma once
// One KeyboardSynth made of two, chosen at each call: on KDE Plasma, XTest through XWayland
// types any text into an X11 window, while KWin's fake input reaches native windows but
// types only what the layout has. `useFirst` says which one the focused window needs now.
// Both parts must outlive this object; thread-safety is theirs.
#include <algorithm>
#include <functional>

#include "platform/KeyboardSynth.h"

namespace parlovo {

class SwitchingKeyboardSynth : public KeyboardSynth {
public:
    SwitchingKeyboardSynth(KeyboardSynth& first, KeyboardSynth& second, std::function<bool()> useFirst)
        : first_(first), second_(second), useFirst_(std::move(useFirst)) {}

    // Available when either part is; whether the focused window is in reach is canReach's
    // answer, so that a window out of reach fails the delivery with the part's reason.
    bool isAvailable() const override { return first_.isAvailable() || second_.isAvailable(); }
    Status canReach(const std::optional<AppIdentity>& frontmost) const override { return now().canReach(frontmost); }
    bool canType(const std::u16string& text) const override { return now().canType(text); }
    Status typeText(const std::u16string& chunk) override { return now().typeText(chunk); }
    void prepareTyping(const std::u16string& text) override { now().prepareTyping(text); }
    bool typesWithoutWaiting(const std::u16string& text) override { return now().typesWithoutWaiting(text); }
    // Bindings left by either part are undone, whichever window has the focus by then.
    bool hasTemporaryBindings() const override {
        return first_.hasTemporaryBindings() || second_.hasTemporaryBindings();
    }
    std::chrono::milliseconds timeUntilBindingsUndoable() const override {
        return std::max(first_.timeUntilBindingsUndoable(), second_.timeUntilBindingsUndoable());
    }
    void finishTyping() override {
        first_.finishTyping();
        second_.finishTyping();
    }
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override { return now().pressChord(keyCode, flags); }
    std::vector<std::string> heldModifiers() const override { return now().heldModifiers(); }
    void releaseHeldModifiers() override { now().releaseHeldModifiers(); }

private:
    KeyboardSynth& now() const { return useFirst_() ? first_ : second_; }

    KeyboardSynth& first_;
    KeyboardSynth& second_;
    std::function<bool()> useFirst_;
};

}  // namespace parlovo
