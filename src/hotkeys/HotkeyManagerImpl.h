#pragma once
// Turns the session's key events into the three requests of HotkeyManagerDelegate: the
// long toggle gesture (double tap of a modifier, or modifier + key), the short hold
// gesture (one modifier key, or two keys held together, whose keystrokes are withheld
// from the focused application), and "paste again"; it also broadcasts the user's own
// paste chord as "com.parlovo.userDidPressCmdV". Main thread only; no locks.
//
// A modifier is a gesture only when it is used alone: a double tap counts taps of the long
// modifier made while no other key is down and with no other key pressed in between, and a
// short hold of one modifier is cancelled when another key goes down while it is held (it
// was a key combination: Ctrl+C, AltGr+Q). Presses made while another application holds
// the keyboard (a locker, a password prompt) start nothing, and neither do presses that
// waited for a busy main thread longer than kLateRequestSeconds (one log line each); their
// stops still count.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Duration.h"
#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/Names.h"
#include "base/ThreadChecker.h"
#include "hotkeys/HotkeyConfig.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/ShortcutGestures.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyboardMonitor.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"

namespace parlovo {

using names::kUserDidPressPasteNotification;

class HotkeyManagerImpl : public HotkeyManager, private KeyboardMonitorDelegate {
public:
    // Within which two presses of the long modifier form a double tap (strictly).
    static constexpr Seconds doubleTapWindow{0.3};

    HotkeyManagerImpl(MainQueue& main, UserDefaults& store, KeyboardMonitor& monitor, Notifications& notifications,
                      KeyboardPlatform platform = currentKeyboardPlatform());
    ~HotkeyManagerImpl() override;
    HotkeyManagerImpl(const HotkeyManagerImpl&) = delete;
    HotkeyManagerImpl& operator=(const HotkeyManagerImpl&) = delete;

    void setDelegate(HotkeyManagerDelegate* delegate) override;
    bool isRunning() const override { return running_; }
    // Loads the configuration and starts the monitor; prints "Failed to create global event
    // monitor." (and logs the monitor's reason) and returns false when the monitor cannot
    // run. Idempotent while running. While paused the monitor starts only on resuming.
    bool start() override;
    void stop() override;
    // loadConfig(), then forgets the gesture in progress (a running recording stays
    // running) and withholds the keys of the new two-key form, if any.
    void reloadConfig() override;
    void setPaused(bool paused) override;
    // A hold still down stays held: its release then stops nothing.
    void recordingDidEnd() override;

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
    // Whether the command would start something now (a recording, a paste); a stop would not.
    bool dictationCommandStarts(DictationCommand command) const;

    // Where keys cannot be watched but the desktop takes global shortcuts with press and
    // release (KDE Plasma on Wayland): the gestures become shortcuts (ShortcutGestures),
    // registered by start() and reloadConfig(), removed by stop(); the keyboard monitor is
    // then not used. Call before start(); `shortcuts` (null: none) must outlive this object.
    void useGlobalShortcuts(GlobalShortcuts* shortcuts);

private:
    KeyDisposition keyboardMonitorDidReceive(const KeyEvent& event) override;
    void keyboardMonitorGrabFailed(GrabPurpose purpose, std::uint16_t keyCode, const std::string& reason) override;
    bool startMonitor();
    void stopMonitor();
    void grabPasteAgainChord();
    // Keeps keysDown_; true for a key that went down now (not a repeat, not a release).
    bool trackKeys(const KeyEvent& event);
    bool otherKeyDown(std::uint16_t keyCode) const;
    bool isGestureKey(const KeyEvent& event) const;
    void ignoreWhileGrabbedElsewhere(const KeyEvent& event, bool pressed);
    void handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags, Seconds timestamp);
    void handleKeyDown(const KeyEvent& event);
    void handleKeyUp(const KeyEvent& event);
    KeyDisposition shortKeyEventTapCallback(const KeyEvent& event);
    void installShortKeyEventTap();
    void removeShortKeyEventTap();
    void resetGesture();
    // True (and logged) when the event being handled would start something but waited too
    // long for the main thread.
    bool tooLateToStart();

    void startRecording(RecordingMode mode);
    void beginShortHold();  // the short gesture is now held: recording starts
    void endShortHold();    // released: a running short recording stops
    void stopRecording();
    void cancelShortHold();  // the held modifier was used in a key combination
    // The withheld-key path answers the monitor first and calls the delegate afterwards.
    void queueStart(RecordingMode mode);
    void queueStop();

    MainQueue& main_;
    UserDefaults& store_;
    KeyboardMonitor& monitor_;
    Notifications& notifications_;
    KeyboardPlatform platform_;

    HotkeyManagerDelegate* delegate_ = nullptr;
    bool running_ = false;                // between start() and stop()
    bool paused_ = false;                 // see setPaused
    bool monitoring_ = false;             // the monitor runs: running and not paused
    std::string reportedUnavailability_;  // said once: every sign-in starts the monitor again
    bool shortKeyEventTap_ = false;       // two-key form with at least one ordinary key
    bool shortKeyGrabFailed_ = false;     // a key of the two-key form cannot be withheld
    bool grabNoticeLogged_ = false;       // once per grab of another application
    std::set<std::uint16_t> keysDown_;
    std::vector<Seconds> doubleTapTimestamps_;
    bool holdKeyHeld_ = false;
    bool isRecording_ = false;
    bool shortKey1Held_ = false;
    bool shortKey2Held_ = false;
    std::optional<Seconds> eventWaited_;  // how long the event being handled waited, if known
    LongHotkeyConfig longConfig_ = LongHotkeyConfig::defaults();
    ShortHotkeyConfig shortConfig_;
    std::unique_ptr<ShortcutGestures> shortcutGestures_;
    ThreadChecker mainThread_;  // the public methods' thread (the main thread)
    Liveness alive_;            // queued delegate calls check it
};

}  // namespace parlovo
