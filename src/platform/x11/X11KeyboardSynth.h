#pragma once
// KeyboardSynth on X11 with XTest and XKB, on its own display connection. Types any text
// under any layout: a character the keyboard map can produce is typed with its key and the
// modifiers (and layout group) of its level; any other through a slot of a spare key code
// (a key code with no symbols: each holds up to four characters, one per level of the
// FOUR_LEVEL key type, typed with Shift and AltGr as needed) bound to the character for the
// length of the delivery. Every key event it sends is recorded in the SyntheticKeyLedger
// first. Blocking; one caller at a time (the delivery queue); heldModifiers() may be called
// from any thread.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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
    // Binds, in one keyboard-map change, the characters of the whole text that the map lacks
    // (as many as there are free slots), and remembers which of them the rest of the text
    // still needs, so that later chunks rebind only slots nothing needs any more.
    void prepareTyping(const std::u16string& text) override;
    // Whether every character the map lacks fits on a slot that is free now (never bound,
    // bound to the same character, or unused for kRebindPause).
    bool typesWithoutWaiting(const std::u16string& text) override;
    bool hasTemporaryBindings() const override;
    // kRebindPause after the last key event on a bound key code.
    std::chrono::milliseconds timeUntilBindingsUndoable() const override;
    void finishTyping() override;
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override;
    // From the XKB state of the core keyboard: every modifier, whatever key sets it.
    std::vector<std::string> heldModifiers() const override;
    // Key-ups for the keys down that set a held modifier (recorded in the ledger first).
    void releaseHeldModifiers() override;
    // Why isAvailable() is false (empty when available).
    std::string unavailableReason() const { return unavailableReason_; }

    // A slot is bound to another symbol, or unbound, only this long after its last key
    // event: clients read the map lazily, when they get to the key event, so a change before
    // then would turn the character into another one or into nothing. Binding a slot that
    // has never been used, or another level of a key, changes no symbol a pending key event
    // resolves to, and needs no pause.
    static constexpr std::chrono::milliseconds kRebindPause{1500};
    // A user lets go of the chord's key within a second.
    static constexpr std::chrono::milliseconds kOwnGrabWait{1000};
    // Slots per spare key code: the levels of one group the key type offers.
    static constexpr int kMaxLevels = 4;

private:
    struct KeyPosition {
        std::uint8_t keycode = 0;
        int group = 0;      // layout group to lock while typing it
        unsigned mods = 0;  // real modifiers to hold
    };
    struct Slot {
        char32_t boundTo = 0;  // 0: unbound
        std::chrono::steady_clock::time_point lastUsed{};
    };
    struct Spare {
        std::uint8_t keycode = 0;
        Slot slots[kMaxLevels];
        bool isBound() const;
    };
    struct SlotRef {
        std::size_t spare = 0;
        int level = 0;
    };
    struct DisplayCloser {
        void operator()(_XDisplay* d) const;
    };

    // Reads the keyboard state into `state` and rebuilds the table when the map, the
    // locked modifiers or the group changed.
    void refreshKeymapLocked(::_XkbStateRec& state);
    void drainEventsLocked();
    // Binds each of `chars` not bound yet to a slot not bound to one of them, waiting for
    // the slots it must rebind; false when there are fewer usable slots than characters.
    bool bindSparesLocked(const std::vector<char32_t>& chars);
    // Writes the symbols of the given spare keys into the server's map, in one request.
    void writeSparesLocked(const std::vector<std::size_t>& spares);
    // The four-level key type and symbols of the spares, through XKB; false when the server
    // refused them.
    bool writeSpareLevelsLocked(const std::vector<std::size_t>& spares);
    std::optional<SlotRef> slotBoundToLocked(char32_t cp) const;
    std::vector<char32_t> missingCharsLocked(const std::vector<char32_t>& chars) const;
    std::size_t freeSlotsLocked(const std::vector<char32_t>& keep) const;
    bool isOwnMapChangeLocked(const void* mapNotify) const;
    void unbindAllLocked();
    void sendKeyLocked(std::uint8_t keycode, bool press);
    void setModsLocked(unsigned wanted, unsigned& held);
    void waitForRebindLocked(const Spare& spare);
    // Failure when our own keyboard grab outlasts kOwnGrabWait.
    Status waitForOwnGrabToEnd();
    void waitForRebindLocked(std::chrono::steady_clock::time_point lastUsed);

    SyntheticKeyLedger& ledger_;
    const OwnKeyboardGrab* ownGrab_ = nullptr;
    bool ownGrabOutlasted_ = false;  // the wait ran out during this text (delivery queue only)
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
    // The levels a spare key code offers (its key type's index in the map, the modifiers
    // each level needs); levels no pressable modifier reaches are left out.
    int spareType_ = -1;
    int spareTypeWidth_ = 1;
    std::vector<std::pair<int, unsigned>> spareLevels_;  // (level, real modifiers)
    // The server refused the four-level type: two levels through the core mapping.
    bool spareLevelsRefused_ = false;
    // How often each character the map lacks still occurs in the text being typed.
    std::unordered_map<char32_t, std::size_t> plannedUses_;
};

}  // namespace parlovo
