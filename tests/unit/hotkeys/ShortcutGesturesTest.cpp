/*
 * Checks how hotkey gestures become shortcuts registered with the desktop, and how its press and
 * release signals drive dictation. The first two tests call ShortcutGestures directly: plan()
 * splits a long and a short gesture into shortcuts and unsupported ones, and proposeChords()
 * stores chords where no gesture was saved. The rest run a HotkeyManagerImpl on the
 * ShortcutHotkeys fixture. There, signals go from the fake service through its delegate pointer
 * into the manager and come out as request strings in the recording delegate.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/RecordingHotkeyDelegate.h"
#include "fakes/VirtualClock.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/KeyTables.h"
#include "hotkeys/ShortcutGestures.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

using test::FakeKeyboardMonitor;
using RecordingDelegate = test::RecordingHotkeyDelegate;
using test::VirtualClock;
using Requests = std::vector<std::string>;

// macOS virtual key codes, used by the Linux configurations below too. Left and right modifiers
// have separate codes.
constexpr std::uint16_t kD = 2, kSpace = 49, kSix = 22, kSeven = 26, kCtrlL = 59, kCtrlR = 62, kAltL = 58, kAltR = 61;

// The desktop's shortcut service: what is registered, and a way to press and release.
class FakeGlobalShortcuts : public GlobalShortcuts {
public:
    void setDelegate(GlobalShortcutsDelegate* d) override { delegate = d; }
    Status setShortcuts(const std::vector<GlobalShortcut>& s) override {
        registered = s;
        ++registrations;
        return success();
    }
    // Clears the list but keeps the delegate, so a test can still send signals after the shortcuts
    // are gone.
    void removeAll() override { registered.clear(); }
    // Sends any id, registered or not. setDelegate() must have run first, since the pointer starts
    // out null.
    void press(const std::string& id) { delegate->globalShortcutPressed(id); }
    void release(const std::string& id) { delegate->globalShortcutReleased(id); }

    GlobalShortcutsDelegate* delegate = nullptr;
    std::vector<GlobalShortcut> registered;
    int registrations = 0;
};

const LongHotkeyConfig kCtrlAltD{
    LongHotkeyMode::Combo, {kCtrlL, kCtrlR}, ModifierFlag::Control | ModifierFlag::Option, kD, "Ctrl+Alt+D"};
// Names the left Ctrl key, yet the plan below expects plain ModifierFlag::Control: a shortcut
// carries the modifier, not its side.
const ShortHotkeyConfig kHoldCtrlSpace{kCtrlL, 0, kCtrlL, kSpace, false, "Hold L.Ctrl+Space"};

TEST(ShortcutGestures, PlanTurnsChordGesturesIntoShortcutsAndNamesTheRest) {
    const auto chords = ShortcutGestures::plan(kCtrlAltD, kHoldCtrlSpace);
    const std::vector<GlobalShortcut> expected = {
        {ShortcutGestures::kToggleId, "Start or stop a dictation", kD, ModifierFlag::Control | ModifierFlag::Option},
        {ShortcutGestures::kHoldId, "Dictate while held", kSpace, ModifierFlag::Control},
        {ShortcutGestures::kPasteAgainId, "Paste the last transcript again", kKeyCodeV,
         ModifierFlag::Control | ModifierFlag::Option},
    };
    EXPECT_EQ(chords.shortcuts, expected);
    EXPECT_TRUE(chords.unsupported.empty());

    // The defaults (double-tap Ctrl, hold Right Alt) and two ordinary keys cannot be chords:
    // only paste-again remains, and both gestures are named.
    struct Case {
        const char* name;
        LongHotkeyConfig longConfig;
        ShortHotkeyConfig shortConfig;
    };
    // A shortcut needs an ordinary key plus a modifier. 6+7 has no modifier and Ctrl+Alt has no
    // ordinary key, so both holds are refused along with the default double-tap.
    const Case cases[] = {
        {"defaults", LongHotkeyConfig::defaults(), ShortHotkeyConfig::defaults(KeyboardPlatform::Linux)},
        {"two ordinary keys", LongHotkeyConfig::defaults(), {kSix, 0, kSix, kSeven, false, "Hold 6+7"}},
        {"two modifiers", LongHotkeyConfig::defaults(), {kCtrlL, 0, kCtrlL, kAltL, false, "Hold L.Ctrl+L.Alt"}},
    };
    for (const auto& c : cases) {
        const auto p = ShortcutGestures::plan(c.longConfig, c.shortConfig);
        ASSERT_EQ(p.shortcuts.size(), 1u) << c.name;
        EXPECT_EQ(p.shortcuts[0].id, ShortcutGestures::kPasteAgainId) << c.name;
        ASSERT_EQ(p.unsupported.size(), 2u) << c.name;
        EXPECT_NE(p.unsupported[0].find("cannot be watched on Wayland"), std::string::npos) << c.name;
    }
    // The hold is a valid chord here, so the double-tap is what remains to be named at index 0.
    EXPECT_NE(
        ShortcutGestures::plan(LongHotkeyConfig::defaults(), kHoldCtrlSpace).unsupported[0].find("Double-tap Ctrl"),
        std::string::npos);
}

TEST(ShortcutGestures, ProposesChordsOnlyForGesturesTheUserNeverChose) {
    MemoryUserDefaults fresh, chose;
    // Only the short gesture is saved, so the long one still counts as never chosen:
    // proposeChords() returns true and must leave Hold 6+7 alone.
    saveShortConfig(chose, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});

    EXPECT_TRUE(ShortcutGestures::proposeChords(fresh));
    EXPECT_TRUE(ShortcutGestures::proposeChords(chose));
    EXPECT_FALSE(ShortcutGestures::proposeChords(fresh));  // stored now: kept from here on

    LongHotkeyConfig longConfig;
    ShortHotkeyConfig shortConfig;
    loadHotkeyConfig(fresh, longConfig, shortConfig, KeyboardPlatform::Linux);
    EXPECT_EQ(longConfig, ShortcutGestures::chordDefaults().first);
    EXPECT_EQ(shortConfig, ShortcutGestures::chordDefaults().second);
    EXPECT_TRUE(ShortcutGestures::plan(longConfig, shortConfig).unsupported.empty());
    loadHotkeyConfig(chose, longConfig, shortConfig, KeyboardPlatform::Linux);
    EXPECT_EQ(shortConfig.display, "Hold 6+7");
    EXPECT_EQ(longConfig.display, "Ctrl+Alt+D");
}

class ShortcutHotkeys : public ::testing::Test {
protected:
    // The manager is already built when this body runs, so the gestures saved here count only once
    // it reads the store later. The shortcut service is set before start(), which then registers
    // with it.
    ShortcutHotkeys() {
        saveLongConfig(store, kCtrlAltD);
        saveShortConfig(store, kHoldCtrlSpace);
        manager.useGlobalShortcuts(&shortcuts);
        manager.setDelegate(&delegate);
    }

    VirtualClock clock;
    MemoryUserDefaults store;
    FakeKeyboardMonitor monitor;
    QueueNotifications notifications{clock};
    FakeGlobalShortcuts shortcuts;
    HotkeyManagerImpl manager{clock, store, monitor, notifications, KeyboardPlatform::Linux};
    RecordingDelegate delegate;
};

TEST_F(ShortcutHotkeys, StartRegistersTheChordsInsteadOfWatchingKeysAndStopRemovesThem) {
    ASSERT_TRUE(manager.start());
    EXPECT_EQ(shortcuts.registered, ShortcutGestures::plan(kCtrlAltD, kHoldCtrlSpace).shortcuts);
    EXPECT_EQ(monitor.startCalls, 0);

    manager.stop();
    EXPECT_TRUE(shortcuts.registered.empty());
}

// Three presses without a release count as one and give "start long". The release rearms the
// chord, so the fourth press gives "stop". The releases themselves request nothing.
TEST_F(ShortcutHotkeys, ToggleChordStartsAndStopsOnItsFirstPressAndIgnoresKeyRepeat) {
    ASSERT_TRUE(manager.start());
    shortcuts.press(ShortcutGestures::kToggleId);
    shortcuts.press(ShortcutGestures::kToggleId);  // held: the key repeat
    shortcuts.press(ShortcutGestures::kToggleId);
    shortcuts.release(ShortcutGestures::kToggleId);
    shortcuts.press(ShortcutGestures::kToggleId);
    shortcuts.release(ShortcutGestures::kToggleId);
    clock.runUntilIdle();
    EXPECT_EQ(delegate.requests, (Requests{"start long", "stop"}));
}

TEST_F(ShortcutHotkeys, HoldChordRecordsFromPressToReleaseThroughKeyRepeat) {
    ASSERT_TRUE(manager.start());
    shortcuts.press(ShortcutGestures::kHoldId);
    for (int i = 0; i < 25; ++i) shortcuts.press(ShortcutGestures::kHoldId);  // one second of repeat
    // Checked before the clock runs: the start is requested during the press itself, and the 25
    // repeats add nothing to it.
    EXPECT_EQ(delegate.requests, (Requests{"start short"}));
    shortcuts.release(ShortcutGestures::kHoldId);
    shortcuts.press(ShortcutGestures::kPasteAgainId);
    shortcuts.release(ShortcutGestures::kPasteAgainId);
    clock.runUntilIdle();
    EXPECT_EQ(delegate.requests, (Requests{"start short", "stop", "paste-again"}));
}

TEST_F(ShortcutHotkeys, ReloadRegistersTheNewChordsAndEndsAHoldWhoseChordChanged) {
    ASSERT_TRUE(manager.start());
    shortcuts.press(ShortcutGestures::kHoldId);
    const ShortHotkeyConfig holdAltSpace{kAltR, 0, kAltR, kSpace, false, "Hold R.Alt+Space"};
    saveShortConfig(store, holdAltSpace);
    // Runs while the hold is still pressed. The id stays kHoldId but its keys change from
    // Ctrl+Space to Alt+Space, so the manager has to end the recording itself.
    manager.reloadConfig();
    EXPECT_EQ(shortcuts.registrations, 2);
    EXPECT_EQ(shortcuts.registered, ShortcutGestures::plan(kCtrlAltD, holdAltSpace).shortcuts);
    // The old chord's release never comes: the recording ended with the change.
    EXPECT_EQ(delegate.requests, (Requests{"start short", "stop"}));
    shortcuts.release(ShortcutGestures::kHoldId);
    EXPECT_EQ(delegate.requests, (Requests{"start short", "stop"}));
}

TEST_F(ShortcutHotkeys, SignOutDuringAHoldStopsTheRecordingAndLaterSignalsDoNothing) {
    ASSERT_TRUE(manager.start());
    shortcuts.press(ShortcutGestures::kHoldId);
    // Stopping in mid-hold has to request the "stop" itself, since the release that follows is
    // ignored, as is the toggle press.
    manager.stop();
    shortcuts.release(ShortcutGestures::kHoldId);
    shortcuts.press(ShortcutGestures::kToggleId);
    EXPECT_EQ(delegate.requests, (Requests{"start short", "stop"}));
}

}  // namespace
}  // namespace parlovo
