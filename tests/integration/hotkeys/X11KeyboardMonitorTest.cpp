// The X11 keyboard monitor against the test desktop's X server, with xdotool as the user.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fakes/VirtualClock.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/x11/X11KeyboardMonitor.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace parlovo {
namespace {

// X keycodes of the evdev keymap (evdev code + 8).
constexpr int kXCtrlL = 37, kXAltL = 64, kXAltR = 108, kXV = 55, kXA = 38, kXS = 39, kXSix = 15, kXF12 = 96;
// The Mac code of the key that X calls 96: xdotool is given X keycodes, while the monitor reports
// Mac ones.
constexpr std::uint16_t kMacF12 = 111;

// Turns an event into one comparable string: a press of key 9 with flags 0x40000 becomes "down 9
// 40000". Suffixes appear just when their field is set, so an exact comparison also proves that an
// event is not a repeat or marked.
std::string describe(const KeyEvent& e) {
    const char* type = e.type == KeyEventType::FlagsChanged ? "flags" : e.type == KeyEventType::KeyDown ? "down" : "up";
    char flags[16];
    std::snprintf(flags, sizeof flags, "%llx", static_cast<unsigned long long>(e.flags));
    return std::string(type) + " " + std::to_string(e.keyCode) + " " + flags + (e.isAutoRepeat ? " repeat" : "") +
           (e.grabbedChord ? " chord" : "") + (e.grabbedElsewhere ? " elsewhere" : "");
}

class RecordingMonitorDelegate : public KeyboardMonitorDelegate {
public:
    KeyDisposition keyboardMonitorDidReceive(const KeyEvent& event) override {
        events.push_back(describe(event));
        return event.keyCode == consumeKey ? KeyDisposition::Consume : KeyDisposition::PassThrough;
    }
    void keyboardMonitorGrabFailed(GrabPurpose, std::uint16_t keyCode, const std::string&) override {
        failedGrabs.push_back(keyCode);
    }
    std::vector<std::string> events;
    std::vector<std::uint16_t> failedGrabs;
    // Matches none of the key codes used here, so keys pass through until a test sets it.
    int consumeKey = -1;
};

class X11KeyboardMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        ASSERT_TRUE(monitor.start(&delegate)) << monitor.unavailableReason();
    }

    // Runs xdotool with these arguments, then F12 as a sentinel, and returns the events
    // seen before the sentinel.
    std::vector<std::string> play(const std::string& xdotoolArgs) {
        // The && holds the sentinel back if the first xdotool run fails.
        const std::string command = "xdotool " + xdotoolArgs + " && xdotool key " + std::to_string(kXF12);
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        // The sentinel's release; its press comes just before it.
        const std::string sentinel = "up " + std::to_string(kMacF12) + " 0";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            clock.runUntilIdle();  // the main thread: answers withheld keys while xdotool runs
            // Starts at 1 because the sentinel's press, at i - 1, is cut off too: with A down, A
            // up, F12 down, F12 up, the match is at i = 3 and the first two events are returned.
            for (std::size_t i = 1; i < delegate.events.size(); ++i) {
                if (delegate.events[i] != sentinel) continue;
                std::vector<std::string> before(delegate.events.begin(), delegate.events.begin() + i - 1);
                // Lets a test call play several times, each result starting from an empty list.
                delegate.events.clear();
                return before;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the sentinel key never arrived";
        return delegate.events;
    }

    // Lets the X thread apply the withheld keys before the test presses them.
    void settle() {
        bool settled = false;
        monitor.whenSettled([&] { settled = true; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!settled && std::chrono::steady_clock::now() < deadline) {
            clock.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A fatal assertion leaves settle but not its caller, so the test body goes on after a
        // timeout.
        ASSERT_TRUE(settled);
    }

    test::VirtualClock clock;
    SyntheticKeyLedger ledger;
    RecordingMonitorDelegate delegate;
    // Declared last, so it is built after the clock and ledger it takes and destroyed before them
    // and the delegate.
    X11KeyboardMonitor monitor{clock, ledger};
};

TEST_F(X11KeyboardMonitorTest, ReportsMacKeyCodesWithTheModifiersHeld) {
    const auto events =
        play("keydown " + std::to_string(kXCtrlL) + " key " + std::to_string(kXV) + " keyup " +
             std::to_string(kXCtrlL) + " keydown " + std::to_string(kXAltR) + " keyup " + std::to_string(kXAltR));

    // A modifier's press already includes its own flag and its release no longer does: left Ctrl
    // gives 40000, then 0. Right Alt comes as key 61 with the Option flag, 80000.
    EXPECT_EQ(events, (std::vector<std::string>{"flags 59 40000", "down 9 40000", "up 9 40000", "flags 59 0",
                                                "flags 61 80000", "flags 61 0"}));
}

// The ledger takes X keycodes, one entry for the press and one for the release. Both events of A
// match and vanish; S, which was not recorded, arrives as Mac key 1.
TEST_F(X11KeyboardMonitorTest, DropsTheKeystrokesWeTypedOurselves) {
    ledger.record(kXA, true);
    ledger.record(kXA, false);

    const auto events = play("key " + std::to_string(kXA) + " key " + std::to_string(kXS));

    EXPECT_EQ(events, (std::vector<std::string>{"down 1 0", "up 1 0"}));
}

TEST_F(X11KeyboardMonitorTest, WithheldKeyIsReportedWhetherKeptOrLetThrough) {
    monitor.setWithheldKeys({22});
    settle();
    // Set before the key is played, because the delegate's return value decides whether the press
    // is kept.
    delegate.consumeKey = 22;

    const auto kept = play("key " + std::to_string(kXSix));
    delegate.consumeKey = -1;
    const auto passed = play("key " + std::to_string(kXSix));

    // Both runs expect the same two events: letting the key through must not cause a second report
    // of it.
    EXPECT_EQ(kept, (std::vector<std::string>{"down 22 0", "up 22 0"}));
    EXPECT_EQ(passed, (std::vector<std::string>{"down 22 0", "up 22 0"}));
}

TEST_F(X11KeyboardMonitorTest, ThePasteAgainChordComesFromItsGrabOnly) {
    monitor.setGrabbedChords({{9, ModifierFlag::Control | ModifierFlag::Option}});
    settle();

    const auto chord =
        play("keydown " + std::to_string(kXCtrlL) + " keydown " + std::to_string(kXAltL) + " key " +
             std::to_string(kXV) + " keyup " + std::to_string(kXAltL) + " keyup " + std::to_string(kXCtrlL));
    // Ctrl+V without Alt must not match the grab, so it is expected in full and without the chord
    // mark.
    const auto plainPaste = play("keydown " + std::to_string(kXCtrlL) + " key " + std::to_string(kXV) + " keyup " +
                                 std::to_string(kXCtrlL));

    // The press may also be seen before the grab takes the keyboard; only the marked one counts.
    std::vector<std::string> marked;
    for (const auto& e : chord)
        if (e.find(" chord") != std::string::npos) marked.push_back(e);
    // c0000 is Control and Option together, 40000 + 80000. The release carries the mark as well as
    // the press.
    EXPECT_EQ(marked, (std::vector<std::string>{"down 9 c0000 chord", "up 9 c0000 chord"}));
    EXPECT_EQ(plainPaste, (std::vector<std::string>{"flags 59 40000", "down 9 40000", "up 9 40000", "flags 59 0"}));
    EXPECT_TRUE(delegate.failedGrabs.empty());
}

TEST_F(X11KeyboardMonitorTest, AChordAnotherClientHoldsIsReportedAsAFailedGrab) {
    // A second connection counts as another client to the X server, which refuses a key grab that
    // a different client already holds.
    std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(other);
    XGrabKey(other.get(), kXV, ControlMask | Mod1Mask, DefaultRootWindow(other.get()), False, GrabModeAsync,
             GrabModeAsync);
    // Requests on two connections have no order between them, so the server must have handled this
    // grab before the monitor asks for the same chord.
    XSync(other.get(), False);

    monitor.setGrabbedChords({{9, ModifierFlag::Control | ModifierFlag::Option}});
    settle();

    // The failure names the chord by its Mac key code, 9, not by the X keycode 55 used for the
    // grab above.
    EXPECT_EQ(delegate.failedGrabs, std::vector<std::uint16_t>{9});
}

TEST_F(X11KeyboardMonitorTest, PressesUnderAnotherClientsKeyboardGrabAreMarked) {
    // Another client, as a screen locker would: it holds the whole keyboard.
    std::unique_ptr<Display, int (*)(Display*)> locker(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(locker);
    // Without the check, a refused grab would leave the keyboard free and the missing marks below
    // would look like the monitor's failure.
    ASSERT_EQ(
        XGrabKeyboard(locker.get(), DefaultRootWindow(locker.get()), False, GrabModeAsync, GrabModeAsync, CurrentTime),
        GrabSuccess);
    XSync(locker.get(), False);
    const auto locked = play("key " + std::to_string(kXCtrlL) + " key " + std::to_string(kXA));
    XUngrabKeyboard(locker.get(), CurrentTime);
    // The ungrab must reach the server before xdotool types on its own connection, or the next
    // press would still fall under the grab.
    XSync(locker.get(), False);
    const auto unlocked = play("key " + std::to_string(kXCtrlL));

    // Just the presses are marked; the releases of Ctrl and A come without the suffix. A is Mac
    // key 0, hence "down 0 0".
    EXPECT_EQ(locked,
              (std::vector<std::string>{"flags 59 40000 elsewhere", "flags 59 0", "down 0 0 elsewhere", "up 0 0"}));
    // The same Ctrl press is unmarked now, so the mark follows the grab and does not stick to the
    // key.
    EXPECT_EQ(unlocked, (std::vector<std::string>{"flags 59 40000", "flags 59 0"}));
}

}  // namespace
}  // namespace parlovo
