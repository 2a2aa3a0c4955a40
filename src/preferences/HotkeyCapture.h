#pragma once
// Re-recording the two hotkeys from the keys the user presses in the preferences window.
//
// The long hotkey: a modifier, then within 0.5 s an ordinary key gives a combination; a
// modifier alone, after 0.5 s, gives a double tap of it; six reserved system shortcuts are
// refused. The short hotkey: two different keys pressed one after the other (modifiers or
// ordinary keys); nine editing keys are refused. Either capture refuses a combination that
// is ordinary typing (a letter, digit or punctuation key with Shift alone). Escape cancels either capture. A finished
// capture saves its configuration and asks the running HotkeyManager to reload it.
//
// What the window shows (the two hotkey texts, which capture runs, the hint or refusal
// line) is kept in state(); onChange runs after every change of it. Main thread only; the
// 0.5 s wait runs on the MainQueue and does nothing once this object is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Cancellable.h"
#include "base/Duration.h"
#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "hotkeys/HotkeyConfig.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/KeyTables.h"
#include "platform/UserDefaults.h"

namespace parlovo {

enum class CaptureTarget { Long, Short };
enum class CaptureMessageKind { Hint, Refusal };

class HotkeyCapture {
public:
    // Long capture: how long a lone modifier waits for an ordinary key, in seconds.
    static constexpr Seconds kModifierWaitSeconds{0.5};
    static constexpr std::uint16_t kEscapeKeyCode = 53;

    static constexpr const char* kShortStartHint = "Press first key, then second key (e.g. 6 then 7)";
    static constexpr const char* kShortRefusal = "That key cannot be used for Quick Recording";
    static constexpr const char* kConflictPrefix = "Conflicts with system hotkey ";
    // The refusal of a combination that types text, after its name ("Shift+D"); the long
    // one goes on with the platform's modifier names: " — use Ctrl, Alt or Super with a key".
    static constexpr const char* kTypingRefusal = " types text";
    static constexpr const char* kShortTypingRefusalEnd = " — choose keys that do not type together";

    struct Services {
        std::shared_ptr<UserDefaults> defaults;  // required: the configurations are saved here
        std::shared_ptr<MainQueue> mainQueue;    // required: the 0.5 s wait
        KeyboardPlatform platform = currentKeyboardPlatform();
    };

    struct State {
        std::string longDisplay;   // the long hotkey's text
        std::string shortDisplay;  // the short hotkey's text
        std::optional<CaptureTarget> running;
        bool messageVisible = false;
        std::string messageText;
        CaptureMessageKind messageKind = CaptureMessageKind::Hint;
    };

    // Reads the two display texts from the store (or the default configurations' texts).
    explicit HotkeyCapture(Services services);
    ~HotkeyCapture();
    HotkeyCapture(const HotkeyCapture&) = delete;
    HotkeyCapture& operator=(const HotkeyCapture&) = delete;

    // The manager to reload after a save; not owned, may be null (the new configuration
    // then takes effect at the manager's next start).
    void setHotkeyManager(HotkeyManager* manager) { hotkeyManager_ = manager; }
    void setOnChange(std::function<void()> fn) { onChange_ = std::move(fn); }

    const State& state() const { return state_; }
    // Re-reads the two display texts from the store (a window being built shows them).
    void refreshDisplays();
    bool isCapturing() const { return state_.running.has_value(); }

    // The two "Change" buttons: cancel any running capture, hide the message, start.
    void startCaptureLong();
    void startCaptureShort();
    // Ends a running capture without saving; the message line is left as it is.
    void cancelCapture();
    // Hides and forgets the message line; announces nothing (a window being built starts
    // without the last window's message and applies the state itself).
    void clearMessage();

    // Key events of the window while a capture runs (ignored otherwise). Key codes and
    // flags are the macOS ones: a modifier key's press or release is a flags change whose
    // `flags` hold the modifiers down after it; every other key's press is a key-down.
    void handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    void handleKeyDown(std::uint16_t keyCode);

    // Whether (modifier name, key code) is one of the reserved system shortcuts.
    static bool isReservedCombination(const std::string& modifierName, std::uint16_t keyCode);
    // Whether a key may not be part of the short hotkey.
    static bool isRefusedShortKey(std::uint16_t keyCode);

private:
    void begin(CaptureTarget target);
    void endCapture();
    void handleLongFlags(std::uint16_t keyCode, std::uint64_t flags);
    void handleLongKeyDown(std::uint16_t keyCode);
    void handleShortFlags(std::uint16_t keyCode, std::uint64_t flags);
    void handleShortKeyDown(std::uint16_t keyCode);
    void takeShortFirstKey(std::uint16_t keyCode);
    void finishShort(std::uint16_t first, std::uint16_t second);
    void finishLongDoubleTap();
    bool checkConflict(const std::string& modifierName, std::uint16_t keyCode);
    bool refuseTyping(bool typesText, const std::string& message);
    std::string modifierDisplayName(const std::string& modifierName) const;
    void showMessage(std::string text, CaptureMessageKind kind);
    void cancelTimer();
    void reloadManager();
    void changed();

    Services services_;
    HotkeyManager* hotkeyManager_ = nullptr;
    bool managerPaused_ = false;  // paused by a running capture, resumed at its end
    std::function<void()> onChange_;
    State state_;

    Cancellable modifierTimer_;
    std::optional<std::string> capturedModifierName_;
    std::optional<std::uint64_t> capturedModifierFlag_;
    std::optional<std::uint16_t> shortCapturedKey1_;
    // Scheduled work holds this weakly and does nothing once it has expired.
    Liveness alive_;
};

}  // namespace parlovo
