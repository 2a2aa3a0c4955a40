#include "hotkeys/HotkeyManagerImpl.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

bool contains(std::uint64_t flags, std::uint64_t required) { return (required & ~flags) == 0; }

// Times come from a floating-point clock, where presses exactly 0.3 s apart can measure
// 0.29999999999995 s: the window's bound allows for a nanosecond of rounding.
constexpr Seconds kRoundingTolerance{1e-9};

// On X11 the paste-again chord is a global shortcut of ours; elsewhere it is only observed.
bool grabsPasteAgainChord(KeyboardPlatform platform) { return platform == KeyboardPlatform::Linux; }

}  // namespace

HotkeyManagerImpl::HotkeyManagerImpl(MainQueue& main, UserDefaults& store, KeyboardMonitor& monitor,
                                     Notifications& notifications, KeyboardPlatform platform)
    : main_(main),
      store_(store),
      monitor_(monitor),
      notifications_(notifications),
      platform_(platform),
      shortConfig_(ShortHotkeyConfig::defaults(platform)) {}

HotkeyManagerImpl::~HotkeyManagerImpl() {
    if (monitoring_) monitor_.stop();
    if (shortKeyEventTap_) monitor_.setWithheldKeys({});
    if (grabsPasteAgainChord(platform_)) monitor_.setGrabbedChords({});
}

void HotkeyManagerImpl::setDelegate(HotkeyManagerDelegate* delegate) { delegate_ = delegate; }

void HotkeyManagerImpl::useGlobalShortcuts(GlobalShortcuts* shortcuts) {
    shortcutGestures_.reset();
    if (!shortcuts) return;
    shortcutGestures_ = std::make_unique<ShortcutGestures>(*shortcuts, [this](ShortcutGestures::Command c) {
        switch (c) {
            case ShortcutGestures::Command::Toggle:
                runDictationCommand(DictationCommand::Toggle);
                break;
            case ShortcutGestures::Command::Hold:
                runDictationCommand(DictationCommand::Hold);
                break;
            case ShortcutGestures::Command::Release:
                runDictationCommand(DictationCommand::Release);
                break;
            case ShortcutGestures::Command::PasteAgain:
                runDictationCommand(DictationCommand::PasteAgain);
                break;
        }
    });
}

bool HotkeyManagerImpl::start() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (running_) return true;
    loadConfig();
    if (shortcutGestures_) {
        shortcutGestures_->apply(longConfig_, shortConfig_);
        running_ = true;
        return true;
    }
    if (!paused_ && !startMonitor()) return false;
    running_ = true;
    return true;
}

void HotkeyManagerImpl::stop() {
    PARLOVO_CHECK_THREAD(mainThread_);
    running_ = false;
    if (shortcutGestures_) {
        shortcutGestures_->remove();
        return;
    }
    stopMonitor();
}

void HotkeyManagerImpl::setPaused(bool paused) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (paused == paused_) return;
    paused_ = paused;
    if (shortcutGestures_) return;  // the desktop holds the shortcuts; no monitor to pause
    if (paused) {
        stopMonitor();
        // Keys pressed meanwhile go unseen: a held gesture cannot be released to us.
        resetGesture();
    } else if (running_) {
        startMonitor();
    }
}

bool HotkeyManagerImpl::startMonitor() {
    if (!monitor_.start(this)) {
        std::cout << "Failed to create global event monitor." << std::endl;
        const auto reason = monitor_.unavailableReason();
        if (!reason.empty() && reason != reportedUnavailability_) v2log(reason);
        reportedUnavailability_ = reason;
        return false;
    }
    monitoring_ = true;
    keysDown_.clear();
    if (!shortConfig_.isModifier) installShortKeyEventTap();
    grabPasteAgainChord();
    return true;
}

void HotkeyManagerImpl::stopMonitor() {
    if (monitoring_) monitor_.stop();
    monitoring_ = false;
    removeShortKeyEventTap();
    if (grabsPasteAgainChord(platform_)) monitor_.setGrabbedChords({});
}

void HotkeyManagerImpl::grabPasteAgainChord() {
    // The chord must not reach the focused application (an xterm would insert a control
    // character before the pasted text), so it is taken, not only observed.
    if (!grabsPasteAgainChord(platform_)) return;
    monitor_.setGrabbedChords({{kKeyCodeV, pasteChords(platform_).againRequired}});
}

void HotkeyManagerImpl::loadConfig() { loadHotkeyConfig(store_, longConfig_, shortConfig_, platform_); }

void HotkeyManagerImpl::reloadConfig() {
    PARLOVO_CHECK_THREAD(mainThread_);
    loadConfig();
    if (shortcutGestures_) {
        if (running_) shortcutGestures_->apply(longConfig_, shortConfig_);
        return;
    }
    resetGesture();
    removeShortKeyEventTap();
    // A stopped manager (signed out, or paused) withholds no keys until start().
    if (monitoring_ && !shortConfig_.isModifier) installShortKeyEventTap();
    if (monitoring_) grabPasteAgainChord();
}

void HotkeyManagerImpl::recordingDidEnd() {
    isRecording_ = false;
    doubleTapTimestamps_.clear();
}

void HotkeyManagerImpl::resetGesture() {
    doubleTapTimestamps_.clear();
    holdKeyHeld_ = false;
    shortKey1Held_ = false;
    shortKey2Held_ = false;
}

void HotkeyManagerImpl::installShortKeyEventTap() {
    // Modifier keys produce only modifier-change events, which are never withheld.
    std::vector<std::uint16_t> keys;
    for (auto key : {shortConfig_.key1, shortConfig_.key2})
        if (!isModifierKey(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    if (keys.empty()) return;
    shortKeyGrabFailed_ = false;
    monitor_.setWithheldKeys(keys);
    shortKeyEventTap_ = true;
}

void HotkeyManagerImpl::removeShortKeyEventTap() {
    if (!shortKeyEventTap_) return;
    monitor_.setWithheldKeys({});
    shortKeyEventTap_ = false;
    shortKeyGrabFailed_ = false;
}

void HotkeyManagerImpl::keyboardMonitorGrabFailed(GrabPurpose purpose, std::uint16_t, const std::string& reason) {
    PARLOVO_CHECK_THREAD(mainThread_);
    v2log(reason);
    // A two-key hold whose keys would still type into the focused application must not
    // record: the gesture is off until the next configuration.
    if (purpose == GrabPurpose::WithheldKey && shortKeyEventTap_) shortKeyGrabFailed_ = true;
}

bool HotkeyManagerImpl::trackKeys(const KeyEvent& event) {
    const auto k = event.keyCode;
    // A modifier whose flag is gone is up, whether or not its release reached us: a key
    // wrongly kept down would make every later tap a combination.
    std::erase_if(keysDown_, [&](auto key) {
        const auto flag = modifierFlagForKeyCode(key);
        return key != k && flag && !contains(event.flags, *flag);
    });
    switch (event.type) {
        case KeyEventType::FlagsChanged: {
            // A modifier whose flag is set and that was not down yet went down; anything
            // else is a release (the other key of the same modifier may keep the flag set).
            const auto flag = modifierFlagForKeyCode(k);
            if (flag && contains(event.flags, *flag) && !keysDown_.count(k)) {
                keysDown_.insert(k);
                return true;
            }
            keysDown_.erase(k);
            return false;
        }
        case KeyEventType::KeyDown:
            return keysDown_.insert(k).second && !event.isAutoRepeat;
        case KeyEventType::KeyUp:
            keysDown_.erase(k);
            return false;
    }
    return false;
}

bool HotkeyManagerImpl::otherKeyDown(std::uint16_t keyCode) const {
    return std::any_of(keysDown_.begin(), keysDown_.end(), [keyCode](auto k) { return k != keyCode; });
}

bool HotkeyManagerImpl::isGestureKey(const KeyEvent& event) const {
    const auto k = event.keyCode;
    if (longConfig_.mode == LongHotkeyMode::Combo ? k == longConfig_.comboKeyCode : longConfig_.keyCodes.count(k) > 0)
        return true;
    if (shortConfig_.isModifier) return k == shortConfig_.keyCode;
    return k == shortConfig_.key1 || k == shortConfig_.key2;
}

void HotkeyManagerImpl::ignoreWhileGrabbedElsewhere(const KeyEvent& event, bool pressed) {
    // A tap on a locked screen must not pair with one after it.
    doubleTapTimestamps_.clear();
    if (!pressed || !isGestureKey(event) || grabNoticeLogged_) return;
    grabNoticeLogged_ = true;
    v2log("Hotkey ignored — another application holds the keyboard");
}

KeyDisposition HotkeyManagerImpl::keyboardMonitorDidReceive(const KeyEvent& event) {
    PARLOVO_CHECK_THREAD(mainThread_);
    eventWaited_.reset();
    if (event.readAt) eventWaited_ = main_.now() - *event.readAt;
    const bool pressed = trackKeys(event);
    // Releases still count, so that a gesture held when the grab began can end.
    if (event.grabbedElsewhere && (pressed || event.type == KeyEventType::KeyDown)) {
        ignoreWhileGrabbedElsewhere(event, pressed);
        return KeyDisposition::PassThrough;
    }
    if (!event.grabbedElsewhere) grabNoticeLogged_ = false;

    if (pressed && holdKeyHeld_ && shortConfig_.isModifier && event.keyCode != shortConfig_.keyCode) cancelShortHold();

    switch (event.type) {
        case KeyEventType::FlagsChanged:
            handleFlagsChanged(event.keyCode, event.flags, event.timestamp);
            return KeyDisposition::PassThrough;
        case KeyEventType::KeyDown:
            // Any other key between or during the taps makes them a key combination.
            doubleTapTimestamps_.clear();
            // The withholding sees a key before any application does; a key it keeps never
            // reaches the observers.
            if (shortKeyEventTap_ && !shortKeyGrabFailed_ && shortKeyEventTapCallback(event) == KeyDisposition::Consume)
                return KeyDisposition::Consume;
            handleKeyDown(event);
            return KeyDisposition::PassThrough;
        case KeyEventType::KeyUp:
            handleKeyUp(event);
            return shortKeyEventTap_ && !shortKeyGrabFailed_ ? shortKeyEventTapCallback(event)
                                                             : KeyDisposition::PassThrough;
    }
    return KeyDisposition::PassThrough;
}

void HotkeyManagerImpl::handleKeyUp(const KeyEvent& event) {
    // A grabbed chord pastes when its key goes up, which ends our grab: no key we type can
    // reach the window before that, and a chord held for any time, its key repeating all
    // along, is still one press.
    if (event.keyCode == kKeyCodeV && event.grabbedChord && grabsPasteAgainChord(platform_) && delegate_ &&
        !tooLateToStart())
        delegate_->hotkeyManagerDidRequestPaste();
}

void HotkeyManagerImpl::handleFlagsChanged(std::uint16_t k, std::uint64_t f, Seconds now) {
    const bool pressed = keysDown_.count(k) > 0;
    if (shortConfig_.isModifier) {
        if (k == shortConfig_.keyCode) {
            if (pressed) {
                if (!isRecording_ && !holdKeyHeld_ && !tooLateToStart()) beginShortHold();
            } else if (holdKeyHeld_) {
                endShortHold();
            }
            return;
        }
    } else {
        const bool slot1 = isModifierKey(shortConfig_.key1);
        const bool slot2 = isModifierKey(shortConfig_.key2);
        if (slot1 && k == shortConfig_.key1) shortKey1Held_ = contains(f, *modifierFlagForKeyCode(shortConfig_.key1));
        if (slot2 && k == shortConfig_.key2) shortKey2Held_ = contains(f, *modifierFlagForKeyCode(shortConfig_.key2));
        if (shortKey1Held_ && shortKey2Held_) {
            if (!isRecording_ && !tooLateToStart()) beginShortHold();
        } else if (holdKeyHeld_) {
            endShortHold();
        }
        if ((slot1 && k == shortConfig_.key1) || (slot2 && k == shortConfig_.key2)) {
            if (pressed) doubleTapTimestamps_.clear();
            return;
        }
    }

    if (!pressed) return;
    const bool isTapKey = longConfig_.mode == LongHotkeyMode::DoubleTap && longConfig_.keyCodes.count(k) &&
                          contains(f, longConfig_.modFlag);
    if (!isTapKey) {
        // Another modifier between or during the taps: a key combination, not a double tap.
        doubleTapTimestamps_.clear();
        return;
    }
    if (isRecording_ && !holdKeyHeld_) {
        isRecording_ = false;
        doubleTapTimestamps_.clear();
        stopRecording();
        return;
    }
    if (otherKeyDown(k)) {
        doubleTapTimestamps_.clear();
        return;
    }
    std::erase_if(doubleTapTimestamps_, [&](Seconds t) { return !(now - t < doubleTapWindow - kRoundingTolerance); });
    const bool hadRecentTap = !doubleTapTimestamps_.empty();
    doubleTapTimestamps_.push_back(now);
    if (hadRecentTap) {
        doubleTapTimestamps_.clear();
        if (!isRecording_ && !tooLateToStart()) {
            isRecording_ = true;
            startRecording(RecordingMode::Long);
        }
    }
}

void HotkeyManagerImpl::handleKeyDown(const KeyEvent& event) {
    const auto k = event.keyCode;
    const auto f = event.flags;
    const PasteChords& chords = pasteChords(platform_);
    // Where the chord is grabbed, its release asks for the paste (handleKeyUp). An observed
    // chord asks on its first key-down: the key repeat of a chord held down is no new press.
    const bool againChord = !grabsPasteAgainChord(platform_) && !event.isAutoRepeat &&
                            contains(f, chords.againRequired) && !(f & chords.againForbidden);
    if (k == kKeyCodeV && againChord && delegate_ && !tooLateToStart()) delegate_->hotkeyManagerDidRequestPaste();
    // Our own synthetic keystrokes never reach us (the monitor drops them), so every paste
    // chord seen here is the user's.
    if (k == kKeyCodeV && !event.grabbedChord && contains(f, chords.userRequired) && !(f & chords.userForbidden))
        notifications_.post(kUserDidPressPasteNotification);
    if (longConfig_.mode == LongHotkeyMode::Combo && k == longConfig_.comboKeyCode &&
        contains(f, longConfig_.modFlag)) {
        if (!isRecording_) {
            if (tooLateToStart()) return;
            isRecording_ = true;
            startRecording(RecordingMode::Long);
        } else if (!holdKeyHeld_) {
            isRecording_ = false;
            stopRecording();
        }
    }
}

KeyDisposition HotkeyManagerImpl::shortKeyEventTapCallback(const KeyEvent& event) {
    PARLOVO_CHECK_THREAD(mainThread_);
    const auto k = event.keyCode;
    const auto& config = shortConfig_;
    if ((config.key1 == 0 && config.key2 == 0) || (k != config.key1 && k != config.key2))
        return KeyDisposition::PassThrough;

    if (event.type == KeyEventType::KeyUp) {
        if (k == config.key1) shortKey1Held_ = false;
        if (k == config.key2) shortKey2Held_ = false;
        if (!holdKeyHeld_) return KeyDisposition::PassThrough;
        holdKeyHeld_ = false;
        if (isRecording_) {
            isRecording_ = false;
            queueStop();
        }
        return KeyDisposition::Consume;
    }
    if (event.type != KeyEventType::KeyDown) return KeyDisposition::PassThrough;
    if (event.isAutoRepeat)
        return shortKey1Held_ && shortKey2Held_ ? KeyDisposition::Consume : KeyDisposition::PassThrough;

    if (k == config.key1) shortKey1Held_ = true;
    if (k == config.key2) shortKey2Held_ = true;
    if (!(shortKey1Held_ && shortKey2Held_)) return KeyDisposition::PassThrough;
    if (isRecording_) return KeyDisposition::Consume;
    holdKeyHeld_ = true;  // its release is withheld too, and stops nothing
    if (tooLateToStart()) return KeyDisposition::Consume;
    isRecording_ = true;
    queueStart(RecordingMode::Short);
    return KeyDisposition::Consume;
}

bool HotkeyManagerImpl::tooLateToStart() {
    if (!eventWaited_ || *eventWaited_ <= kLateRequestSeconds) return false;
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f", eventWaited_->count());
    v2log(std::string("Hotkey ignored — it reached Parlovo ") + waited + " s late (Parlovo was busy)");
    eventWaited_.reset();  // one line per event
    return true;
}

void HotkeyManagerImpl::startRecording(RecordingMode mode) {
    if (delegate_) delegate_->hotkeyManagerDidStartRecording(mode);
}

void HotkeyManagerImpl::beginShortHold() {
    holdKeyHeld_ = true;
    isRecording_ = true;
    startRecording(RecordingMode::Short);
}

void HotkeyManagerImpl::endShortHold() {
    holdKeyHeld_ = false;
    if (isRecording_) {
        isRecording_ = false;
        stopRecording();
    }
}

void HotkeyManagerImpl::stopRecording() {
    if (delegate_) delegate_->hotkeyManagerDidStopRecording();
}

void HotkeyManagerImpl::cancelShortHold() {
    holdKeyHeld_ = false;
    if (!isRecording_) return;
    isRecording_ = false;
    if (delegate_) delegate_->hotkeyManagerDidCancelRecording();
}

void HotkeyManagerImpl::queueStart(RecordingMode mode) {
    auto alive = alive_.token();
    main_.post([this, alive, mode] {
        if (alive) startRecording(mode);
    });
}

void HotkeyManagerImpl::queueStop() {
    auto alive = alive_.token();
    main_.post([this, alive] {
        if (alive) stopRecording();
    });
}

// ---------------------------------------------------------------------------------------------
// Dictation commands

bool HotkeyManagerImpl::runDictationCommand(DictationCommand command) {
    PARLOVO_CHECK_THREAD(mainThread_);
    switch (command) {
        case DictationCommand::Toggle:
            if (holdKeyHeld_) return false;  // the hold ends it, as with the keys
            doubleTapTimestamps_.clear();
            isRecording_ = !isRecording_;
            if (isRecording_)
                startRecording(RecordingMode::Long);
            else
                stopRecording();
            return true;
        case DictationCommand::Hold:
            if (isRecording_ || holdKeyHeld_) return false;
            beginShortHold();
            return true;
        case DictationCommand::Release:
            if (!holdKeyHeld_) return false;
            endShortHold();
            return true;
        case DictationCommand::PasteAgain:
            if (delegate_) delegate_->hotkeyManagerDidRequestPaste();
            return true;
    }
    return false;
}

bool HotkeyManagerImpl::dictationCommandStarts(DictationCommand command) const {
    switch (command) {
        case DictationCommand::Toggle:
            return !isRecording_ && !holdKeyHeld_;
        case DictationCommand::Hold:
            return !isRecording_ && !holdKeyHeld_;
        case DictationCommand::Release:
            return false;
        case DictationCommand::PasteAgain:
            return true;
    }
    return false;
}

}  // namespace parlovo
