#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "fakes/FakeKeyboardMonitor.h"
#include "fakes/VirtualClock.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/KeyTables.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

using test::FakeKeyboardMonitor;
using test::VirtualClock;
using Requests = std::vector<std::string>;
using D = KeyDisposition;

constexpr std::uint16_t kCtrlL = 59, kCtrlR = 62, kAltL = 58, kAltR = 61, kShiftL = 56, kSuperL = 55;
constexpr std::uint16_t kSix = 22, kSeven = 26, kSpace = 49, kV = 9;

// Records the delegate's requests and the user-paste broadcast in one list.
class RecordingDelegate : public HotkeyManagerDelegate {
public:
    void hotkeyManagerDidStartRecording(RecordingMode mode) override {
        requests.push_back(std::string("start ") + recordingModeName(mode));
    }
    void hotkeyManagerDidStopRecording() override { requests.push_back("stop"); }
    void hotkeyManagerDidRequestPaste() override { requests.push_back("paste-again"); }
    Requests requests;
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    explicit HotkeyManagerTest(KeyboardPlatform platform = KeyboardPlatform::Linux)
        : manager(std::make_unique<HotkeyManagerImpl>(clock, store, monitor, notifications, platform)) {
        manager->setDelegate(&delegate);
    }

    void start() { ASSERT_TRUE(manager->start()); }

    // A keyboard: modifier keys send modifier changes with the flags of the modifiers down,
    // other keys key-down/up with those flags.
    D press(std::uint16_t key) {
        if (auto flag = modifierFlagForKeyCode(key)) {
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
    std::uint64_t flags() const {
        std::uint64_t f = 0;
        for (auto key : down) f |= *modifierFlagForKeyCode(key);
        return f;
    }
    Requests requests() {
        clock.runUntilIdle();
        return delegate.requests;
    }

    VirtualClock clock;
    MemoryUserDefaults store;
    FakeKeyboardMonitor monitor;
    QueueNotifications notifications{clock};
    RecordingDelegate delegate;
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

TEST_F(HotkeyManagerTest, ReleasesNeverCountAsTaps) {
    start();
    press(kCtrlL);
    clock.advance(0.1);
    release(kCtrlL);
    clock.advance(0.1);
    release(kCtrlR);

    EXPECT_EQ(requests(), Requests{});
}

TEST_F(HotkeyManagerTest, DefaultHoldIsTheRightAltKeyOnly) {
    start();
    tap(kAltL);
    press(kAltR);
    const auto whileHeld = requests();
    release(kAltR);

    EXPECT_EQ(whileHeld, Requests{"start short"});
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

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

TEST_F(HotkeyManagerTest, DoubleTapWhileHoldingTheShortGestureOnlyClearsTheTaps) {
    start();
    press(kAltR);
    tap(kCtrlL);
    tap(kCtrlL);
    tap(kCtrlL);
    release(kAltR);

    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, TwoKeyHoldWithholdsExactlyTheGesturesKeystrokes) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();

    const std::vector<D> dispositions = {press(kSix),    repeat(kSix),  press(kSeven),  repeat(kSeven),
                                         repeat(kSeven), release(kSix), release(kSeven)};

    EXPECT_EQ(monitor.withheldKeys, (std::vector<std::uint16_t>{kSix, kSeven}));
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

    EXPECT_EQ(dispositions, (std::vector<D>{D::PassThrough, D::Consume, D::PassThrough, D::PassThrough}));
    EXPECT_EQ(requests(), Requests{"start long"});
}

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

    press(kShiftL);
    press(kCtrlL);
    release(kShiftL);
    release(kCtrlL);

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

    EXPECT_EQ(requests(), (Requests{"start long", "stop", "start long"}));
}

TEST_F(HotkeyManagerTest, PasteChordsOnLinux) {
    struct Case {
        std::vector<std::uint16_t> modifiers;
        Requests expected;
    };
    const Case cases[] = {
        {{kCtrlL, kAltL}, {"paste-again"}},
        {{kCtrlR}, {"user-paste"}},
        {{kCtrlL, kShiftL}, {"user-paste"}},  // terminals paste with Ctrl+Shift+V
        {{}, {}},
        {{kSuperL}, {}},
        {{kAltL}, {}},
    };
    start();
    for (const auto& c : cases) {
        clock.advance(1);  // apart, so that the Control presses form no double tap
        delegate.requests.clear();
        for (auto m : c.modifiers) press(m);
        press(kV);
        release(kV);
        for (auto m : c.modifiers) release(m);
        EXPECT_EQ(requests(), c.expected) << c.modifiers.size();
    }
}

class MacHotkeyManagerTest : public HotkeyManagerTest {
protected:
    MacHotkeyManagerTest() : HotkeyManagerTest(KeyboardPlatform::MacOS) {}
};

TEST_F(MacHotkeyManagerTest, PasteChordsOnMacOS) {
    struct Case {
        std::vector<std::uint16_t> modifiers;
        Requests expected;
    };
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

TEST_F(HotkeyManagerTest, StartFailurePrintsTheReasonAndReturnsFalse) {
    monitor.failReason = "no X display";

    ::testing::internal::CaptureStdout();
    const bool started = manager->start();
    const auto printed = ::testing::internal::GetCapturedStdout();

    EXPECT_FALSE(started);
    EXPECT_EQ(printed, "Failed to create global event monitor.\n");
}

TEST_F(HotkeyManagerTest, ReloadForgetsTheHeldGestureButKeepsTheRecording) {
    start();
    press(kAltR);
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    manager->reloadConfig();
    release(kAltR);
    const auto afterRelease = requests();
    tap(kCtrlL);

    EXPECT_EQ(monitor.withheldKeys, (std::vector<std::uint16_t>{kSix, kSeven}));
    EXPECT_EQ(afterRelease, Requests{"start short"});
    EXPECT_EQ(requests(), (Requests{"start short", "stop"}));
}

TEST_F(HotkeyManagerTest, StopLetsGoOfTheWithheldKeys) {
    saveShortConfig(store, {kSix, 0, kSix, kSeven, false, "Hold 6+7"});
    start();

    manager->stop();

    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(monitor.withheldKeys.empty());
}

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
