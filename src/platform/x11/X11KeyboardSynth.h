#pragma once
// KeyboardSynth on X11 with XTest and XKB, on its own display connection. Types any text
// under any layout: a character the keyboard map can produce is typed with its key and the
// modifiers (and layout group) of its level; any other through a spare key code bound to
// the character for the length of the delivery. Every key event it sends is recorded in
// the SyntheticKeyLedger first. Blocking; one caller at a time (the delivery queue);
// heldModifiers() may be called from any thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/KeyboardSynth.h"
#include "platform/OwnKeyboardGrab.h"
#include "platform/SyntheticKeyLedger.h"

struct _XDisplay;
struct _XkbStateRec;

namespace parlovo {

class X11KeyboardSynth : public KeyboardSynth {
public:
    // Opens `displayName` (null: $DISPLAY). isAvailable() tells whether it worked.
    // `ownGrab` (may be null): while our own keyboard grab is active (the paste-again
    // chord's key still down), keys would come back to us instead of the focused window,
    // so typing and chords wait for it to end.
    explicit X11KeyboardSynth(SyntheticKeyLedger& ledger, const char* displayName = nullptr,
                              const OwnKeyboardGrab* ownGrab = nullptr);
    ~X11KeyboardSynth() override;

    bool isAvailable() const override;
    // Keys reach the X window with the input focus. Under XWayland a session whose
    // frontmost window has no X window (_NET_ACTIVE_WINDOW is None) has a native Wayland
    // window in front, or none: our keys would go nowhere.
    Status canReach(const std::optional<AppIdentity>& frontmost) const override;
    Status typeText(const std::u16string& chunk) override;
    bool hasTemporaryBindings() const override;
    void finishTyping() override;
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override;
    // From the XKB state of the core keyboard: every modifier, whatever key sets it.
    std::vector<std::string> heldModifiers() const override;
    // Key-ups for the keys down that set a held modifier (recorded in the ledger first).
    void releaseHeldModifiers() override;
    // Why isAvailable() is false (empty when available).
    std::string unavailableReason() const { return unavailableReason_; }

    // A spare key code is bound to another symbol, or unbound, only this long after its
    // last key event: clients read the map lazily, when they get to the key event, so a
    // change before then would turn the character into another one or into nothing.
    static constexpr std::chrono::milliseconds kRebindPause{1500};
    // A user lets go of the chord's key within a second.
    static constexpr std::chrono::milliseconds kOwnGrabWait{1000};

private:
    struct KeyPosition {
        std::uint8_t keycode = 0;
        int group = 0;      // layout group to lock while typing it
        unsigned mods = 0;  // real modifiers to hold
    };
    struct Spare {
        std::uint8_t keycode = 0;
        char32_t boundTo = 0;  // 0: unbound
        std::chrono::steady_clock::time_point lastUsed{};
    };
    struct DisplayCloser {
        void operator()(_XDisplay* d) const;
    };

    // Reads the keyboard state into `state` and rebuilds the table when the map, the
    // locked modifiers or the group changed.
    void refreshKeymapLocked(::_XkbStateRec& state);
    void drainEventsLocked();
    void bindSparesLocked(const std::vector<char32_t>& chars);
    void unbindAllLocked();
    void sendKeyLocked(std::uint8_t keycode, bool press);
    void setModsLocked(unsigned wanted, unsigned& held);
    void waitForRebindLocked(const Spare& spare);
    // Failure when our own keyboard grab outlasts kOwnGrabWait.
    Status waitForOwnGrabToEnd() const;

    SyntheticKeyLedger& ledger_;
    const OwnKeyboardGrab* ownGrab_ = nullptr;
    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    std::string unavailableReason_;
    int xkbEventBase_ = 0;
    bool xwayland_ = false;
    mutable std::mutex mutex_;

    bool keymapDirty_ = true;
    unsigned builtLockedMods_ = ~0u;
    int builtGroup_ = -1;
    std::unordered_map<char32_t, KeyPosition> table_;
    std::uint8_t modifierKeys_[8] = {};  // real modifier bit -> a key that sets it
    std::vector<Spare> spares_;
};

}  // namespace parlovo
