/*
 * Plays scripted keyboards into a HotkeyManagerImpl and checks which recording and paste requests
 * come out, which keystrokes are withheld from other programs, and what is logged. The fixture's
 * press and release helpers build events for the fake monitor, the manager answers with a
 * disposition and queues its requests, and requests() drains the virtual clock's queue before
 * reading them. Configuration is read from the shared store when the manager starts or reloads, so
 * a test has to save its hotkeys before that. Time moves when a test advances the clock, which
 * makes tap windows and delays exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/LogCapture.h"
#include "fakes/RecordingHotkeyDelegate.h"
#include "fakes/VirtualClock.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/KeyTables.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

using test::FakeKeyboardMonitor;
using RecordingDelegate = test::RecordingHotkeyDelegate;
using test::LogCapture;
using test::VirtualClock;
using Requests = std::vector<std::string>;
using D = KeyDisposition;

constexpr std::uint16_t kCtrlL = 59, kCtrlR = 62, kAltL = 58, kAltR = 61, kShiftL = 56, kSuperL = 55;
// Code 0 is a real key here, the letter A, so a zero key code does not by itself mean "no key".
constexpr std::uint16_t kSix = 22, kSeven = 26, kSpace = 49, kV = 9, kA = 0, kC = 8, kQ = 12;

// One step of a scripted keyboard: at a time (seconds from the script's start), a key goes
// down, up, or down and up; or goes up without its release reaching the manager.
enum class Op { Press, Release, Tap, LostRelease };
// Times count from the start of the script and must not decrease, because the clock is advanced by
// the difference to the previous step.
struct Step {
    double at;
    Op op;
    std::uint16_t key;
};
using Script = std::vector<Step>;

class HotkeyManagerTest : public ::testing::Test {
protected:
    // The manager is built but not started, which leaves a test room to fill the store or break
    // the monitor first.
    explicit HotkeyManagerTest(KeyboardPlatform platform = KeyboardPlatform::Linux)
        : manager(std::make_unique<HotkeyManagerImpl>(clock, store, monitor, notifications, platform)) {
        manager->setDelegate(&delegate);
        monitor.clock = &clock;
    }

    // ASSERT_TRUE needs a void function and on failure leaves just this helper; the calling test
    // goes on.
    void start() { ASSERT_TRUE(manager->start()); }

    // A new manager on the stored configuration, started, with nothing down or requested.
    void restart() {
        // The assignment destroys the previous manager after the new one is built, and start()
        // follows once the old one is gone. The store is kept, so hotkeys saved before a loop of
        // cases apply to every restart. The platform is fixed to Linux, whatever the fixture was
        // built with.
        manager = std::make_unique<HotkeyManagerImpl>(clock, store, monitor, notifications, KeyboardPlatform::Linux);
        manager->setDelegate(&delegate);
        start();
        delegate.requests.clear();
        down.clear();
        monitor.grabbedElsewhere = false;
    }

    // Plays the script from now on; the requests it made.
    Requests play(const Script& script) {
        const Seconds origin = clock.now();
        for (const auto& step : script) {
            // Converts the script time into a distance from now: with steps at 0.1 and 0.25 the
            // second one advances 0.15 s.
            clock.advance(origin + Seconds{step.at} - clock.now());
            if (step.op == Op::LostRelease) {
                // Just the simulated keyboard forgets the key. The manager learns of it from the
                // next event, whose flags no longer contain that modifier.
                down.erase(step.key);
                continue;
            }
            // A Tap satisfies both conditions and so goes down and up at the same instant; Press
            // and Release each satisfy one.
            if (step.op != Op::Release) press(step.key);
            if (step.op != Op::Press) release(step.key);
        }
        // The list holds everything since it was last cleared, so playing a second script returns
        // the requests of the first one too.
        return requests();
    }

    // A keyboard: modifier keys send modifier changes with the flags of the modifiers down,
    // other keys key-down/up with those flags.
    D press(std::uint16_t key) {
        if (auto flag = modifierFlagForKeyCode(key)) {
            // The set changes before the flags are computed, so a press event already contains its
            // own modifier bit and a release event no longer does.
            down.insert(key);
            return monitor.send(KeyEventType::FlagsChanged, key, flags());
        }
        return monitor.send(KeyEventType::KeyDown, key, flags());
    }
    D repeat(std::uint16_t key) { return monitor.send(KeyEventType::KeyDown, key, flags(), true); }
    D release(std::uint16_t key) {
        if (modifierFlagForKeyCode(key)) {
            down.erase(key);
            return monitor.send(KeyEventType::FlagsChanged, key, flags());
        }
        return monitor.send(KeyEventType::KeyUp, key, flags());
    }
    void tap(std::uint16_t key) {
        press(key);
        release(key);
    }
    // Left and right keys of a modifier share one bit. With both Control keys down, releasing one
    // leaves the Control bit set.
    std::uint64_t flags() const {
        std::uint64_t f = 0;
        for (auto key : down) f |= *modifierFlagForKeyCode(key);
        return f;
    }
    // Requests are queued rather than delivered inside the event call, so reading the delegate
    // without draining the queue would miss the latest ones.
    Requests requests() {
        clock.runUntilIdle();
        return delegate.requests;
    }

    // The manager works on references to these objects. Declaring them before it means they are
    // destroyed after it.
    VirtualClock clock;
    MemoryUserDefaults store;
    FakeKeyboardMonitor monitor;
    QueueNotifications notifications{clock};
    RecordingDelegate delegate;
    // User pastes arrive as a notification instead of a delegate call; recording them in the same
    // list lets one comparison cover both kinds of paste.
    Notifications::Token userPaste =
        notifications.observe(kUserDidPressPasteNotification, [this] { delegate.requests.push_back("user-paste"); });
    std::unique_ptr<HotkeyManagerImpl> manager;
    std::set<std::uint16_t> down;
};

TEST_F(HotkeyManagerTest, DoubleTapOfEitherControlKeyTogglesALongRecording) {
    struct Press {
        double at;
        std::uint16_t key;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses;
        Requests expected;
    };
    // The gap must be shorter than 0.30 s. In the late-tap case the gap from 0.0 to 0.30 is too
    // long, but the tap at 0.30 is kept as a new first tap, and the one at 0.45 completes the pair
    // after 0.15 s. Once a recording runs, a single press is enough to stop it.
    const Case cases[] = {
        {"taps 0.25 s apart start", {{0.0, kCtrlL}, {0.25, kCtrlL}}, {"start long"}},
        {"taps 0.30 s apart do not", {{0.0, kCtrlL}, {0.30, kCtrlL}}, {}},
        {"a late tap becomes the new first tap", {{0.0, kCtrlL}, {0.30, kCtrlL}, {0.45, kCtrlL}}, {"start long"}},
        {"one press stops at once", {{0.0, kCtrlL}, {0.25, kCtrlL}, {0.35, kCtrlL}}, {"start long", "stop"}},
        {"left and right Control alike", {{0.0, kCtrlL}, {0.1, kCtrlR}}, {"start long"}},
        {"other modifiers do not tap", {{0.0, kShiftL}, {0.1, kShiftL}, {0.2, kSuperL}, {0.25, kSuperL}}, {}},
    };
    for (const auto& c : cases) {
        delegate.requests.clear();
        // The clock runs on between cases, so a new manager is what keeps the last tap of one case
        // from pairing with the first of the next.
        manager = std::make_unique<HotkeyManagerImpl>(clock, store, monitor, notifications, KeyboardPlatform::Linux);
        manager->setDelegate(&delegate);
        start();
        double now = 0;
        for (const auto& p : c.presses) {
            clock.advance(p.at - now);
            now = p.at;
            tap(p.key);
        }
        EXPECT_EQ(requests(), c.expected) << c.name;
    }
}

// An older version stored whatever the capture made, Shift+D among them: typing a capital D
// must not start a recording, and the default gestures work instead.
TEST_F(HotkeyManagerTest, AStoredTypingCombinationIsIgnoredForTheDefaultGestures) {
    constexpr std::uint16_t kD = 2;
    saveLongConfig(store, {LongHotkeyMode::Combo, {kShiftL, 60}, ModifierFlag::Shift, kD, "Shift+D"});
    saveShortConfig(store, {kShiftL, 0, kShiftL, kD, false, "Hold L.Shift+D"});
    // Capturing begins before start() because the stored hotkeys are judged, and the two log lines
    // written, while the manager starts.
    LogCapture log;

    start();
    // If the stored combination were honoured, each tap of D with Shift down would toggle a long
    // recording.
    const auto typing =
        play({{0.0, Op::Press, kShiftL}, {0.1, Op::Tap, kD}, {0.2, Op::Tap, kD}, {0.3, Op::Release, kShiftL}});
    // These times count from the end of the typing script. The taps at 1.0 and 1.1 start, the one
    // at 2.0 stops, and the Right Alt hold from 3.0 to 3.5 gives the short recording.
    const auto gestures = play({{1.0, Op::Tap, kCtrlL},
                                {1.1, Op::Tap, kCtrlL},
                                {2.0, Op::Tap, kCtrlL},
                                {3.0, Op::Press, kAltR},
                                {3.5, Op::Release, kAltR}});

    EXPECT_EQ(typing, Requests{});
    EXPECT_EQ(gestures, (Requests{"start long", "stop", "start short", "stop"}));
    EXPECT_TRUE(
        log.contains("Hotkeys: the stored long hotkey Shift+D is ordinary typing — ignored, using Double-tap Ctrl"));
    EXPECT_TRUE(
        log.contains("Hotkeys: the stored quick recording hotkey Hold L.Shift+D is ordinary typing — ignored, using "
                     "Hold Right Alt"));
    EXPECT_TRUE(monitor.withheldKeys.empty());  // D still types
}

// Three Control events fall within 0.2 s, but one of them is a press. The second release even
// names a key that was never down, and still must not complete a double tap.
TEST_F(HotkeyManagerTest, ReleasesNeverCountAsTaps) {
    start();
    press(kCtrlL);
    clock.advance(0.1);
    release(kCtrlL);
    clock.advance(0.1);
    release(kCtrlR);

    EXPECT_EQ(requests(), Requests{});
}

// Both Alt keys set the same modifier bit, so the hold has to be recognised by key code. The
// request is read once in mid-hold to show that the start does not wait for the release.
TEST_F(HotkeyManagerTest, DefaultHoldIsTheRightAltKeyOnly) {
    start();
    tap(kAltL);
    press(kAltR);
    const auto whileHeld = requests();
    release(kAltR);

    EXPECT_EQ(whileHeld, Requests{"start short"});
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

// The Right Alt tap must neither start a short recording nor let its release stop the long one;
// the stop comes from the last Control tap.
TEST_F(HotkeyManagerTest, HoldingTheShortGestureDuringALongRecordingChangesNothing) {
    start();
    tap(kCtrlL);
    tap(kCtrlL);
    clock.advance(1);
    tap(kAltR);
    clock.advance(1);
    tap(kCtrlL);

    EXPECT_EQ(requests(), (Requests{"start long", "stop"}));
}

TEST_F(HotkeyManagerTest, AModifierCountsTowardADoubleTapOnlyWhenTappedAlone) {
    struct Case {
        const char* name;
        Script script;
        Requests expected;
    };
    // Ctrl+A and Ctrl+C show the rule: the Control presses at 0 and 0.15 are well inside the
    // window, but a key in between spoils the first tap. Other keys or modifiers between two taps
    // do the same. After a finished combination the count starts afresh, so taps at 0.1 and 0.2
    // work again. Stopping is not subject to the rule, since any Control press ends a long
    // recording.
    const Case cases[] = {
        {"Ctrl+A then Ctrl+C within the window",
         {{0, Op::Press, kCtrlL},
          {0.05, Op::Tap, kA},
          {0.1, Op::Release, kCtrlL},
          {0.15, Op::Press, kCtrlL},
          {0.2, Op::Tap, kC},
          {0.25, Op::Release, kCtrlL}},
         {}},
        {"Ctrl tap, another key, Ctrl tap", {{0, Op::Tap, kCtrlL}, {0.1, Op::Tap, kA}, {0.2, Op::Tap, kCtrlL}}, {}},
        {"Shift between two Ctrl taps", {{0, Op::Tap, kCtrlL}, {0.1, Op::Tap, kShiftL}, {0.2, Op::Tap, kCtrlL}}, {}},
        {"Ctrl pressed while Shift is down",
         {{0, Op::Tap, kCtrlL},
          {0.1, Op::Press, kShiftL},
          {0.15, Op::Tap, kCtrlL},
          {0.2, Op::Release, kShiftL},
          {0.25, Op::Tap, kCtrlL}},
         {}},
        {"a lone double tap still starts", {{0, Op::Tap, kCtrlL}, {0.2, Op::Tap, kCtrlL}}, {"start long"}},
        {"a modifier whose release was lost is up once its flag is gone",
         {{0, Op::Press, kShiftL}, {0.1, Op::LostRelease, kShiftL}, {0.2, Op::Tap, kCtrlL}, {0.3, Op::Tap, kCtrlL}},
         {"start long"}},
        {"a lone double tap after a combination",
         {{0, Op::Press, kCtrlL},
          {0.02, Op::Tap, kC},
          {0.04, Op::Release, kCtrlL},
          {0.1, Op::Tap, kCtrlL},
          {0.2, Op::Tap, kCtrlL}},
         {"start long"}},
        // The start comes with the second press, before the key that follows it.
        {"the second press starts",
         {{0, Op::Tap, kCtrlL}, {0.2, Op::Press, kCtrlL}, {0.25, Op::Tap, kC}},
         {"start long"}},
        {"one press stops a long recording even in a combination",
         {{0, Op::Tap, kCtrlL}, {0.1, Op::Tap, kCtrlL}, {1, Op::Press, kCtrlL}, {1.05, Op::Tap, kC}},
         {"start long", "stop"}},
    };
    for (const auto& c : cases) {
        restart();
        EXPECT_EQ(play(c.script), c.expected) << c.name;
        // Iterates over a copy because release() erases from the set, which would invalidate an
        // iterator into the original.
        for (auto key : std::set<std::uint16_t>(down)) release(key);
        clock.advance(1);
    }
}

TEST_F(HotkeyManagerTest, AShortHoldUsedAsAModifierIsCancelled) {
    struct Case {
        const char* name;
        Script script;
        Requests expected;
    };
    // The short recording is requested at the press, before it is known whether Alt serves as a
    // modifier. Pressing another key or modifier then turns it into a cancel, and the later
    // release adds no stop. Letting go of a key that was already down is not a new press and
    // leaves the hold intact. A cancel does not outlast the release: the next hold records
    // normally.
    const Case cases[] = {
        {"AltGr+Q inside the grace",
         {{0, Op::Press, kAltR}, {0.03, Op::Tap, kQ}, {0.06, Op::Release, kAltR}},
         {"start short", "cancel"}},
        {"a key after the grace",
         {{0, Op::Press, kAltR}, {0.5, Op::Tap, kQ}, {0.6, Op::Release, kAltR}},
         {"start short", "cancel"}},
        {"another modifier",
         {{0, Op::Press, kAltR}, {0.05, Op::Tap, kShiftL}, {0.1, Op::Release, kAltR}},
         {"start short", "cancel"}},
        {"held alone past the grace", {{0, Op::Press, kAltR}, {0.5, Op::Release, kAltR}}, {"start short", "stop"}},
        {"a key let go during the hold is no combination",
         {{0, Op::Press, kA}, {0.05, Op::Press, kAltR}, {0.1, Op::Release, kA}, {0.5, Op::Release, kAltR}},
         {"start short", "stop"}},
        {"a Ctrl double tap during the hold cancels it and starts nothing",
         {{0, Op::Press, kAltR}, {0.3, Op::Tap, kCtrlL}, {0.4, Op::Tap, kCtrlL}, {0.5, Op::Release, kAltR}},
         {"start short", "cancel"}},
        {"the next hold records again",
         {{0, Op::Press, kAltR},
          {0.03, Op::Tap, kQ},
          {0.06, Op::Release, kAltR},
          {1, Op::Press, kAltR},
          {1.5, Op::Release, kAltR}},
         {"start short", "cancel", "start short", "stop"}},
    };
    for (const auto& c : cases) {
        restart();
        EXPECT_EQ(play(c.script), c.expected) << c.name;
        clock.advance(1);
    }
}

TEST_F(HotkeyManagerTest, TapsAreTimedByTheirEventsNotByTheirDelivery) {
    struct Case {
        const char* name;
        double firstAt, secondAt;  // the events' own times
        Requests expected;
    };
    // Both taps reach the manager together, 0.5 s after the first, as from a busy thread.
    const Case cases[] = {
        {"0.25 s apart", 0.0, 0.25, {"start long"}},
        {"0.30 s apart", 0.0, 0.30, {}},
        {"0.29 s apart", 0.0, 0.29, {"start long"}},
    };
    for (const auto& c : cases) {
        restart();
        const Seconds origin = clock.now();
        // Puts the clock past every event time used below, so that judging by arrival would see
        // all taps at one instant and start in each case, including the 0.30 s one.
        clock.advance(0.5);
        for (double at : {c.firstAt, c.secondAt}) {
            // Sent as complete events because the time stamp has to be chosen by hand. The release
            // carries a time 0.05 s after its press.
            monitor.send({KeyEventType::FlagsChanged, kCtrlL, ModifierFlag::Control, false, origin + Seconds{at}});
            monitor.send({KeyEventType::FlagsChanged, kCtrlL, 0, false, origin + Seconds{at + 0.05}});
        }
        EXPECT_EQ(requests(), c.expected) << c.name;
        clock.advance(1);
    }
}

// A gesture made while the main thread was busy reaches the manager late, all at once: a
// start is dropped with one log line (the user has moved on), a stop still counts.
TEST_F(HotkeyManagerTest, AGestureThatWaitedForABusyProgramStartsNothingButStillStops) {
    // Saved once ahead of the loop; the store outlives the managers that restart() replaces.
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    struct Case {
        const char* name;
        Script fresh;  // before the program is busy
        Script late;   // read 3 s before the manager gets it
        Requests expected;
        int notices;
    };
    const Script doubleTap = {{0, Op::Tap, kCtrlL}, {0.1, Op::Tap, kCtrlL}};
    const Case cases[] = {
        {"a double tap", {}, doubleTap, {}, 1},
        {"a hold of both keys",
         {},
         {{0, Op::Press, kSix}, {0.05, Op::Press, kSeven}, {0.5, Op::Release, kSeven}, {0.5, Op::Release, kSix}},
         {},
         1},
        {"a stop tap", doubleTap, {{0, Op::Tap, kCtrlL}}, {"start long", "stop"}, 0},
        {"the release of a hold",
         {{0, Op::Press, kSix}, {0.05, Op::Press, kSeven}},
         {{0, Op::Release, kSeven}, {0, Op::Release, kSix}},
         {"start short", "stop"},
         0},
    };
    for (const auto& c : cases) {
        restart();
        // Created after the restart, so lines logged while starting do not enter the count.
        LogCapture log;
        monitor.readDelay.reset();
        play(c.fresh);
        // Set for the late script alone. The fresh part must arrive in time, otherwise there would
        // be no recording for the late stop or release to end.
        monitor.readDelay = Seconds{3.0};
        // Holds the requests of both scripts. The closing double tap has to add exactly one more:
        // after the stop-tap case the list grows from two entries to three. A late tap wrongly
        // kept as a first tap would make the next tap start and the one after it stop, adding two.
        const auto requests = play(c.late);
        monitor.readDelay.reset();
        const auto lines = log.lines();
        EXPECT_EQ(requests, c.expected) << c.name;
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(), "Hotkey ignored — it reached Parlovo 3.0 s late (Parlovo was busy)"),
            c.notices)
            << c.name;
        // Fresh again: the gestures work as before.
        EXPECT_EQ(play(doubleTap).size(), requests.size() + 1) << c.name;
        clock.advance(1);
    }
}

TEST_F(HotkeyManagerTest, NothingStartsWhileAnotherApplicationHoldsTheKeyboard) {
    struct Case {
        const char* name;
        Script underGrab;
        Script after;
        Requests expected;
    };
    // A grab blocks starts and also discards taps made under it: in the third case the tap after
    // the grab comes 0.1 s later, yet finds no partner. Typing Space under the grab leaves the
    // next double tap unaffected.
    const Case cases[] = {
        {"a double tap", {{0, Op::Tap, kCtrlL}, {0.1, Op::Tap, kCtrlL}}, {}, {}},
        {"a hold", {{0, Op::Press, kAltR}, {0.5, Op::Release, kAltR}}, {}, {}},
        {"a tap under the grab pairs with none after it", {{0, Op::Tap, kCtrlL}}, {{0.1, Op::Tap, kCtrlL}}, {}},
        {"a lone double tap after the grab",
         {{0, Op::Tap, kSpace}},
         {{0.1, Op::Tap, kCtrlL}, {0.2, Op::Tap, kCtrlL}},
         {"start long"}},
    };
    for (const auto& c : cases) {
        restart();
        LogCapture log;
        monitor.grabbedElsewhere = true;
        play(c.underGrab);
        play(c.underGrab);  // twice: logged once per grab
        monitor.grabbedElsewhere = false;
        EXPECT_EQ(play(c.after), c.expected) << c.name;
        const auto lines = log.lines();
        const auto notices =
            std::count(lines.begin(), lines.end(), "Hotkey ignored — another application holds the keyboard");
        // Space belongs to no gesture, so nothing was ignored and no line is due. The other
        // scripts are played twice under one grab but must give a single line.
        EXPECT_EQ(notices, c.underGrab[0].key == kSpace ? 0 : 1) << c.name;
        clock.advance(1);
    }
}

// A grab prevents new recordings but must not swallow the end of a running one, otherwise the
// recording would go on after the key is up.
TEST_F(HotkeyManagerTest, AHoldBegunBeforeAGrabStillEndsWithItsRelease) {
    start();
    press(kAltR);
    clock.advance(0.5);
    monitor.grabbedElsewhere = true;
    release(kAltR);

    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, TwoKeyHoldWithholdsExactlyTheGesturesKeystrokes) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();

    // A braced list evaluates its elements from left to right, so these calls double as the
    // keyboard script and the order matters.
    const std::vector<D> dispositions = {press(kSix),    repeat(kSix),  press(kSeven),  repeat(kSeven),
                                         repeat(kSeven), release(kSix), release(kSeven)};

    EXPECT_EQ(monitor.withheldKeys, (std::vector<std::uint16_t>{kSix, kSeven}));
    // The first key passes because it may be plain typing. The press of 7 completes the pair and
    // is consumed together with its repeats. The release of 6 ends the hold and is consumed too,
    // while the release of 7 comes after the gesture and passes.
    EXPECT_EQ(dispositions, (std::vector<D>{D::PassThrough, D::PassThrough, D::Consume, D::Consume, D::Consume,
                                            D::Consume, D::PassThrough}));
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, TwoKeyPairDuringALongRecordingIsWithheldButStartsNothing) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();
    tap(kCtrlL);
    tap(kCtrlL);

    const std::vector<D> dispositions = {press(kSix), press(kSeven), release(kSeven), release(kSix)};

    // Completing the pair still consumes the 7, so no stray digit is typed, but no hold begins.
    // Both releases therefore pass, unlike the first release of a real hold.
    EXPECT_EQ(dispositions, (std::vector<D>{D::PassThrough, D::Consume, D::PassThrough, D::PassThrough}));
    EXPECT_EQ(requests(), Requests{"start long"});
}

// Just the ordinary key of a mixed pair is withheld; Control keeps reaching other programs.
// Releasing Control ends the hold, and the release of 7 that follows is outside the gesture and
// passes.
TEST_F(HotkeyManagerTest, TwoKeyHoldOfAModifierAndAKey) {
    saveShortConfig(store, {kCtrlL, 0, kCtrlL, kSeven, false, "Hold L.Ctrl+7"});
    start();

    press(kCtrlL);
    const auto seven = press(kSeven);
    const auto started = requests();
    release(kCtrlL);
    const auto sevenUp = release(kSeven);

    EXPECT_EQ(monitor.withheldKeys, std::vector<std::uint16_t>{kSeven});
    EXPECT_EQ(seven, D::Consume);
    EXPECT_EQ(started, Requests{"start short"});
    EXPECT_EQ(sevenUp, D::PassThrough);
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, TwoModifierHoldNeedsNoWithheldKeys) {
    saveShortConfig(store, {kCtrlL, 0, kCtrlL, kShiftL, false, "Hold L.Ctrl+L.Shift"});
    start();

    // The keys go down in the opposite order to the configuration, which must not matter for a
    // pair.
    press(kShiftL);
    press(kCtrlL);
    release(kShiftL);
    release(kCtrlL);

    // The history is checked rather than the current list, so that a brief grab that was undone
    // again would also fail the test.
    EXPECT_TRUE(monitor.withheldKeysHistory.empty());
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, ComboTogglesOnEveryMatchingKeyDownRepeatsIncluded) {
    saveLongConfig(store, {LongHotkeyMode::Combo, {kCtrlL, kCtrlR}, ModifierFlag::Control, kSpace, "Ctrl+Space"});
    start();

    press(kSpace);  // without Control
    press(kCtrlR);
    press(kSpace);
    repeat(kSpace);
    repeat(kSpace);
    release(kSpace);
    tap(kCtrlL);  // a tap of the modifier does nothing in combo mode
    tap(kCtrlL);

    // The first Space lacks Control and does nothing. The next press starts, its first repeat
    // stops and the second starts again. The right Control key stays down throughout, and the left
    // Control taps add nothing, because double taps do not count in combo mode.
    EXPECT_EQ(requests(), (Requests{"start long", "stop", "start long"}));
}

TEST_F(HotkeyManagerTest, PasteChordsOnLinux) {
    struct Case {
        std::vector<std::uint16_t> modifiers;
        bool viaGrab;  // the event of our grabbed chord
        Requests expected;
    };
    const Case cases[] = {
        {{kCtrlL, kAltL}, true, {"paste-again"}},
        {{kCtrlL, kAltL}, false, {}},  // the observed copy of the chord: the grab reports it
        {{kCtrlR}, false, {"user-paste"}},
        {{kCtrlL, kShiftL}, false, {"user-paste"}},  // terminals paste with Ctrl+Shift+V
        {{}, false, {}},
        {{kSuperL}, false, {}},
        {{kAltL}, false, {}},
    };
    start();
    // On Linux the paste-again chord is Control+Alt+V, and Option is the flag that stands for Alt.
    EXPECT_EQ(monitor.grabbedChords, (std::vector<GrabbedChord>{{kV, ModifierFlag::Control | ModifierFlag::Option}}));
    for (const auto& c : cases) {
        clock.advance(1);  // apart, so that the Control presses form no double tap
        delegate.requests.clear();
        for (auto m : c.modifiers) press(m);
        // Built by hand because press() has no way to mark an event as coming from the grabbed
        // chord. The first two cases differ in that mark alone, so one physical chord seen by both
        // routes pastes once.
        KeyEvent v{KeyEventType::KeyDown, kV, flags(), false, clock.now()};
        v.grabbedChord = c.viaGrab;
        monitor.send(v);
        v.type = KeyEventType::KeyUp;
        monitor.send(v);
        for (auto m : c.modifiers) release(m);
        EXPECT_EQ(requests(), c.expected) << c.modifiers.size() << " " << c.viaGrab;
    }
}

TEST_F(HotkeyManagerTest, TheGrabbedPasteAgainChordPastesOnceAtItsReleaseHoweverLongItIsHeld) {
    start();
    press(kCtrlL);
    press(kAltL);
    KeyEvent v{KeyEventType::KeyDown, kV, flags(), false, clock.now()};
    v.grabbedChord = true;
    // The first round sends the real press and the other 59 send repeats, 1/30 s apart. None of
    // them may paste while the chord is still down.
    for (int i = 0; i < 60; ++i) {  // two seconds of the key repeat
        monitor.send(v);
        v.isAutoRepeat = true;
        clock.advance(1.0 / 30);
    }
    const Requests whileHeld = requests();
    v.type = KeyEventType::KeyUp;
    v.isAutoRepeat = false;
    monitor.send(v);
    const Requests afterRelease = requests();
    release(kAltL);
    release(kCtrlL);

    EXPECT_TRUE(whileHeld.empty());
    EXPECT_EQ(afterRelease, (Requests{"paste-again"}));
}

TEST_F(HotkeyManagerTest, ThePasteAgainChordIsGrabbedOnlyWhileWatching) {
    start();
    // Copies are taken at each stage because the fake's list changes with every pause, reload and
    // stop.
    const auto whileRunning = monitor.grabbedChords;
    manager->setPaused(true);
    const auto whilePaused = monitor.grabbedChords;
    manager->setPaused(false);
    // A reload while running must leave the chord grabbed, not let go of it along with the old
    // configuration.
    manager->reloadConfig();
    const auto afterReload = monitor.grabbedChords;
    manager->stop();

    const std::vector<GrabbedChord> chord{{kV, ModifierFlag::Control | ModifierFlag::Option}};
    EXPECT_EQ(whileRunning, chord);
    EXPECT_TRUE(whilePaused.empty());
    EXPECT_EQ(afterReload, chord);
    EXPECT_TRUE(monitor.grabbedChords.empty());
}

class MacHotkeyManagerTest : public HotkeyManagerTest {
protected:
    // Tests on this fixture use start() and not restart(), which would replace the manager with a
    // Linux one.
    MacHotkeyManagerTest() : HotkeyManagerTest(KeyboardPlatform::MacOS) {}
};

TEST_F(MacHotkeyManagerTest, PasteChordsOnMacOS) {
    struct Case {
        std::vector<std::uint16_t> modifiers;
        Requests expected;
    };
    // On macOS, Control+V pastes again and Command+V is the user's own paste, with code 55 as
    // Command. Both modifiers together match neither, so the flags are compared exactly and not
    // merely tested for one bit.
    const Case cases[] = {
        {{kCtrlL}, {"paste-again"}},
        {{kSuperL}, {"user-paste"}},
        {{kSuperL, kCtrlL}, {}},
    };
    start();
    for (const auto& c : cases) {
        clock.advance(1);  // apart, so that the Control presses form no double tap
        delegate.requests.clear();
        for (auto m : c.modifiers) press(m);
        press(kV);
        for (auto m : c.modifiers) release(m);
        EXPECT_EQ(requests(), c.expected) << c.modifiers.size();
    }
}

TEST_F(MacHotkeyManagerTest, TheObservedPasteAgainChordPastesOnceHoweverLongItIsHeld) {
    start();
    press(kCtrlL);
    press(kV);
    // The repeats carry the auto-repeat mark, and that is what sets them apart from the second
    // real press further down.
    for (int i = 0; i < 60; ++i) repeat(kV);
    release(kV);
    press(kV);  // pressed again: a second paste
    release(kV);
    release(kCtrlL);

    EXPECT_EQ(requests(), (Requests{"paste-again", "paste-again"}));
}

// Standard output gets a fixed sentence while the log gets the monitor's own reason, once. The
// return value is what tells a caller that no keys are being watched.
TEST_F(HotkeyManagerTest, StartFailurePrintsAndLogsTheReasonAndReturnsFalse) {
    monitor.failReason = "Cannot watch the keyboard: there is no X display (DISPLAY is not set).";
    LogCapture log;

    ::testing::internal::CaptureStdout();
    const bool started = manager->start();
    const auto printed = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(started);
    EXPECT_EQ(printed, "Failed to create global event monitor.\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{monitor.failReason});
}

TEST_F(HotkeyManagerTest, ATwoKeyHoldWhoseKeysCannotBeWithheldDoesNotFire) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();
    LogCapture log;
    // The grab fails after a successful start, and the log is already being captured by then. One
    // key that cannot be withheld disables the whole pair: both presses pass through as typing and
    // no recording starts.
    monitor.failGrab(GrabPurpose::WithheldKey, kSeven, "Two-key hotkey disabled: cannot withhold key code 26");

    const std::vector<D> dispositions = {press(kSix), press(kSeven), release(kSeven), release(kSix)};

    EXPECT_EQ(dispositions, (std::vector<D>{D::PassThrough, D::PassThrough, D::PassThrough, D::PassThrough}));
    EXPECT_EQ(requests(), Requests{});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Two-key hotkey disabled: cannot withhold key code 26"});
}

TEST_F(HotkeyManagerTest, APauseNeitherStartsNorStopsTheManager) {
    struct Case {
        const char* name;
        bool runningBefore;
        bool stopWhilePaused;
        bool startWhilePaused;
        bool runningAfter;
    };
    // Being paused and being started are separate states. A stop or start during the pause changes
    // what the manager returns to, and the monitor does not run until the pause ends.
    const Case cases[] = {
        {"running, resumed", true, false, false, true},
        {"signed out during the pause", true, true, false, false},
        {"stopped before the pause", false, false, false, false},
        {"signed in during the pause", false, false, true, true},
    };
    for (const auto& c : cases) {
        manager = std::make_unique<HotkeyManagerImpl>(clock, store, monitor, notifications, KeyboardPlatform::Linux);
        manager->setDelegate(&delegate);
        if (c.runningBefore) start();
        manager->setPaused(true);
        // Read before the optional start below, so it shows the effect of the pause alone.
        const bool watchingWhilePaused = monitor.isRunning();
        if (c.stopWhilePaused) manager->stop();
        if (c.startWhilePaused) start();
        manager->setPaused(false);

        EXPECT_FALSE(watchingWhilePaused) << c.name;
        EXPECT_EQ(manager->isRunning(), c.runningAfter) << c.name;
        EXPECT_EQ(monitor.isRunning(), c.runningAfter) << c.name;
        manager->stop();
    }
}

// After the reload the manager no longer knows Right Alt as the held key, so its release sends no
// stop. The recording itself is still known to be running, which is why a single Control tap ends
// it instead of counting as a first tap.
TEST_F(HotkeyManagerTest, ReloadForgetsTheHeldGestureButKeepsTheRecording) {
    start();
    press(kAltR);
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    manager->reloadConfig();
    release(kAltR);
    const auto afterRelease = requests();
    tap(kCtrlL);

    // The new pair is withheld right after the reload, without another start.
    EXPECT_EQ(monitor.withheldKeys, (std::vector<std::uint16_t>{kSix, kSeven}));
    EXPECT_EQ(afterRelease, Requests{"start short"});
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, StopLetsGoOfTheWithheldKeys) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();

    // Keys left withheld would stay unavailable to other programs, so stopping must give them back
    // along with ending the watch.
    manager->stop();

    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.withheldKeys.empty());
}

// Completing the pair queues a start that has not been delivered when the manager is destroyed.
// Draining the queue afterwards must neither reach the delegate nor touch the destroyed manager.
TEST_F(HotkeyManagerTest, QueuedRequestsAreDroppedOnceTheManagerIsGone) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();
    press(kSix);
    press(kSeven);

    manager.reset();

    EXPECT_EQ(requests(), Requests{});
}

}  // namespace
}  // namespace parlovo
