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
#include "platform/SyntheticKeyLedger.h"

struct _XDisplay;
struct _XkbStateRec;

namespace parlovo {

class X11KeyboardSynth : public KeyboardSynth {
public:
    // Opens `displayName` (null: $DISPLAY). isAvailable() tells whether it worked.
    explicit X11KeyboardSynth(SyntheticKeyLedger& ledger, const char* displayName = nullptr);
    ~X11KeyboardSynth() override;

    bool isAvailable() const override;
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

    SyntheticKeyLedger& ledger_;
    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    std::string unavailableReason_;
    int xkbEventBase_ = 0;
    mutable std::mutex mutex_;

    bool keymapDirty_ = true;
    unsigned builtLockedMods_ = ~0u;
    int builtGroup_ = -1;
    std::unordered_map<char32_t, KeyPosition> table_;
    std::uint8_t modifierKeys_[8] = {};  // real modifier bit -> a key that sets it
    std::vector<Spare> spares_;
};

}  // namespace parlovo
