/*
 * Plays scripted key presses into HotkeyCapture and checks what it stores, what it shows and which
 * calls the hotkey manager receives. The fixture turns each step into an event for the capture or
 * an advance of the virtual clock, which fires the wait that ends a double-tap capture. Results
 * are read back from the in-memory store through the config loader. Table tests build a new store
 * and capture for each case, since both keep state from the one before. The last test covers
 * CaptureKeyTranslator, which turns X keycodes into the key events a capture works with.
 */
#include "preferences/HotkeyCapture.h"

#include <gtest/gtest.h>

#include "fakes/FakeHotkeyManager.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"
#include "platform/KeyboardMonitor.h"
#include "platform/MemoryUserDefaults.h"
#include "preferences/CaptureKeyTranslator.h"

namespace parlovo {
namespace {

using test::FakeHotkeyManager;
using test::VirtualClock;

// macOS key codes of the keys the cases press.
constexpr std::uint16_t kCtrlL = 59, kCtrlR = 62, kAltL = 58, kAltR = 61, kSuperL = 55, kSuperR = 54;
// kA is 0, so the cases with A also check that key code zero counts as a real key and not as "no
// key".
constexpr std::uint16_t kKey6 = 22, kKey7 = 26, kQ = 12, kSpace = 49, kF5 = 96, kTab = 48, kEscape = 53, kA = 0;
constexpr std::uint16_t kShiftL = 56, kShiftR = 60, kD = 2, kKey1 = 18, kSlash = 44, kKeypad5 = 87;

// One step a user takes: a modifier pressed or released, or an ordinary key pressed.
struct Step {
    // Wait uses only seconds; the other kinds use only key.
    enum Kind { Press, Release, Key, Wait } kind;
    std::uint16_t key = 0;
    double seconds = 0;
};
Step press(std::uint16_t k) { return {Step::Press, k}; }
Step release(std::uint16_t k) { return {Step::Release, k}; }
Step key(std::uint16_t k) { return {Step::Key, k}; }
Step wait(double s) { return {Step::Wait, 0, s}; }

// Holds one capture wired to a fake manager, a virtual clock and an in-memory store. capture is
// declared after them because its initialiser calls make(), which uses all three; it is also
// destroyed first, while the manager it points to still exists.
class HotkeyCaptureTest : public ::testing::Test {
protected:
    test::LogCapture log;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<MemoryUserDefaults> store = std::make_shared<MemoryUserDefaults>();
    FakeHotkeyManager manager;
    std::unique_ptr<HotkeyCapture> capture = make(KeyboardPlatform::Linux);
    // The modifier mask as the keyboard would report it, carried from one play() call to the next.
    // A case that leaves a modifier down must be followed by a reset to 0, or the next case starts
    // with it held.
    std::uint64_t held = 0;

    // Hands over the store that is current at the time of the call, so a test that swaps the store
    // must do so before calling this.
    std::unique_ptr<HotkeyCapture> make(KeyboardPlatform platform) {
        auto c = std::make_unique<HotkeyCapture>(HotkeyCapture::Services{store, clock, platform});
        c->setHotkeyManager(&manager);
        return c;
    }

    // Feeds the steps in order and synchronously: when it returns, the capture has seen every
    // event and any wait that fell due has run.
    void play(const std::vector<Step>& steps) {
        for (const auto& s : steps) {
            switch (s.kind) {
                case Step::Press:
                    // The mask is updated before the event is sent, so a press arrives with its
                    // own flag set and a release with it cleared. The lookup is dereferenced
                    // unchecked, so Press and Release steps must name modifier keys.
                    held |= *modifierFlagForKeyCode(s.key);
                    capture->handleFlagsChanged(s.key, held);
                    break;
                case Step::Release:
                    held &= ~*modifierFlagForKeyCode(s.key);
                    capture->handleFlagsChanged(s.key, held);
                    break;
                case Step::Key:
                    capture->handleKeyDown(s.key);
                    break;
                case Step::Wait:
                    clock->advance(s.seconds);
                    break;
            }
        }
    }

    // Looks for the key first, so that nullopt means nothing was saved, whatever the loader would
    // fill in for an empty store. The loader fills both configs at once; the short one is dropped
    // here.
    std::optional<LongHotkeyConfig> storedLong() const {
        if (!store->has(HotkeyDefaultsKey::LongType)) return std::nullopt;
        LongHotkeyConfig l;
        ShortHotkeyConfig s;
        loadHotkeyConfig(*store, l, s, KeyboardPlatform::Linux);
        return l;
    }
    std::optional<ShortHotkeyConfig> storedShort() const {
        if (!store->has(HotkeyDefaultsKey::ShortKey1)) return std::nullopt;
        LongHotkeyConfig l;
        ShortHotkeyConfig s;
        loadHotkeyConfig(*store, l, s, KeyboardPlatform::Linux);
        return s;
    }
};

TEST_F(HotkeyCaptureTest, ShowsStoredTextsOrTheDefaults) {
    EXPECT_EQ(capture->state().longDisplay, "Double-tap Ctrl");
    EXPECT_EQ(capture->state().shortDisplay, "Hold Right Alt");

    store->setString(HotkeyDefaultsKey::LongDisplay, "Ctrl+Space");
    store->setString(HotkeyDefaultsKey::ShortDisplay, "Hold 6+7");
    // The texts were written straight into the store after the capture was built, so the capture
    // has to be told to read them again.
    capture->refreshDisplays();
    EXPECT_EQ(capture->state().longDisplay, "Ctrl+Space");
    EXPECT_EQ(capture->state().shortDisplay, "Hold 6+7");
}

TEST_F(HotkeyCaptureTest, LongCaptureSavesTheGestureTheKeysMake) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        LongHotkeyConfig expected;
    };
    // The wait runs from the press, as the Super case shows: it saves without a release. In the
    // last case Ctrl comes at 0 s, Alt at 0.3 s and A at 0.6 s. Counted from Ctrl, the wait would
    // have ended at 0.5 s with a double tap; Alt restarts it until 0.8 s, so A still arrives in
    // time and makes Alt+A.
    const Case cases[] = {
        {"Control alone waits 0.5 s, then double tap of either Control key",
         {press(kCtrlL), release(kCtrlL), wait(0.5)},
         {LongHotkeyMode::DoubleTap, {kCtrlL, kCtrlR}, ModifierFlag::Control, 0, "Double-tap Ctrl"}},
        {"the right key names the same modifier",
         {press(kSuperR), wait(0.5)},
         {LongHotkeyMode::DoubleTap, {kSuperL, kSuperR}, ModifierFlag::Command, 0, "Double-tap Super"}},
        {"Option then F5: a combination named by keyNameForCode",
         {press(kAltL), key(kF5)},
         {LongHotkeyMode::Combo, {kAltL, kAltR}, ModifierFlag::Option, kF5, "Alt+Key96"}},
        {"the modifier need not be held when the key comes",
         {press(kCtrlR), release(kCtrlR), wait(0.4), key(kSpace)},
         {LongHotkeyMode::Combo, {kCtrlL, kCtrlR}, ModifierFlag::Control, kSpace, "Ctrl+Space"}},
        {"an ordinary key before any modifier is ignored",
         {key(kA), wait(2), press(kCtrlL), key(kSpace)},
         {LongHotkeyMode::Combo, {kCtrlL, kCtrlR}, ModifierFlag::Control, kSpace, "Ctrl+Space"}},
        {"a later modifier replaces an earlier one and restarts the wait",
         {press(kCtrlL), release(kCtrlL), wait(0.3), press(kAltR), release(kAltR), wait(0.3), key(kA)},
         {LongHotkeyMode::Combo, {kAltL, kAltR}, ModifierFlag::Option, kA, "Alt+A"}},
    };
    // Both sides of the modifier are expected in the saved config whichever side was pressed, so
    // the gesture later works with either key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryUserDefaults>();
        capture = make(KeyboardPlatform::Linux);
        // Cleared after the old capture has been replaced, so the list holds only what this case
        // causes.
        manager.clearCalls();
        held = 0;

        capture->startCaptureLong();
        play(c.steps);

        EXPECT_EQ(storedLong(), c.expected);
        EXPECT_EQ(capture->state().longDisplay, c.expected.display);
        EXPECT_FALSE(capture->isCapturing());
        // The order is part of the contract: the new config is loaded while the manager is still
        // paused, and only then does it resume.
        EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "reloadConfig", "resume"}));
    }
}

TEST_F(HotkeyCaptureTest, DoubleTapIsSavedOnlyOnceTheWaitHasPassed) {
    capture->startCaptureLong();
    play({press(kCtrlL), release(kCtrlL), wait(0.49)});
    EXPECT_TRUE(capture->isCapturing());
    EXPECT_EQ(storedLong(), std::nullopt);

    // Brings the total to 0.5 s. No key event arrives in between, so the clock alone ends the
    // capture and saves.
    clock->advance(0.01);
    EXPECT_FALSE(capture->isCapturing());
    ASSERT_TRUE(storedLong());
    EXPECT_EQ(storedLong()->mode, LongHotkeyMode::DoubleTap);
}

TEST_F(HotkeyCaptureTest, LongCaptureEndsWithoutSavingOnEscapeAndReservedShortcuts) {
    struct Case {
        const char* name;
        KeyboardPlatform platform;
        std::vector<Step> steps;
        std::optional<std::string> refusal;  // nullopt: no message
    };
    // The platform decides the name in the message: key code 55 reads Super in the Linux rows and
    // Cmd in the Mac row. Escape gives no message at all, before or after a modifier.
    const Case cases[] = {
        {"Escape before any modifier", KeyboardPlatform::Linux, {key(kEscape)}, std::nullopt},
        {"Escape after a modifier", KeyboardPlatform::Linux, {press(kCtrlL), key(kEscape)}, std::nullopt},
        {"Super+Q", KeyboardPlatform::Linux, {press(kSuperL), key(kQ)}, "Conflicts with system hotkey Super+Q"},
        {"Super+Tab", KeyboardPlatform::Linux, {press(kSuperR), key(kTab)}, "Conflicts with system hotkey Super+Tab"},
        {"Cmd+Space on a Mac",
         KeyboardPlatform::MacOS,
         {press(kSuperL), key(kSpace)},
         "Conflicts with system hotkey Cmd+Space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryUserDefaults>();
        capture = make(c.platform);
        manager.clearCalls();
        held = 0;

        capture->startCaptureLong();
        play(c.steps);
        clock->advance(1);  // a pending wait would save a double tap

        EXPECT_FALSE(capture->isCapturing());
        // No key of any kind may be written, which is stricter than checking that no long hotkey
        // was saved.
        EXPECT_TRUE(store->keys().empty());
        EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "resume"}));  // nothing reloaded
        EXPECT_EQ(capture->state().messageVisible, c.refusal.has_value());
        if (c.refusal) {
            EXPECT_EQ(capture->state().messageText, *c.refusal);
            EXPECT_EQ(capture->state().messageKind, CaptureMessageKind::Refusal);
        }
    }
}

TEST_F(HotkeyCaptureTest, ShortCaptureSavesTwoKeysInTheOrderPressed) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::uint16_t key1, key2;
        std::string display;
    };
    // The second distinct key saves at once, with no wait. Repeats of the first key and releases
    // are passed over: L.Ctrl down, L.Ctrl up, A gives L.Ctrl+A, not a pair made of Ctrl twice.
    // Unlike in the long capture, the side of a modifier is kept.
    const Case cases[] = {
        {"6 then 7", {key(kKey6), key(kKey7)}, kKey6, kKey7, "Hold 6+7"},
        {"6 twice (or repeating), then 7", {key(kKey6), key(kKey6), key(kKey7)}, kKey6, kKey7, "Hold 6+7"},
        {"right Alt then right Super: two modifiers",
         {press(kAltR), press(kSuperR)},
         kAltR,
         kSuperR,
         "Hold R.Alt+R.Super"},
        {"a modifier's release is not a key", {press(kCtrlL), release(kCtrlL), key(kA)}, kCtrlL, kA, "Hold L.Ctrl+A"},
        {"an ordinary key then a modifier", {key(kSpace), press(kAltL)}, kSpace, kAltL, "Hold Space+L.Alt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryUserDefaults>();
        capture = make(KeyboardPlatform::Linux);
        manager.clearCalls();
        held = 0;

        capture->startCaptureShort();
        play(c.steps);

        // The first key is expected twice, in the leading field and again just before the second
        // key. For 6 then 7 that is 22, 0, 22, 26.
        const ShortHotkeyConfig expected{c.key1, 0, c.key1, c.key2, false, c.display};
        EXPECT_EQ(storedShort(), expected);
        EXPECT_EQ(capture->state().shortDisplay, c.display);
        EXPECT_FALSE(capture->isCapturing());
        EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "reloadConfig", "resume"}));
        // The hint naming the first key stays after the capture.
        EXPECT_TRUE(capture->state().messageVisible);
        EXPECT_EQ(capture->state().messageKind, CaptureMessageKind::Hint);
        EXPECT_EQ(capture->state().messageText, displayNameForKeyCode(c.key1, KeyboardPlatform::Linux) + " + ...");
    }
}

TEST_F(HotkeyCaptureTest, ShortCaptureRefusesEditingKeysAndStopsOnEscape) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string message;
        CaptureMessageKind kind;
    };
    // An editing key is refused in either position, and its refusal replaces the hint. Escape ends
    // the capture without touching the message, so the hint for the first key, "6 + ...", is still
    // there.
    const Case cases[] = {
        {"Tab first", {key(kTab)}, HotkeyCapture::kShortRefusal, CaptureMessageKind::Refusal},
        {"Tab second", {key(kKey6), key(kTab)}, HotkeyCapture::kShortRefusal, CaptureMessageKind::Refusal},
        {"Return", {key(36)}, HotkeyCapture::kShortRefusal, CaptureMessageKind::Refusal},
        {"an arrow", {key(kA), key(126)}, HotkeyCapture::kShortRefusal, CaptureMessageKind::Refusal},
        {"Escape keeps the last hint", {key(kKey6), key(kEscape)}, "6 + ...", CaptureMessageKind::Hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryUserDefaults>();
        capture = make(KeyboardPlatform::Linux);
        manager.clearCalls();

        // These steps press no modifiers, so the held mask needs no reset between cases.
        capture->startCaptureShort();
        play(c.steps);

        EXPECT_FALSE(capture->isCapturing());
        EXPECT_TRUE(store->keys().empty());
        EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "resume"}));  // nothing reloaded
        EXPECT_TRUE(capture->state().messageVisible);
        EXPECT_EQ(capture->state().messageText, c.message);
        EXPECT_EQ(capture->state().messageKind, c.kind);
    }
}

// A combination that types text would start and stop recordings while the user writes.
TEST_F(HotkeyCaptureTest, CombinationsThatTypeTextAreRefusedAndChordsAccepted) {
    const std::string longEnd = " types text — use Ctrl, Alt or Super with a key";
    const std::string shortEnd = " types text — choose keys that do not type together";
    struct Case {
        const char* name;
        CaptureTarget target;
        std::vector<Step> steps;
        std::optional<std::string> refusal;  // nullopt: accepted and stored as `display`
        std::string display;
    };
    // A long combination keeps only the modifier pressed last, and that one decides. Super, Shift,
    // D becomes Shift+D and is refused although Super is still down; Shift, Ctrl, D becomes Ctrl+D
    // and is accepted. In a short capture Shift with a letter is refused in either order, while
    // two digits pass.
    const Case cases[] = {
        {"Shift+letter", CaptureTarget::Long, {press(kShiftL), key(kD)}, "Shift+D" + longEnd, ""},
        {"Super, then Shift, then D keeps only Shift",
         CaptureTarget::Long,
         {press(kSuperL), press(kShiftL), key(kD)},
         "Shift+D" + longEnd,
         ""},
        {"Shift+digit", CaptureTarget::Long, {press(kShiftR), key(kKey1)}, "Shift+1" + longEnd, ""},
        {"Shift+punctuation", CaptureTarget::Long, {press(kShiftL), key(kSlash)}, "Shift+/" + longEnd, ""},
        {"Shift+keypad digit", CaptureTarget::Long, {press(kShiftL), key(kKeypad5)}, "Shift+Key87" + longEnd, ""},
        {"Shift then a letter, quick", CaptureTarget::Short, {press(kShiftL), key(kD)}, "L.Shift+D" + shortEnd, ""},
        {"a letter then Shift, quick", CaptureTarget::Short, {key(kA), press(kShiftR)}, "A+R.Shift" + shortEnd, ""},
        {"Super+D", CaptureTarget::Long, {press(kSuperL), key(kD)}, std::nullopt, "Super+D"},
        {"Ctrl+Shift+D keeps Ctrl when pressed last",
         CaptureTarget::Long,
         {press(kShiftL), press(kCtrlL), key(kD)},
         std::nullopt,
         "Ctrl+D"},
        {"Shift+Space", CaptureTarget::Long, {press(kShiftL), key(kSpace)}, std::nullopt, "Shift+Space"},
        {"Shift+F5", CaptureTarget::Long, {press(kShiftL), key(kF5)}, std::nullopt, "Shift+Key96"},
        {"double tap of Shift", CaptureTarget::Long, {press(kShiftL), wait(0.5)}, std::nullopt, "Double-tap Shift"},
        {"Shift and Ctrl, quick",
         CaptureTarget::Short,
         {press(kShiftL), press(kCtrlR)},
         std::nullopt,
         "Hold L.Shift+R.Ctrl"},
        {"Ctrl and a letter, quick", CaptureTarget::Short, {press(kCtrlL), key(kD)}, std::nullopt, "Hold L.Ctrl+D"},
        {"Shift and F5, quick", CaptureTarget::Short, {press(kShiftL), key(kF5)}, std::nullopt, "Hold L.Shift+F5"},
        {"two digits, quick: a lone one still types",
         CaptureTarget::Short,
         {key(kKey6), key(kKey7)},
         std::nullopt,
         "Hold 6+7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<MemoryUserDefaults>();
        capture = make(KeyboardPlatform::Linux);
        manager.clearCalls();
        held = 0;

        if (c.target == CaptureTarget::Long)
            capture->startCaptureLong();
        else
            capture->startCaptureShort();
        play(c.steps);
        clock->advance(1);  // a pending wait would save a double tap

        EXPECT_FALSE(capture->isCapturing());
        // A refusal must leave no trace but its message: nothing stored, nothing reloaded, the
        // manager resumed.
        if (c.refusal) {
            EXPECT_TRUE(store->keys().empty());
            EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "resume"}));  // nothing reloaded
            EXPECT_TRUE(capture->state().messageVisible);
            EXPECT_EQ(capture->state().messageText, *c.refusal);
            EXPECT_EQ(capture->state().messageKind, CaptureMessageKind::Refusal);
        } else {
            const auto shown =
                c.target == CaptureTarget::Long ? capture->state().longDisplay : capture->state().shortDisplay;
            // The two targets name keys differently: F5 reads Key96 in a long text and F5 in a
            // short one, so the expected text depends on the target.
            EXPECT_EQ(shown, c.display);
            // The stored text must match the shown one, because refreshDisplays() takes the
            // display from the store.
            EXPECT_EQ(store->getString(c.target == CaptureTarget::Long ? HotkeyDefaultsKey::LongDisplay
                                                                       : HotkeyDefaultsKey::ShortDisplay),
                      c.display);
            EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "reloadConfig", "resume"}));
        }
    }
}

TEST_F(HotkeyCaptureTest, TheDetectorIsPausedForTheCaptureNeverStoppedOrStarted) {
    manager.running = true;
    capture->startCaptureShort();
    // Sampled now because the flag is back to false once the capture ends.
    const bool pausedDuringCapture = manager.paused;  // keys pressed now are not gestures
    manager.stop();                                   // signed out while the capture runs
    play({key(kKey6), key(kKey7)});

    EXPECT_TRUE(pausedDuringCapture);
    // The capture still reloads and resumes a manager that was stopped meanwhile. resume must not
    // start it again, which the isRunning() check below confirms.
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "stop", "reloadConfig", "resume"}));
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.paused);
}

TEST_F(HotkeyCaptureTest, StartingACaptureCancelsTheOtherAndHidesTheMessage) {
    capture->startCaptureShort();
    EXPECT_EQ(capture->state().running, CaptureTarget::Short);
    EXPECT_EQ(capture->state().messageText, HotkeyCapture::kShortStartHint);
    // Makes 6 the first key of a pair, so that the switch below has something to discard.
    capture->handleKeyDown(kKey6);

    capture->startCaptureLong();
    EXPECT_EQ(capture->state().running, CaptureTarget::Long);
    EXPECT_FALSE(capture->state().messageVisible);
    // The short capture's first key is forgotten: 7 alone does nothing now.
    play({key(kKey7), press(kCtrlL), wait(0.5)});
    // Had 6 survived the switch, 7 would have completed the pair 6+7 and stored it.
    EXPECT_FALSE(store->has(HotkeyDefaultsKey::ShortKey1));
    EXPECT_EQ(capture->state().longDisplay, "Double-tap Ctrl");
}

TEST_F(HotkeyCaptureTest, EventsOutsideACaptureAndAfterItsOwnerIsGoneDoNothing) {
    // With no capture started, the same events that would make Ctrl+Space or 6+7 must store
    // nothing.
    play({press(kCtrlL), key(kSpace), key(kKey6), key(kKey7)});
    EXPECT_TRUE(store->keys().empty());

    capture->startCaptureLong();
    play({press(kCtrlL)});
    // Destroyed with the half-second wait still pending. The clock lives on, so advancing it past
    // that point must not reach the dead capture or save a double tap.
    capture.reset();
    clock->advance(1);
    EXPECT_TRUE(store->keys().empty());
    // The destructor itself makes no call to the manager: pause from the start of the capture is
    // the only entry.
    EXPECT_EQ(manager.calls(), std::vector<std::string>{"pause"});
}

TEST_F(HotkeyCaptureTest, WithoutAManagerTheGestureIsStillSavedAndShown) {
    // A null manager is allowed: pausing, reloading and resuming drop out, while storing and
    // showing work as before.
    capture->setHotkeyManager(nullptr);
    capture->startCaptureShort();
    play({key(kKey6), key(kKey7)});
    EXPECT_TRUE(storedShort());
    EXPECT_EQ(capture->state().shortDisplay, "Hold 6+7");
}

// The window's key events arrive as X keycodes (evdev + 8).
TEST(CaptureKeyTranslator, MapsPhysicalKeysAndKeepsTheModifierState) {
    // One translator serves all the rows, because it remembers which modifiers are down. The rows
    // therefore depend on their order.
    CaptureKeyTranslator t;
    struct Case {
        std::uint32_t xKeycode;
        bool press, repeat;
        std::optional<KeyEvent> expected;
    };
    // Wraps the event in an optional so that rows can use std::nullopt for input that yields no
    // event.
    auto ev = [](KeyEventType type, std::uint16_t code, std::uint64_t flags, bool repeat = false) {
        KeyEvent e;
        e.type = type;
        e.keyCode = code;
        e.flags = flags;
        e.isAutoRepeat = repeat;
        return std::optional<KeyEvent>(e);
    };
    // Keycode 15 less 8 is evdev code 7, the 6 key, which becomes key code 22. The flags build up
    // along the rows: Control, then Control and Option, then Option alone after Control is
    // released, then 0. A repeated modifier gives no event, while a repeated F5 is passed on and
    // marked as a repeat. Keycode 0 lies below the offset of 8 and has no evdev code.
    const Case cases[] = {
        {37, true, false, ev(KeyEventType::FlagsChanged, kCtrlL, ModifierFlag::Control)},  // Control_L
        {108, true, false,
         ev(KeyEventType::FlagsChanged, kAltR, ModifierFlag::Control | ModifierFlag::Option)},  // AltGr
        {108, true, true, std::nullopt},                                                        // modifier repeat
        {71, true, false, ev(KeyEventType::KeyDown, kF5, ModifierFlag::Control | ModifierFlag::Option)},  // F5
        {71, true, true, ev(KeyEventType::KeyDown, kF5, ModifierFlag::Control | ModifierFlag::Option, true)},
        {37, false, false, ev(KeyEventType::FlagsChanged, kCtrlL, ModifierFlag::Option)},
        {108, false, false, ev(KeyEventType::FlagsChanged, kAltR, 0)},
        {15, true, false, ev(KeyEventType::KeyDown, 22, 0)},  // 6
        {15, false, false, ev(KeyEventType::KeyUp, 22, 0)},
        {0, true, false, std::nullopt},    // no scan code
        {255, true, false, std::nullopt},  // no counterpart
    };
    for (const auto& c : cases) {
        auto got = t.translate(c.xKeycode, c.press, c.repeat);
        // Stops the test on a mismatch, so past the next line both optionals hold a value and can
        // be dereferenced.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.xKeycode;
        if (!got) continue;
        EXPECT_EQ(got->type, c.expected->type) << c.xKeycode;
        EXPECT_EQ(got->keyCode, c.expected->keyCode) << c.xKeycode;
        EXPECT_EQ(got->flags, c.expected->flags) << c.xKeycode;
        EXPECT_EQ(got->isAutoRepeat, c.expected->isAutoRepeat) << c.xKeycode;
    }
}

}  // namespace
}  // namespace parlovo
