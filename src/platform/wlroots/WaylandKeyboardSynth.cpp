/*
 * Types text and key chords through a virtual keyboard whose keymap it supplies itself. typeText()
 * turns characters into keysyms, has keymap_ assign them keycodes, uploads the keymap if that
 * changed it, then sends a press and a release for each; pressChord() uses fixed keycodes and
 * needs no upload. Both hold mutex_ for the whole call, pauses included, so the keys of two
 * callers cannot mix. Requests are made inside run() on the event thread while the caller waits
 * with the lock held, so code in those lambdas must not lock mutex_ itself.
 */
#include "platform/wlroots/WaylandKeyboardSynth.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <thread>
#include <vector>

#include "platform/wayland/AnonymousFile.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandWindowList.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace parlovo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kKeyReleased = 0;  // wl_keyboard key states
constexpr std::uint32_t kKeyPressed = 1;

// Cut to 32 bits, this wraps after about 49.7 days; Wayland timestamps have no fixed base, so only
// differences matter.
std::uint32_t nowMs() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

}  // namespace

WaylandKeyboardSynth::WaylandKeyboardSynth(WaylandConnection& connection, SyntheticKeyLedger* ledger,
                                           const WaylandWindowList* windows)
    : connection_(connection), ledger_(ledger), windows_(windows) {
    std::scoped_lock lock(mutex_);
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    bool ran = connection_.run([&] {
        if (!connection_.seat()) {
            unavailableReason_ = "the Wayland compositor offers no seat";
            return;
        }
        manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            connection_.bind(&zwp_virtual_keyboard_manager_v1_interface, 1));
        if (!manager_) {
            unavailableReason_ = "the Wayland compositor offers no virtual keyboard";
            return;
        }
        // Asked before ours is created: afterwards the seat has a keyboard in any case and the
        // answer would say nothing.
        const bool firstKeyboard = !seatHasKeyboardLocked();
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, connection_.seat());
        // The protocol demands a keymap before the first key or modifier request.
        if (Status s = uploadKeymapLocked(); !s) {
            unavailableReason_ = s.error();
            return;
        }
        sendModifiersLocked(0);
        // A refusal comes as a protocol error that ends the connection, so only a round trip shows
        // it here.
        if (!connection_.roundtrip()) {
            unavailableReason_ = "the compositor refused the virtual keyboard: " + connection_.unavailableReason();
            return;
        }
        // The compositor has told every client of the new keyboard by now; they still have to ask for it.
        if (firstKeyboard) firstKeyNotBefore_ = Clock::now() + kFirstKeyboardSettle;
    });
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

WaylandKeyboardSynth::~WaylandKeyboardSynth() {
    std::scoped_lock lock(mutex_);
    connection_.run([&] {
        // The keyboard goes before the manager that made it; the round trip lets the compositor
        // take in both requests.
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
        connection_.roundtrip();
    });
}

bool WaylandKeyboardSynth::isAvailable() const {
    std::scoped_lock lock(mutex_);
    // keyboard_ alone is not enough: it is also set when the keymap upload or the round trip after
    // it failed.
    return unavailableReason_.empty() && keyboard_ && connection_.isConnected();
}

// A refusal from the base class stands; only after its consent is the window list asked about the
// frontmost app.
Status WaylandKeyboardSynth::canReach(const std::optional<AppIdentity>& frontmost) const {
    if (Status base = KeyboardSynth::canReach(frontmost); !base) return base;
    return reachThroughWindowList(windows_, frontmost);
}

std::string WaylandKeyboardSynth::unavailableReason() const {
    std::scoped_lock lock(mutex_);
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

namespace {

// Catches the seat's capabilities event. Starting at 0, it reads as "no keyboard" if no event
// comes.
struct SeatCapabilities {
    std::uint32_t value = 0;
    static void capabilities(void* data, wl_seat*, std::uint32_t caps) {
        static_cast<SeatCapabilities*>(data)->value = caps;
    }
    static void name(void*, wl_seat*, const char*) {}
};
const wl_seat_listener kSeatCapabilitiesListener = {&SeatCapabilities::capabilities, &SeatCapabilities::name};

}  // namespace

// A failed bind also gives false, which at worst makes the first key wait for the settle time.
bool WaylandKeyboardSynth::seatHasKeyboardLocked() {
    // A proxy of our own for the seat: its first event says what the seat has now.
    auto* seat = static_cast<wl_seat*>(connection_.bind(&wl_seat_interface, 1));
    if (!seat) return false;
    SeatCapabilities caps;
    wl_seat_add_listener(seat, &kSeatCapabilitiesListener, &caps);
    connection_.roundtrip();
    // The listener writes to `caps` on this stack frame, so the proxy must be gone before we
    // return.
    wl_seat_destroy(seat);
    return (caps.value & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}

// Sleeps on the caller's thread, outside run(), so the event thread keeps working. Once the moment
// has passed, this costs nothing.
void WaylandKeyboardSynth::waitUntilClientsHaveKeyboardLocked() {
    const auto now = Clock::now();
    if (now < firstKeyNotBefore_) std::this_thread::sleep_for(firstKeyNotBefore_ - now);
}

// Sends the complete keymap, not a difference. The compositor reads later keycodes by it, so it
// must go out before the keys that rely on it.
Status WaylandKeyboardSynth::uploadKeymapLocked() {
    auto file = AnonymousFile::withText("parlovo-keymap", keymap_.text());
    if (!file) return Status::failure("cannot hand the keymap over: " + file.error());
    zwp_virtual_keyboard_v1_keymap(keyboard_, XKB_KEYMAP_FORMAT_TEXT_V1, file.value().fd(),
                                   static_cast<std::uint32_t>(file.value().size()));
    // libwayland duplicates the descriptor when it queues the request: ours may close now.
    return success();
}

void WaylandKeyboardSynth::sendKeyLocked(std::uint32_t xkbKeycode, bool press) {
    // Recorded before the request is queued, so the entry exists by the time the key can come back
    // to us as input.
    if (ledger_) ledger_->record(xkbKeycode, press);
    // XKB keycodes are the kernel's plus 8 and the protocol wants the kernel's: 50 goes out as 42.
    // The ledger gets the XKB number.
    zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), xkbKeycode - 8, press ? kKeyPressed : kKeyReleased);
}

// Each call replaces the whole modifier state; latched, locked and layout group stay 0.
void WaylandKeyboardSynth::sendModifiersLocked(std::uint32_t depressed) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, 0, 0, 0);
}

// Waits until the compositor has processed the keys sent so far. The time noted is what typeText()
// measures its remap pause from.
Status WaylandKeyboardSynth::settleLocked() {
    lastKeyAt_ = Clock::now();
    if (!connection_.roundtrip()) return Status::failure(connection_.unavailableReason());
    return success();
}

// Characters without a keycode are skipped and the rest still typed: with 2 of 10 missing, 8
// arrive and the call reports failure. A caller that repeats the chunk would type those 8 twice.
Status WaylandKeyboardSynth::typeText(const std::u16string& chunk) {
    std::scoped_lock lock(mutex_);
    if (!unavailableReason_.empty() || !keyboard_) return Status::failure(unavailableReason_);
    const std::vector<std::uint32_t> keysyms = VirtualKeymap::keysymsFor(chunk);
    if (keysyms.empty()) return success();
    waitUntilClientsHaveKeyboardLocked();
    // Changes our copy only; the compositor learns of it from the upload below.
    const VirtualKeymap::Change change = keymap_.assign(keysyms);
    // After starting over, a keycode may stand for another character, and a client still busy with
    // earlier keys could read them by the new map. Only what is left of kRemapPause since the last
    // key is slept.
    if (change == VirtualKeymap::Change::StartedOver) {
        const auto since = Clock::now() - lastKeyAt_;
        if (since < kRemapPause) std::this_thread::sleep_for(kRemapPause - since);
    }
    Status result = success();
    bool ran = connection_.run([&] {
        if (change != VirtualKeymap::Change::None) {
            if (Status s = uploadKeymapLocked(); !s) {
                result = s;
                return;
            }
        }
        std::size_t missing = 0;
        for (std::uint32_t ks : keysyms) {
            auto kc = keymap_.keycodeFor(ks);
            if (!kc) {
                ++missing;
                continue;
            }
            sendKeyLocked(*kc, true);
            // Released before the next press, so a doubled letter arrives as two strokes and not
            // as one held key.
            sendKeyLocked(*kc, false);
        }
        result = settleLocked();
        // A lost connection is reported in preference to missing characters.
        if (result && missing)
            result = Status::failure(std::to_string(missing) + " characters did not fit on the virtual keyboard");
    });
    if (!ran) return Status::failure("the Wayland event thread is not running");
    return result;
}

// Example: key code 9 with flag 0x40000 sends Control down, V down, V up, Control up, with the
// modifier state updated after each Control event.
Status WaylandKeyboardSynth::pressChord(std::uint16_t keyCode, std::uint64_t flags) {
    std::scoped_lock lock(mutex_);
    if (!unavailableReason_.empty() || !keyboard_) return Status::failure(unavailableReason_);
    struct KeyOf {
        std::uint16_t mac;
        std::uint32_t keycode;
    };
    static constexpr KeyOf kKeys[] = {
        {9, VirtualKeymap::kV},      {36, VirtualKeymap::kReturn}, {48, VirtualKeymap::kTab},
        {49, VirtualKeymap::kSpace}, {53, VirtualKeymap::kEscape},
    };
    const KeyOf* key = nullptr;
    for (const auto& k : kKeys)
        if (k.mac == keyCode) key = &k;
    // An unknown key is refused before any waiting and before a modifier goes down.
    if (!key) return Status::failure("no virtual key for key code " + std::to_string(keyCode));
    waitUntilClientsHaveKeyboardLocked();
    struct ModOf {
        std::uint64_t flag;
        std::uint32_t keycode;
        std::uint32_t mask;
    };
    // Modifiers go down in this order. Flag bits not listed here are ignored.
    static constexpr ModOf kMods[] = {
        {0x40000, VirtualKeymap::kLeftControl, VirtualKeymap::kControlMask},
        {0x20000, VirtualKeymap::kLeftShift, VirtualKeymap::kShiftMask},
        {0x80000, VirtualKeymap::kLeftAlt, VirtualKeymap::kAltMask},
        {0x100000, VirtualKeymap::kLeftSuper, VirtualKeymap::kSuperMask},
    };
    Status result = success();
    bool ran = connection_.run([&] {
        // As a real keyboard would: each modifier key goes down and the state follows it,
        // since the compositor takes a virtual keyboard's modifiers only from us.
        std::uint32_t held = 0;
        std::vector<const ModOf*> pressed;
        for (const auto& m : kMods) {
            if (!(flags & m.flag)) continue;
            sendKeyLocked(m.keycode, true);
            held |= m.mask;
            sendModifiersLocked(held);
            pressed.push_back(&m);
        }
        sendKeyLocked(key->keycode, true);
        sendKeyLocked(key->keycode, false);
        // Released in reverse order, each bit leaving `held` after its key is up, so the last
        // state sent is 0 and no modifier stays down for later text.
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
            sendKeyLocked((*it)->keycode, false);
            held &= ~(*it)->mask;
            sendModifiersLocked(held);
        }
        result = settleLocked();
    });
    if (!ran) return Status::failure("the Wayland event thread is not running");
    return result;
}

}  // namespace parlovo
