#pragma once
// Turns the session's key events into the three requests of HotkeyManagerDelegate: the
// long toggle gesture (double tap of a modifier, or modifier + key), the short hold
// gesture (one modifier key, or two keys held together, whose keystrokes are withheld
// from the focused application), and "paste again"; it also broadcasts the user's own
// paste chord as "com.parlovo.userDidPressCmdV". Main thread only; no locks.
#include <memory>
#include <vector>

#include "base/MainQueue.h"
#include "base/Names.h"
#include "hotkeys/HotkeyConfig.h"
#include "hotkeys/HotkeyManager.h"
#include "platform/KeyboardMonitor.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"

namespace parlovo {

using names::kUserDidPressPasteNotification;

class HotkeyManagerImpl : public HotkeyManager, private KeyboardMonitorDelegate {
public:
    // Seconds within which two presses of the long modifier form a double tap (strictly).
    static constexpr double doubleTapWindow = 0.3;

    HotkeyManagerImpl(MainQueue& main, UserDefaults& store, KeyboardMonitor& monitor, Notifications& notifications,
                      KeyboardPlatform platform = currentKeyboardPlatform());
    ~HotkeyManagerImpl() override;
    HotkeyManagerImpl(const HotkeyManagerImpl&) = delete;
    HotkeyManagerImpl& operator=(const HotkeyManagerImpl&) = delete;

    void setDelegate(HotkeyManagerDelegate* delegate) override;
    bool isRunning() const override { return monitoring_; }
    // Loads the configuration and starts the monitor; prints "Failed to create global event
    // monitor." and returns false when the monitor cannot run. Idempotent while running.
    bool start() override;
    void stop() override;
    // loadConfig(), then forgets the gesture in progress (a running recording stays
    // running) and withholds the keys of the new two-key form, if any.
    void reloadConfig() override;

    // The configurations in effect (the defaults until the first load).
    const LongHotkeyConfig& longConfig() const { return longConfig_; }
    const ShortHotkeyConfig& shortConfig() const { return shortConfig_; }

    // Overlays the stored configuration on the one in memory (see loadHotkeyConfig).
    void loadConfig();
    static void saveLongConfig(UserDefaults& store, const LongHotkeyConfig& config) {
        parlovo::saveLongConfig(store, config);
    }
    static void saveShortConfig(UserDefaults& store, const ShortHotkeyConfig& config) {
        parlovo::saveShortConfig(store, config);
    }

    // The manager's own view of a recording it started (it never asks the session).
    bool isRecording() const { return isRecording_; }

    // Dictation commands, for desktops where keys cannot be watched (a compositor's key
    // binding runs `parlovoctl dictation ...`). They move the same states as the gestures,
    // so a command and a key can end each other's recording.
    enum class DictationCommand { Toggle, Hold, Release, PasteAgain };
    // Toggle: starts a long recording, or stops a running long one (as the toggle gesture).
    // Hold / Release: press and release of the hold gesture. PasteAgain: as its chord.
    // False when the command does not apply in the present state (for example Release with
    // nothing held, or Toggle during a hold).
    bool runDictationCommand(DictationCommand command);

private:
    KeyDisposition keyboardMonitorDidReceive(const KeyEvent& event) override;
    void handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    void handleKeyDown(std::uint16_t keyCode, std::uint64_t flags);
    KeyDisposition shortKeyEventTapCallback(const KeyEvent& event);
    void installShortKeyEventTap();
    void removeShortKeyEventTap();
    void resetGesture();

    void startRecording(RecordingMode mode);
    void beginShortHold();  // the short gesture is now held: recording starts
    void endShortHold();    // released: a running short recording stops
    void stopRecording();
    // The withheld-key path answers the monitor first and calls the delegate afterwards.
    void queueStart(RecordingMode mode);
    void queueStop();

    MainQueue& main_;
    UserDefaults& store_;
    KeyboardMonitor& monitor_;
    Notifications& notifications_;
    KeyboardPlatform platform_;

    HotkeyManagerDelegate* delegate_ = nullptr;
    bool monitoring_ = false;
    bool shortKeyEventTap_ = false;  // two-key form with at least one ordinary key
    std::vector<double> doubleTapTimestamps_;
    bool holdKeyHeld_ = false;
    bool isRecording_ = false;
    bool shortKey1Held_ = false;
    bool shortKey2Held_ = false;
    LongHotkeyConfig longConfig_ = LongHotkeyConfig::defaults();
    ShortHotkeyConfig shortConfig_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // queued delegate calls check it
};

}  // namespace parlovo
