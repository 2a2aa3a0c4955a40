/*
 * Records a new hotkey from the key events handed in while a capture is running. The long hotkey
 * is a modifier with a key, or a modifier alone once a wait has run out; the short one is two
 * different keys. Starting a capture pauses the global detector, and success, refusal and Escape
 * all lead to endCapture(), which resumes it. A successful capture is saved, shown and reloaded
 * before that; a refused one leaves the stored hotkey as it was.
 */
#include "preferences/HotkeyCapture.h"

#include <array>
#include <cctype>
#include <utility>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

// The name is the internal one ("command"), not the label shown to the user, and the code is a
// macOS key code.
struct ReservedCombination {
    const char* modifierName;
    std::uint16_t keyCode;
};

// Quit, close, hide, minimise, switch application, search.
constexpr std::array<ReservedCombination, 6> kReserved{
    {{"command", 12}, {"command", 13}, {"command", 4}, {"command", 46}, {"command", 48}, {"command", 49}}};

// Return, Delete, Forward Delete, Tab, keypad Enter and the four arrows: needed for editing.
constexpr std::array<std::uint16_t, 9> kRefusedShortKeys{36, 51, 117, 48, 76, 123, 124, 125, 126};

}  // namespace

HotkeyCapture::HotkeyCapture(Services services) : services_(std::move(services)) { refreshDisplays(); }

// Falls back to the default hotkey's text when none is stored. It does not announce the change.
void HotkeyCapture::refreshDisplays() {
    state_.longDisplay =
        services_.defaults->getString(HotkeyDefaultsKey::LongDisplay).value_or(LongHotkeyConfig::defaults().display);
    state_.shortDisplay = services_.defaults->getString(HotkeyDefaultsKey::ShortDisplay)
                              .value_or(ShortHotkeyConfig::defaults(services_.platform).display);
}

HotkeyCapture::~HotkeyCapture() { modifierTimer_.cancel(); }

// Both parts must match: "command" with 46 is reserved, "control" with 46 is not.
bool HotkeyCapture::isReservedCombination(const std::string& modifierName, std::uint16_t keyCode) {
    for (const auto& r : kReserved)
        if (modifierName == r.modifierName && keyCode == r.keyCode) return true;
    return false;
}

// Applies to the short hotkey; the long handlers do not ask it, so "control" with 48 gets past
// both key tables there.
bool HotkeyCapture::isRefusedShortKey(std::uint16_t keyCode) {
    for (auto k : kRefusedShortKeys)
        if (k == keyCode) return true;
    return false;
}

void HotkeyCapture::startCaptureLong() { begin(CaptureTarget::Long); }

void HotkeyCapture::startCaptureShort() { begin(CaptureTarget::Short); }

void HotkeyCapture::begin(CaptureTarget target) {
    // Ends a capture still running, which also resumes the detector, so that the pause below
    // starts from a known state.
    cancelCapture();
    // The global detector would otherwise take the keys pressed here for gestures (a double
    // tap of Ctrl while recording a new hotkey would start a dictation).
    // A pause, not a stop: a sign-out meanwhile must leave the detector stopped.
    if (hotkeyManager_ && !managerPaused_) {
        hotkeyManager_->setPaused(true);
        managerPaused_ = true;
    }
    state_.running = target;
    state_.messageVisible = false;
    if (target == CaptureTarget::Short) {
        showMessage(kShortStartHint, CaptureMessageKind::Hint);
        return;  // showMessage announced the change
    }
    changed();
}

void HotkeyCapture::cancelCapture() {
    cancelTimer();
    capturedModifierName_.reset();
    capturedModifierFlag_.reset();
    shortCapturedKey1_.reset();
    endCapture();
}

// Leaves the message alone, so a refusal shown just before stays readable after the capture has
// closed. With nothing running it still announces a change.
void HotkeyCapture::endCapture() {
    cancelTimer();
    capturedModifierName_.reset();
    capturedModifierFlag_.reset();
    shortCapturedKey1_.reset();
    state_.running.reset();
    // Undoes only a pause made by begin(); a cancel while idle does not touch the detector.
    if (managerPaused_) {
        managerPaused_ = false;
        if (hotkeyManager_) hotkeyManager_->setPaused(false);
    }
    changed();
}

void HotkeyCapture::handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags) {
    if (!state_.running) return;
    if (*state_.running == CaptureTarget::Long)
        handleLongFlags(keyCode, flags);
    else
        handleShortFlags(keyCode, flags);
}

void HotkeyCapture::handleKeyDown(std::uint16_t keyCode) {
    if (!state_.running) return;
    if (*state_.running == CaptureTarget::Long)
        handleLongKeyDown(keyCode);
    else
        handleShortKeyDown(keyCode);
}

// One press is enough to start the wait. If no key-down arrives within kModifierWaitSeconds, the
// modifier is stored as a double-tap hotkey; releasing it does not stop the wait, and pressing
// another modifier replaces it and starts the wait again.
void HotkeyCapture::handleLongFlags(std::uint16_t keyCode, std::uint64_t flags) {
    auto name = modifierNameForKeyCode().find(keyCode);
    if (name == modifierNameForKeyCode().end()) return;
    auto flag = modifierFlagForName().find(name->second);
    if (flag == modifierFlagForName().end() || (flags & flag->second) == 0) return;  // a release

    capturedModifierName_ = name->second;
    capturedModifierFlag_ = flag->second;
    cancelTimer();
    auto alive = alive_.token();
    // The token is tested before any member is used, since the callback captures this and must do
    // nothing once the object is gone.
    modifierTimer_ = services_.mainQueue->postAfter(kModifierWaitSeconds, [this, alive] {
        if (alive) finishLongDoubleTap();
    });
}

void HotkeyCapture::handleLongKeyDown(std::uint16_t keyCode) {
    // Stopped before anything else, so the wait cannot store a double tap once a key has been
    // pressed with the modifier.
    cancelTimer();
    if (!capturedModifierName_ || !capturedModifierFlag_) {
        // Nothing to combine with yet: only Escape matters.
        if (keyCode == kEscapeKeyCode) cancelCapture();
        return;
    }
    if (keyCode == kEscapeKeyCode) {
        cancelCapture();
        return;
    }
    const std::string name = *capturedModifierName_;
    // On a conflict the message is already shown and the capture already cancelled, so nothing is
    // left to do here.
    if (checkConflict(name, keyCode)) return;

    LongHotkeyConfig config;
    config.mode = LongHotkeyMode::Combo;
    // Both the left and the right key code go in, so the configuration is not tied to the side
    // that was pressed.
    if (auto keys = modifierKeyCodes().find(name); keys != modifierKeyCodes().end())
        config.keyCodes = {keys->second.left, keys->second.right};
    config.modFlag = *capturedModifierFlag_;
    config.comboKeyCode = keyCode;
    config.display = modifierDisplayName(name) + "+" + keyNameForCode(keyCode);
    // Only the last modifier pressed is kept: Super, Shift, D gives Shift+D, which would
    // fire whenever the user types a capital D.
    const auto& names = displayNameForModifier(services_.platform);
    if (refuseTyping(isTypingCombination(config), config.display + kTypingRefusal + " — use " + names.at("control") +
                                                      ", " + names.at("option") + " or " + names.at("command") +
                                                      " with a key"))
        return;
    // Order matters: reloadConfig() is given no configuration, so the new one has to be stored
    // first, and endCapture() comes last so that the detector resumes after the reload.
    saveLongConfig(*services_.defaults, config);
    v2log("Preferences: long hotkey set to " + config.display);
    state_.longDisplay = config.display;
    reloadManager();
    endCapture();
}

void HotkeyCapture::finishLongDoubleTap() {
    // The timer has fired, so its handle is dropped before the state is checked again; the capture
    // may have ended or changed target since it was posted.
    modifierTimer_ = {};
    if (!state_.running || *state_.running != CaptureTarget::Long) return;
    if (!capturedModifierName_ || !capturedModifierFlag_) {
        cancelCapture();
        return;
    }
    const std::string name = *capturedModifierName_;
    LongHotkeyConfig config;
    config.mode = LongHotkeyMode::DoubleTap;
    if (auto keys = modifierKeyCodes().find(name); keys != modifierKeyCodes().end())
        config.keyCodes = {keys->second.left, keys->second.right};
    config.modFlag = *capturedModifierFlag_;
    // A double tap has no second key, so the combination's key code stays 0.
    config.comboKeyCode = 0;
    config.display = "Double-tap " + modifierDisplayName(name);
    saveLongConfig(*services_.defaults, config);
    v2log("Preferences: long hotkey set to " + config.display);
    state_.longDisplay = config.display;
    reloadManager();
    endCapture();
}

// True means the refusal is complete: logged, shown and the capture cancelled. Callers only have
// to return, before they save anything.
bool HotkeyCapture::refuseTyping(bool typesText, const std::string& message) {
    if (!typesText) return false;
    v2log("Preferences: hotkey refused — " + message);
    showMessage(message, CaptureMessageKind::Refusal);
    cancelCapture();
    return true;
}

bool HotkeyCapture::checkConflict(const std::string& modifierName, std::uint16_t keyCode) {
    if (!isReservedCombination(modifierName, keyCode)) return false;
    const auto& names = displayNameForModifier(services_.platform);
    auto shown = names.find(modifierName);
    // A modifier without a label on this platform is shown by its internal name.
    const std::string modifier = shown != names.end() ? shown->second : modifierName;
    showMessage(kConflictPrefix + modifier + "+" + keyNameForCode(keyCode), CaptureMessageKind::Refusal);
    cancelCapture();
    return true;
}

void HotkeyCapture::handleShortFlags(std::uint16_t keyCode, std::uint64_t flags) {
    auto flag = modifierFlagForKeyCode(keyCode);
    if (!flag || (flags & *flag) == 0) return;  // not a modifier, or a release
    // Modifiers count as ordinary members of the pair: the first press is remembered, and a
    // different key, modifier or not, completes it.
    if (!shortCapturedKey1_) {
        takeShortFirstKey(keyCode);
        return;
    }
    if (keyCode == *shortCapturedKey1_) return;
    finishShort(*shortCapturedKey1_, keyCode);
}

void HotkeyCapture::handleShortKeyDown(std::uint16_t keyCode) {
    if (keyCode == kEscapeKeyCode) {
        cancelCapture();
        return;
    }
    // Tested before the first-key check, so these keys are refused in either position of the pair.
    if (isRefusedShortKey(keyCode)) {
        cancelCapture();
        showMessage(kShortRefusal, CaptureMessageKind::Refusal);
        return;
    }
    if (!shortCapturedKey1_) {
        takeShortFirstKey(keyCode);
        return;
    }
    if (keyCode == *shortCapturedKey1_) return;  // a repeat, or the same key again
    finishShort(*shortCapturedKey1_, keyCode);
}

// No timer is started: unlike the long capture, this one waits for the second key until it comes
// or the capture is cancelled.
void HotkeyCapture::takeShortFirstKey(std::uint16_t keyCode) {
    shortCapturedKey1_ = keyCode;
    showMessage(displayNameForKeyCode(keyCode, services_.platform) + " + ...", CaptureMessageKind::Hint);
}

// The callers have made sure that the two codes differ. Pressing 58 and then 49 gives keyCode 58,
// key1 58 and key2 49; modFlag stays 0 and isModifier false even when one of the pair is a
// modifier.
void HotkeyCapture::finishShort(std::uint16_t first, std::uint16_t second) {
    ShortHotkeyConfig config;
    config.keyCode = first;
    config.modFlag = 0;
    config.key1 = first;
    config.key2 = second;
    config.isModifier = false;
    const std::string keys =
        displayNameForKeyCode(first, services_.platform) + "+" + displayNameForKeyCode(second, services_.platform);
    config.display = "Hold " + keys;
    if (refuseTyping(isTypingCombination(config), keys + kTypingRefusal + kShortTypingRefusalEnd)) return;
    saveShortConfig(*services_.defaults, config);
    v2log("Preferences: quick recording hotkey set to " + config.display);
    state_.shortDisplay = config.display;
    reloadManager();
    endCapture();
}

std::string HotkeyCapture::modifierDisplayName(const std::string& modifierName) const {
    const auto& names = displayNameForModifier(services_.platform);
    if (auto it = names.find(modifierName); it != names.end()) return it->second;
    // Without a label the internal name gets a capital first letter, "hyper" becoming "Hyper"; an
    // empty name stays empty.
    std::string text = modifierName;
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Unlike showMessage(), this does not call changed().
void HotkeyCapture::clearMessage() {
    state_.messageVisible = false;
    state_.messageText.clear();
    state_.messageKind = CaptureMessageKind::Hint;
}

void HotkeyCapture::showMessage(std::string text, CaptureMessageKind kind) {
    state_.messageText = std::move(text);
    state_.messageKind = kind;
    state_.messageVisible = true;
    // Runs the callback at once. In a refusal that cancels afterwards, the listener is called
    // twice: first with the capture still marked as running, then from endCapture() with it
    // cleared.
    changed();
}

void HotkeyCapture::cancelTimer() {
    modifierTimer_.cancel();
    // An empty handle replaces the cancelled one, so later cancels have no old timer to act on.
    modifierTimer_ = {};
}

void HotkeyCapture::reloadManager() {
    if (hotkeyManager_) hotkeyManager_->reloadConfig();
}

void HotkeyCapture::changed() {
    if (onChange_) onChange_();
}

}  // namespace parlovo
