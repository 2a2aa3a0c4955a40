#include "hotkeys/HotkeyManagerImpl.h"

#include <algorithm>
#include <iostream>

namespace parlovo {

namespace {

bool contains(std::uint64_t flags, std::uint64_t required) { return (required & ~flags) == 0; }

// Times come from a floating-point clock, where presses exactly 0.3 s apart can measure
// 0.29999999999995 s: the window's bound allows for a nanosecond of rounding.
constexpr double kRoundingTolerance = 1e-9;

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
}

void HotkeyManagerImpl::setDelegate(HotkeyManagerDelegate* delegate) { delegate_ = delegate; }

bool HotkeyManagerImpl::start() {
    if (monitoring_) return true;
    loadConfig();
    if (!monitor_.start(this)) {
        std::cout << "Failed to create global event monitor." << std::endl;
        return false;
    }
    monitoring_ = true;
    if (!shortConfig_.isModifier) installShortKeyEventTap();
    return true;
}

void HotkeyManagerImpl::stop() {
    if (monitoring_) monitor_.stop();
    monitoring_ = false;
    removeShortKeyEventTap();
}

void HotkeyManagerImpl::loadConfig() { loadHotkeyConfig(store_, longConfig_, shortConfig_, platform_); }

void HotkeyManagerImpl::reloadConfig() {
    loadConfig();
    resetGesture();
    removeShortKeyEventTap();
    // A stopped manager (signed out, or paused) withholds no keys until start().
    if (monitoring_ && !shortConfig_.isModifier) installShortKeyEventTap();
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
    monitor_.setWithheldKeys(keys);
    shortKeyEventTap_ = true;
}

void HotkeyManagerImpl::removeShortKeyEventTap() {
    if (!shortKeyEventTap_) return;
    monitor_.setWithheldKeys({});
    shortKeyEventTap_ = false;
}

KeyDisposition HotkeyManagerImpl::keyboardMonitorDidReceive(const KeyEvent& event) {
    switch (event.type) {
        case KeyEventType::FlagsChanged:
            handleFlagsChanged(event.keyCode, event.flags);
            return KeyDisposition::PassThrough;
        case KeyEventType::KeyDown:
            // The withholding sees a key before any application does; a key it keeps never
            // reaches the observers.
            if (shortKeyEventTap_ && shortKeyEventTapCallback(event) == KeyDisposition::Consume)
                return KeyDisposition::Consume;
            handleKeyDown(event.keyCode, event.flags);
            return KeyDisposition::PassThrough;
        case KeyEventType::KeyUp:
            return shortKeyEventTap_ ? shortKeyEventTapCallback(event) : KeyDisposition::PassThrough;
    }
    return KeyDisposition::PassThrough;
}

void HotkeyManagerImpl::handleFlagsChanged(std::uint16_t k, std::uint64_t f) {
    if (shortConfig_.isModifier) {
        if (k == shortConfig_.keyCode) {
            if (contains(f, shortConfig_.modFlag)) {
                if (!isRecording_ && !holdKeyHeld_) beginShortHold();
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
            if (!isRecording_) beginShortHold();
        } else if (holdKeyHeld_) {
            endShortHold();
        }
        if ((slot1 && k == shortConfig_.key1) || (slot2 && k == shortConfig_.key2)) return;
    }

    if (longConfig_.mode == LongHotkeyMode::Combo) return;
    if (!longConfig_.keyCodes.count(k) || !contains(f, longConfig_.modFlag)) return;
    const double now = main_.now();
    if (isRecording_ && !holdKeyHeld_) {
        isRecording_ = false;
        doubleTapTimestamps_.clear();
        stopRecording();
        return;
    }
    std::erase_if(doubleTapTimestamps_, [&](double t) { return !(now - t < doubleTapWindow - kRoundingTolerance); });
    const bool hadRecentTap = !doubleTapTimestamps_.empty();
    doubleTapTimestamps_.push_back(now);
    if (hadRecentTap) {
        doubleTapTimestamps_.clear();
        if (!isRecording_) {
            isRecording_ = true;
            startRecording(RecordingMode::Long);
        }
    }
}

void HotkeyManagerImpl::handleKeyDown(std::uint16_t k, std::uint64_t f) {
    const PasteChords& chords = pasteChords(platform_);
    if (k == kKeyCodeV && contains(f, chords.againRequired) && !(f & chords.againForbidden) && delegate_)
        delegate_->hotkeyManagerDidRequestPaste();
    // Our own synthetic keystrokes never reach us (the monitor drops them), so every paste
    // chord seen here is the user's.
    if (k == kKeyCodeV && contains(f, chords.userRequired) && !(f & chords.userForbidden))
        notifications_.post(kUserDidPressPasteNotification);
    if (longConfig_.mode == LongHotkeyMode::Combo && k == longConfig_.comboKeyCode &&
        contains(f, longConfig_.modFlag)) {
        if (!isRecording_) {
            isRecording_ = true;
            startRecording(RecordingMode::Long);
        } else if (!holdKeyHeld_) {
            isRecording_ = false;
            stopRecording();
        }
    }
}

KeyDisposition HotkeyManagerImpl::shortKeyEventTapCallback(const KeyEvent& event) {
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
    holdKeyHeld_ = true;
    isRecording_ = true;
    queueStart(RecordingMode::Short);
    return KeyDisposition::Consume;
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

void HotkeyManagerImpl::queueStart(RecordingMode mode) {
    std::weak_ptr<int> alive = alive_;
    main_.post([this, alive, mode] {
        if (alive.lock()) startRecording(mode);
    });
}

void HotkeyManagerImpl::queueStop() {
    std::weak_ptr<int> alive = alive_;
    main_.post([this, alive] {
        if (alive.lock()) stopRecording();
    });
}

// ---------------------------------------------------------------------------------------------
// Dictation commands

bool HotkeyManagerImpl::runDictationCommand(DictationCommand command) {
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

}  // namespace parlovo
