/*
 * Runs scripted mixes of dictation commands and modifier-key events against a HotkeyManagerImpl
 * wired to fakes, and checks that both routes move one shared recording state. Steps enter through
 * runDictationCommand, the fake monitor or recordingDidEnd. The resulting requests travel through
 * the virtual clock's queue to the recording delegate, so the queue has to be drained before they
 * are compared. A second test turns hotkey configurations into sway binding text and looks for the
 * expected lines in it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/RecordingHotkeyDelegate.h"
#include "fakes/VirtualClock.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/KeyTables.h"
#include "hotkeys/SwayBindings.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

using test::FakeKeyboardMonitor;
using RecordingDelegate = test::RecordingHotkeyDelegate;
using test::VirtualClock;
using Command = HotkeyManagerImpl::DictationCommand;
using Requests = std::vector<std::string>;

// With the default configuration these two keys carry the gestures: a double tap of 59 toggles a
// long recording, a hold of 61 makes a short one.
constexpr std::uint16_t kCtrlL = 59, kAltR = 61;

// A step is a command, or a key of the real gestures (to show both drive the same states).
struct Step {
    // The kind decides which field counts: the command is read for Command steps, the key for
    // Press and Release steps, and neither for RecordingEnded.
    enum class Kind { Command, Press, Release, RecordingEnded } kind;
    Command command = Command::Toggle;
    std::uint16_t key = 0;
};
Step cmd(Command c) { return {Step::Kind::Command, c, 0}; }
Step press(std::uint16_t k) { return {Step::Kind::Press, Command::Toggle, k}; }
Step release(std::uint16_t k) { return {Step::Kind::Release, Command::Toggle, k}; }
// The session ended on its own (the connection gave up) and says so.
Step recordingEnded() { return {Step::Kind::RecordingEnded, Command::Toggle, 0}; }

TEST(DictationCommands, DriveTheSameRecordingStatesAsTheGestures) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Requests expected;
        // Key steps and ended recordings add no entry, so a script made of gestures alone expects
        // an empty list here.
        std::vector<bool> accepted;  // per command step, in order
    };
    const Case cases[] = {
        {"toggle twice: one long recording",
         {cmd(Command::Toggle), cmd(Command::Toggle)},
         {"start long", "stop"},
         {true, true}},
        {"hold then release: one short recording",
         {cmd(Command::Hold), cmd(Command::Release)},
         {"start short", "stop"},
         {true, true}},
        {"release with nothing held is refused", {cmd(Command::Release)}, {}, {false}},
        {"toggle during a hold is refused; the release ends it",
         {cmd(Command::Hold), cmd(Command::Toggle), cmd(Command::Release)},
         {"start short", "stop"},
         {true, false, true}},
        {"hold during a long recording is refused",
         {cmd(Command::Toggle), cmd(Command::Hold)},
         {"start long"},
         {true, false}},
        {"a Control tap stops a recording the command started",
         {cmd(Command::Toggle), press(kCtrlL), release(kCtrlL)},
         {"start long", "stop"},
         {true}},
        {"toggle stops a recording the double tap started",
         {press(kCtrlL), release(kCtrlL), press(kCtrlL), release(kCtrlL), cmd(Command::Toggle)},
         {"start long", "stop"},
         {true}},
        {"releasing the held key ends a hold the command began",
         {cmd(Command::Hold), press(kAltR), release(kAltR)},
         {"start short", "stop"},
         {true}},
        {"paste again", {cmd(Command::PasteAgain)}, {"paste-again"}, {true}},
        {"after a recording ended on its own, the next toggle starts one",
         {cmd(Command::Toggle), recordingEnded(), cmd(Command::Toggle)},
         {"start long", "start long"},
         {true, true}},
        {"after a recording ended on its own, the next double tap starts one",
         {press(kCtrlL), release(kCtrlL), press(kCtrlL), release(kCtrlL), recordingEnded(), press(kCtrlL),
          release(kCtrlL), press(kCtrlL), release(kCtrlL)},
         {"start long", "start long"},
         {}},
        {"a hold whose recording ended on its own: the release stops nothing",
         {press(kAltR), recordingEnded(), release(kAltR)},
         {"start short"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        MemoryUserDefaults store;
        FakeKeyboardMonitor monitor;
        QueueNotifications notifications{clock};
        RecordingDelegate delegate;
        HotkeyManagerImpl manager(clock, store, monitor, notifications, KeyboardPlatform::Linux);
        manager.setDelegate(&delegate);
        ASSERT_TRUE(manager.start());
        // The mask lives across steps because a modifier event reports the state after the change,
        // not the change itself: pressing 59 sets the Control bit, releasing it clears that bit
        // and leaves the others alone.
        std::uint64_t flags = 0;
        std::vector<bool> accepted;

        for (const auto& s : c.steps) {
            if (s.kind == Step::Kind::Command) {
                accepted.push_back(manager.runDictationCommand(s.command));
                continue;
            }
            if (s.kind == Step::Kind::RecordingEnded) {
                // Delivers the queued start first, so that the end is reported for a recording the
                // delegate has already been asked for.
                clock.runUntilIdle();
                manager.recordingDidEnd();
                continue;
            }
            // The lookup yields an optional that is dereferenced unchecked, so scripts may press
            // and release modifier keys but no letters.
            const std::uint64_t flag = *modifierFlagForKeyCode(s.key);
            flags = s.kind == Step::Kind::Press ? (flags | flag) : (flags & ~flag);
            monitor.send(KeyEventType::FlagsChanged, s.key, flags);
            // Press, 0.1 s, release, 0.1 s puts the two presses of a double tap 0.2 s apart,
            // inside the 0.3 s window. A third press follows 0.2 s later in the ended-on-its-own
            // script, yet must not pair with the second one: that would give a start and then a
            // stop instead of a single new start.
            clock.advance(0.1);
        }
        clock.runUntilIdle();

        EXPECT_EQ(delegate.requests, c.expected);
        EXPECT_EQ(accepted, c.accepted);
    }
}

TEST(SwayBindings, BindEachGestureToItsDictationCommand) {
    ShortHotkeyConfig twoKeys;
    twoKeys.isModifier = false;
    // In the two-key form keyCode repeats key1, so both are set to 22.
    twoKeys.key1 = twoKeys.keyCode = 22;  // 6
    twoKeys.key2 = 26;                    // 7
    twoKeys.display = "Hold 6+7";
    LongHotkeyConfig combo;
    combo.mode = LongHotkeyMode::Combo;
    combo.keyCodes = {59, 62};
    // This is the Control bit; together with key code 49 it has to come out as Ctrl+space in the
    // binding.
    combo.modFlag = 0x40000;
    combo.comboKeyCode = 49;
    combo.display = "Ctrl+Space";

    struct Case {
        const char* name;
        LongHotkeyConfig longConfig;
        ShortHotkeyConfig shortConfig;
        std::vector<std::string> expectedLines;  // each must appear as a whole line
    };
    const Case cases[] = {
        {"defaults: a hold of Right Alt; the double tap only suggested",
         LongHotkeyConfig::defaults(),
         ShortHotkeyConfig::defaults(KeyboardPlatform::Linux),
         {"bindsym --no-repeat Alt_R exec parlovoctl dictation hold",
          "bindsym --release Alt_R exec parlovoctl dictation release",
          "# bindsym --no-repeat Mod4+Shift+d exec parlovoctl dictation toggle",
          "bindsym --no-repeat Ctrl+Mod1+v exec parlovoctl dictation paste-again"}},
        {"a chord toggles; two keys held together",
         combo,
         twoKeys,
         {"bindsym --no-repeat Ctrl+space exec parlovoctl dictation toggle",
          "bindsym --no-repeat 6+7 exec parlovoctl dictation hold",
          "bindsym --release 6+7 exec parlovoctl dictation release"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);

        const std::string text = swayBindings(c.longConfig, c.shortConfig, "parlovoctl");

        // The newlines on both sides keep a commented-out suggestion from passing as an active
        // binding, since "# bindsym ..." contains the same words. They also mean that an expected
        // line cannot be the very first one of the text.
        for (const auto& line : c.expectedLines) EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;
        // Every line is a comment or a binding sway accepts.
        std::size_t start = 0;
        while (start < text.size()) {
            // If the last line has no newline, find returns npos and substr stops at the end of
            // the text; the step below then moves start past the end and the loop finishes.
            const std::string line = text.substr(start, text.find('\n', start) - start);
            // rfind with position 0 tests for a prefix without searching further. An empty line
            // has neither prefix and would fail.
            EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("bindsym ", 0) == 0) << line;
            start += line.size() + 1;
        }
    }
}

}  // namespace
}  // namespace parlovo
