#pragma once
// A KeyboardSynth that reaches no window and says why: what a session uses where the
// focused window is out of every typing back-end's reach (a native Wayland window on KDE
// Plasma when it did not grant fake input), so a delivery fails instead of going nowhere.
#include <string>

#include "platform/KeyboardSynth.h"

namespace parlovo {

class UnavailableKeyboardSynth : public KeyboardSynth {
public:
    explicit UnavailableKeyboardSynth(std::string reason) : reason_(std::move(reason)) {}

    bool isAvailable() const override { return false; }
    Status canReach(const std::optional<AppIdentity>&) const override { return Status::failure(reason_); }
    bool canType(const std::u16string&) const override { return false; }
    Status typeText(const std::u16string&) override { return Status::failure(reason_); }
    bool hasTemporaryBindings() const override { return false; }
    std::chrono::milliseconds timeUntilBindingsUndoable() const override { return {}; }
    void finishTyping() override {}
    Status pressChord(std::uint16_t, std::uint64_t) override { return Status::failure(reason_); }
    std::vector<std::string> heldModifiers() const override { return {}; }
    void releaseHeldModifiers() override {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

}  // namespace parlovo
