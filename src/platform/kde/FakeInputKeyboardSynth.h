#pragma once
// KeyboardSynth on KDE Plasma through KWin's fake-input protocol. Its keys are evdev codes
// that KWin runs through the session's own keymap, so it can type only what the active
// layout has (with Shift and AltGr where a character needs them): canType() says whether a
// text fits, and delivery takes the clipboard otherwise. The keymap comes from the seat's
// wl_keyboard, the active layout from `activeLayout` (KWin tells it on the session bus;
// the keyboard's own modifier events reach only the focused window), Caps Lock and Num Lock
// from KWin's keystate protocol where it is granted too.
//
// KWin offers fake input only to a program whose desktop entry lists it in
// X-KDE-Wayland-Interfaces: without it, isAvailable() is false and unavailableReason() says
// what to do.
//
// Blocking; one caller at a time (the delivery queue). The protocol work runs on the
// connection's event thread. Every key event is recorded in the ledger (when given) first.
// Wayland shows the user's own modifiers only to the focused window: heldModifiers() reports
// those of a global-shortcut chord the user still holds (HeldChordModifiers, when given),
// and releaseHeldModifiers() sends their key-ups.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/HeldChordModifiers.h"
#include "platform/KeyboardSynth.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/kde/LayoutKeyTable.h"

struct org_kde_kwin_fake_input;
struct org_kde_kwin_keystate;
struct wl_seat;
struct wl_keyboard;

namespace parlovo {

class WaylandConnection;
class WaylandWindowList;

class FakeInputKeyboardSynth : public KeyboardSynth {
public:
    // The index of the active layout, nullopt when unknown (then the first).
    using ActiveLayout = std::function<std::optional<std::uint32_t>()>;

    // `connection` and `ledger` (may be null) must outlive this object.
    // `held` and `windows` (may be null) must outlive this object. `windows`: KWin's window
    // list, which tells when no window has the focus.
    FakeInputKeyboardSynth(WaylandConnection& connection, SyntheticKeyLedger* ledger, ActiveLayout activeLayout = {},
                           HeldChordModifiers* held = nullptr, const WaylandWindowList* windows = nullptr);
    ~FakeInputKeyboardSynth() override;
    FakeInputKeyboardSynth(const FakeInputKeyboardSynth&) = delete;
    FakeInputKeyboardSynth& operator=(const FakeInputKeyboardSynth&) = delete;

    bool isAvailable() const override;
    // Fails when KWin's window list names no active window: the keys would go nowhere.
    Status canReach(const std::optional<AppIdentity>& frontmost) const override;
    bool canType(const std::u16string& text) const override;
    Status typeText(const std::u16string& chunk) override;
    bool hasTemporaryBindings() const override { return false; }
    std::chrono::milliseconds timeUntilBindingsUndoable() const override { return {}; }
    void finishTyping() override {}
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override;
    std::vector<std::string> heldModifiers() const override;
    void releaseHeldModifiers() override;
    std::string unavailableReason() const;

    // The text of the interfaces entry the desktop file must carry.
    static constexpr const char* kDesktopEntryInterfaces =
        "org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate";

    // Event thread only (listeners).
    struct Listeners;

private:
    // Event thread only.
    void onCapabilities(std::uint32_t caps);
    void onKeymap(std::uint32_t format, int fd, std::uint32_t size);
    void onLockState(std::uint32_t key, std::uint32_t state);
    void sendKey(std::uint32_t evdev, bool press);
    // The table of the keymap and layout in effect now (rebuilt when either changed).
    LayoutKeyTable currentTable() const;

    WaylandConnection& connection_;
    SyntheticKeyLedger* ledger_;
    ActiveLayout activeLayout_;
    HeldChordModifiers* held_;
    const WaylandWindowList* windows_;
    std::mutex callMutex_;  // one caller at a time
    // Set in the constructor, then read only; the proxies are used on the event thread.
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    org_kde_kwin_keystate* keystate_ = nullptr;  // null: lock keys unknown, taken as off
    wl_seat* seat_ = nullptr;
    std::string unavailableReason_;

    mutable std::mutex stateMutex_;  // guards the members below (the listeners write them)
    wl_keyboard* keyboard_ = nullptr;
    std::string keymapText_;
    std::uint64_t keymapGeneration_ = 0;
    LayoutKeyTable::Locks locks_;
    mutable LayoutKeyTable::Locks tableLocks_;
    mutable std::uint64_t tableGeneration_ = 0;
    mutable std::optional<std::uint32_t> tableLayout_;
    mutable LayoutKeyTable table_;
};

}  // namespace parlovo
