/*
 * Types text and chords through KWin's fake input protocol, working out which keys to press from
 * the keymap the compositor sends. The constructor binds the protocols on the Wayland event
 * thread, and the listeners then keep the keymap text and lock states current. typeText takes a
 * key table built from them and sends key events on that same thread. callMutex_ lets one sending
 * call run at a time, while stateMutex_ guards what the listeners write. The listeners take only
 * stateMutex_, so it must not be held while a caller waits for the event thread.
 */
#include "platform/kde/FakeInputKeyboardSynth.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <vector>

#include "base/Utf8.h"
#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"
#include "platform/MacKeyCodes.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandWindowList.h"

namespace parlovo {

namespace {

constexpr std::uint32_t kKeyReleased = 0;  // wl_keyboard key states, as fake input takes them
constexpr std::uint32_t kKeyPressed = 1;

// evdev codes (linux/input-event-codes.h) of the chord modifiers.
constexpr std::uint32_t kEvdevLeftCtrl = 29;
constexpr std::uint32_t kEvdevLeftShift = 42;
constexpr std::uint32_t kEvdevLeftAlt = 56;
constexpr std::uint32_t kEvdevLeftMeta = 125;
// The right-hand keys are only ever released, in releaseHeldModifiers; chords press the left-hand
// ones.
constexpr std::uint32_t kEvdevRightCtrl = 97;
constexpr std::uint32_t kEvdevRightShift = 54;
constexpr std::uint32_t kEvdevRightAlt = 100;
constexpr std::uint32_t kEvdevRightMeta = 126;

}  // namespace

// Adapts libwayland's C callbacks to the object, which travels as the data pointer. The empty
// handlers are needed: libwayland aborts when an event arrives whose listener entry is null. It
// also keeps the pointer to each table, hence the static storage.
struct FakeInputKeyboardSynth::Listeners {
    static FakeInputKeyboardSynth* self(void* data) { return static_cast<FakeInputKeyboardSynth*>(data); }

    static void capabilities(void* data, wl_seat*, std::uint32_t caps) { self(data)->onCapabilities(caps); }
    static void name(void*, wl_seat*, const char*) {}

    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        self(data)->onKeymap(format, fd, size);
    }
    static void enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
    static void repeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static void lockState(void* data, org_kde_kwin_keystate*, std::uint32_t key, std::uint32_t state) {
        self(data)->onLockState(key, state);
    }

    static constexpr wl_seat_listener kSeat{capabilities, name};
    static constexpr org_kde_kwin_keystate_listener kKeystate{lockState};
    static constexpr wl_keyboard_listener kKeyboard{keymap, enter, leave, key, modifiers, repeatInfo};
};

FakeInputKeyboardSynth::FakeInputKeyboardSynth(WaylandConnection& connection, SyntheticKeyLedger* ledger,
                                               ActiveLayout activeLayout, HeldChordModifiers* held,
                                               const WaylandWindowList* windows)
    : connection_(connection), ledger_(ledger), activeLayout_(std::move(activeLayout)), held_(held), windows_(windows) {
    // An unavailable connection leaves every proxy unbound. From here on a non-empty
    // unavailableReason_ is what marks the object as unusable.
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    // The return statements inside leave only the lambda, so run still reports true and the reason
    // set there stands. False means that the lambda did not run at all.
    bool ran = connection_.run([&] {
        if (!connection_.seat()) {
            unavailableReason_ = "the Wayland compositor offers no seat";
            return;
        }
        fakeInput_ = static_cast<org_kde_kwin_fake_input*>(connection_.bind(&org_kde_kwin_fake_input_interface, 4));
        if (!fakeInput_) {
            unavailableReason_ = std::string(
                                     "KWin offers fake input only to a program whose desktop entry lists "
                                     "it: install Parlovo's desktop file (Exec with the absolute path of "
                                     "this program, X-KDE-Wayland-Interfaces=") +
                                 kDesktopEntryInterfaces + ") and start Parlovo again";
            return;
        }
        // The version is read from the proxy, since the 4 asked for above need not be what was
        // granted. The request that sends a keyboard key exists only from version 4 on.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(fakeInput_)) < 4) {
            unavailableReason_ = "KWin's fake input is older than version 4 and cannot send keys";
            return;
        }
        org_kde_kwin_fake_input_authenticate(fakeInput_, "Parlovo", "types dictated text into the focused window");
        // A seat proxy of our own, for the keyboard and its keymap; the keyboard may appear
        // only now that fake input gave the seat one.
        seat_ = static_cast<wl_seat*>(connection_.bind(&wl_seat_interface, 5));
        if (seat_) wl_seat_add_listener(seat_, &Listeners::kSeat, this);
        keystate_ = static_cast<org_kde_kwin_keystate*>(connection_.bind(&org_kde_kwin_keystate_interface, 4));
        if (keystate_) {
            org_kde_kwin_keystate_add_listener(keystate_, &Listeners::kKeystate, this);
            org_kde_kwin_keystate_fetchStates(keystate_);
        }
        // Two round trips are needed: the first brings the seat's capabilities, whose handler asks
        // for the keyboard, and the second brings that keyboard's keymap. With only one, the first
        // typeText could find no keymap.
        if (!connection_.roundtrip() || !connection_.roundtrip())
            unavailableReason_ = "KWin refused fake input: " + connection_.unavailableReason();
    });
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

FakeInputKeyboardSynth::~FakeInputKeyboardSynth() {
    // Waits for a sending call in progress, so the proxies do not vanish under it.
    std::scoped_lock call(callMutex_);
    connection_.run([&] {
        {
            // Held only for the keyboard, which onCapabilities also changes. Released before the
            // round trip below, whose events may need the same mutex.
            std::scoped_lock lock(stateMutex_);
            if (keyboard_) wl_keyboard_release(keyboard_);
            keyboard_ = nullptr;
        }
        if (seat_) wl_seat_release(seat_);
        if (keystate_) {
            // The destroy request came with version 4 of the protocol; for an older object only
            // the local proxy can be dropped.
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keystate_)) >= 4)
                org_kde_kwin_keystate_destroy(keystate_);
            else
                wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keystate_));
        }
        // fake input has no destructor request: dropping our proxy is all a client can do.
        if (fakeInput_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(fakeInput_));
        connection_.roundtrip();
    });
}

// May run many times, as keyboards come and go. The keyboard is taken once when the capability
// appears and released when it goes, so a repeated event with the same capabilities does nothing.
void FakeInputKeyboardSynth::onCapabilities(std::uint32_t caps) {
    std::scoped_lock lock(stateMutex_);
    const bool hasKeyboard = (caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (hasKeyboard && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &Listeners::kKeyboard, this);
    } else if (!hasKeyboard && keyboard_) {
        wl_keyboard_release(keyboard_);
        keyboard_ = nullptr;
    }
}

// We own the descriptor, so it is closed on every path, including an unknown format or a failed
// mapping. In those cases the text stays empty and replaces the earlier keymap, and typeText then
// refuses to type.
void FakeInputKeyboardSynth::onKeymap(std::uint32_t format, int fd, std::uint32_t size) {
    std::string text;
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The text ends with a NUL that is counted in the size.
            text.assign(static_cast<const char*>(map), size);
            while (!text.empty() && text.back() == '\0') text.pop_back();
            munmap(map, size);
        }
    }
    close(fd);
    std::scoped_lock lock(stateMutex_);
    keymapText_ = std::move(text);
    // Tells currentTable that its table is out of date; the parsing itself is left to the next
    // caller.
    ++keymapGeneration_;
}

void FakeInputKeyboardSynth::onLockState(std::uint32_t key, std::uint32_t state) {
    // Any state other than locked, such as latched, counts as off. The change reaches the key
    // table at the next currentTable call.
    const bool locked = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    std::scoped_lock lock(stateMutex_);
    if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) locks_.capsLock = locked;
    if (key == ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK) locks_.numLock = locked;
}

// Looks at the connection as well, because it can be lost after a successful start, when
// unavailableReason_ is still empty.
bool FakeInputKeyboardSynth::isAvailable() const { return unavailableReason_.empty() && connection_.isConnected(); }

Status FakeInputKeyboardSynth::canReach(const std::optional<AppIdentity>& frontmost) const {
    // The general check goes first, and its failure is the one reported; the window list is
    // consulted only after it passes.
    if (Status base = KeyboardSynth::canReach(frontmost); !base) return base;
    return reachThroughWindowList(windows_, frontmost);
}

std::string FakeInputKeyboardSynth::unavailableReason() const {
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

// Returns a copy, so a caller can go on using it while the event thread brings in a new keymap.
// The cached table is rebuilt only when the keymap, the layout or a lock has changed.
// activeLayout_ is called before the lock is taken, which keeps foreign code out from under
// stateMutex_.
LayoutKeyTable FakeInputKeyboardSynth::currentTable() const {
    const std::optional<std::uint32_t> layout = activeLayout_ ? activeLayout_() : std::nullopt;
    std::scoped_lock lock(stateMutex_);
    const bool locksChanged = locks_.capsLock != tableLocks_.capsLock || locks_.numLock != tableLocks_.numLock;
    // An unknown layout counts as 0, while a table not yet built counts as ~0u. The first call
    // therefore compares 0 with 4294967295 and builds; the next one compares 0 with 0 and keeps
    // the table, unless the keymap or a lock has changed.
    if (keymapGeneration_ != tableGeneration_ || layout.value_or(0) != tableLayout_.value_or(~0u) || locksChanged) {
        table_ =
            keymapText_.empty() ? LayoutKeyTable() : LayoutKeyTable::fromText(keymapText_, layout.value_or(0), locks_);
        tableGeneration_ = keymapGeneration_;
        tableLayout_ = layout.value_or(0);
        tableLocks_ = locks_;
    }
    return table_;
}

bool FakeInputKeyboardSynth::canType(const std::u16string& text) const {
    if (!isAvailable()) return false;
    return currentTable().covers(text);
}

void FakeInputKeyboardSynth::sendKey(std::uint32_t evdev, bool press) {
    // The ledger counts in X keycodes, hence the offset. The entry is made before the request goes
    // out, so it is already there when the key event takes effect.
    if (ledger_) ledger_->record(evdev + kEvdevToXKeycodeOffset, press);
    org_kde_kwin_fake_input_keyboard_key(fakeInput_, evdev, press ? kKeyPressed : kKeyReleased);
}

// Characters without a key are skipped and the rest are still typed, so a failure does not mean
// that nothing arrived: sending the whole chunk again could double the text.
Status FakeInputKeyboardSynth::typeText(const std::u16string& chunk) {
    std::scoped_lock call(callMutex_);
    if (!isAvailable()) return Status::failure(unavailableReason());
    // Taken once for the whole chunk and before entering the event thread. stateMutex_ is free
    // again by then, so the listeners can run during the round trip.
    const LayoutKeyTable table = currentTable();
    if (table.empty()) return Status::failure("KWin has not sent its keymap");
    Status result = success();
    bool ran = connection_.run([&] {
        std::size_t missing = 0;
        for (char32_t c : utf8::codePointsOf(chunk)) {
            // Sends nothing and is not counted as missing, so a CR LF pair comes out as the line
            // feed alone.
            if (c == U'\r') continue;
            const auto key = table.keyFor(c);
            // A character whose modifier key the layout lacks counts as missing too; this check is
            // what makes the dereferences below valid.
            if (!key || (key->shift && !table.shiftKey()) || (key->levelThree && !table.levelThreeKey())) {
                ++missing;
                continue;
            }
            // The modifiers wrap each single character and are released in reverse order. For a
            // character needing both, that is Shift down, level three down, key down, key up,
            // level three up, Shift up; nothing stays pressed for the next one.
            if (key->shift) sendKey(*table.shiftKey(), true);
            if (key->levelThree) sendKey(*table.levelThreeKey(), true);
            sendKey(key->evdev, true);
            sendKey(key->evdev, false);
            if (key->levelThree) sendKey(*table.levelThreeKey(), false);
            if (key->shift) sendKey(*table.shiftKey(), false);
        }
        // Waits until the compositor has handled the requests and shows a lost connection, which
        // takes precedence over missing characters.
        if (!connection_.roundtrip()) {
            result = Status::failure(connection_.unavailableReason());
            return;
        }
        if (missing) result = Status::failure(std::to_string(missing) + " characters are not on the active layout");
    });
    if (!ran) return Status::failure("the Wayland event thread is not running");
    return result;
}

std::vector<std::string> FakeInputKeyboardSynth::heldModifiers() const {
    return held_ ? held_->names() : std::vector<std::string>{};
}

void FakeInputKeyboardSynth::releaseHeldModifiers() {
    if (!held_) return;
    // Copied before the clear, since the list is still needed to choose the key-ups. This part
    // runs before callMutex_ is taken.
    const auto names = held_->names();
    held_->clear();
    std::scoped_lock call(callMutex_);
    if (!isAvailable() || names.empty()) return;
    // Each key-up goes through sendKey, so the ledger records these releases as well.
    connection_.run([&] {
        // Either key of each modifier may be the one held; a key-up of a key that is not
        // down changes nothing.
        for (const auto& name : names) {
            if (name == "Control") {
                sendKey(kEvdevLeftCtrl, false);
                sendKey(kEvdevRightCtrl, false);
            } else if (name == "Alt") {
                sendKey(kEvdevLeftAlt, false);
                sendKey(kEvdevRightAlt, false);
            } else if (name == "Shift") {
                sendKey(kEvdevLeftShift, false);
                sendKey(kEvdevRightShift, false);
            } else if (name == "Super") {
                sendKey(kEvdevLeftMeta, false);
                sendKey(kEvdevRightMeta, false);
            }
        }
        connection_.roundtrip();
    });
}

Status FakeInputKeyboardSynth::pressChord(std::uint16_t keyCode, std::uint64_t flags) {
    std::scoped_lock call(callMutex_);
    if (!isAvailable()) return Status::failure(unavailableReason());
    const auto key = evdevForMacKeyCode(keyCode);
    // Decided before any modifier goes down, so an unknown key sends no events.
    if (!key) return Status::failure("no evdev key for key code " + std::to_string(keyCode));
    struct ModOf {
        std::uint64_t flag;
        std::uint32_t evdev;
    };
    // Pairs each flag bit with the key pressed for it, in the order of pressing. Flags of 0xC0000
    // contain 0x40000 and 0x80000, so 29 and 56 go down, then the key goes down and up, and 56 and
    // 29 come up. Bits not listed here are ignored.
    static constexpr ModOf kMods[] = {
        {0x40000, kEvdevLeftCtrl},
        {0x20000, kEvdevLeftShift},
        {0x80000, kEvdevLeftAlt},
        {0x100000, kEvdevLeftMeta},
    };
    Status result = success();
    bool ran = connection_.run([&] {
        std::vector<std::uint32_t> pressed;
        for (const auto& m : kMods) {
            if (!(flags & m.flag)) continue;
            sendKey(m.evdev, true);
            pressed.push_back(m.evdev);
        }
        sendKey(*key, true);
        sendKey(*key, false);
        // Releases only what this call pressed, last one first, so the chord leaves no modifier of
        // its own down.
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) sendKey(*it, false);
        if (!connection_.roundtrip()) result = Status::failure(connection_.unavailableReason());
    });
    if (!ran) return Status::failure("the Wayland event thread is not running");
    return result;
}

}  // namespace parlovo
