#pragma once
// Delivers text into the frontmost application: by typing it (the clipboard stays
// untouched) or, for terminals, very long texts, secure keyboard entry, texts the typing
// back-end cannot type and the "forceClipboardPaste" setting, by a clipboard paste that puts the user's clipboard back
// afterwards.
//
// Threads: pasteText, storeTranscript, pasteStoredTranscript, checkAccessibility and
// restoreForUserPaste are called on the main thread; they only choose a route and queue
// work. Typing, pasting and restoring run one at a time on the serial delivery queue
// ("com.parlovo.textdelivery"), whose jobs may block it (modifier waits, pauses).
// Create with create(): queued work holds the manager weakly and does nothing once it is
// gone. Messages go to the system log, subsystem "com.parlovo.app", category "clipboard".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Cancellable.h"
#include "base/Duration.h"
#include "base/Names.h"
#include "base/SerialQueue.h"
#include "base/SystemLog.h"
#include "base/ThreadChecker.h"
#include "delivery/ClipboardManager.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardKeeper.h"
#include "platform/KeyboardSynth.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace parlovo {

class ClipboardManagerImpl : public ClipboardManager, public std::enable_shared_from_this<ClipboardManagerImpl> {
public:
    // Clipboard type names written with a pasted transcript.
    static constexpr const char* kPlainTextType = "text/plain";
    // What Wayland clients and the bridges to X11 (as UTF8_STRING) take for Unicode text;
    // some read a bare text/plain as Latin-1.
    static constexpr const char* kUtf8TextType = "text/plain;charset=utf-8";
    static constexpr const char* kTranscriptMarker = "com.parlovo.transcript";
    // Clipboard managers on Linux leave items with this type (value "secret") out of
    // their history.
    static constexpr const char* kConcealedType = "x-kde-passwordManagerHint";
    static constexpr const char* kConcealedValue = "secret";
    static constexpr const char* kUserPasteNotification = names::kUserDidPressPasteNotification;
    static constexpr const char* kForceClipboardPasteKey = names::kForceClipboardPasteKey;
    static constexpr std::size_t kMaxTypedUnits = 10000;
    static constexpr std::size_t kChunkUnits = 20;
    // A pasted transcript stays on the clipboard until the target has read it, and this
    // long after that first read (another type, an application that reads twice, an
    // incremental transfer still under way); a target that never reads gets it back at the
    // ceiling.
    static constexpr Seconds kRestoreAfterReadSeconds{0.2};
    static constexpr Seconds kRestoreCeilingSeconds{5.0};
    // How long an end delivery waits for its window to take the focus back (the window
    // manager may activate it a little after it was asked to).
    static constexpr Seconds kTargetFocusWaitSeconds{0.5};

    // Application ids (WM_CLASS class) of terminals whose default paste key is Ctrl+Shift+V.
    static const std::set<std::string>& terminalAppIds();
    // WM_CLASS classes of terminals that paste neither on Ctrl+V nor on Ctrl+Shift+V (xterm,
    // urxvt, st): a paste chord would lose the text, so they are always typed into,
    // whatever the length or setting.
    static const std::set<std::string>& typedOnlyAppIds();
    // Chromium and Electron windows: they cut characters beyond U+FFFF typed by a virtual
    // keyboard to 16 bits, so such texts go by the clipboard (typing stays for the rest).
    static const std::set<std::string>& chromiumFamilyAppIds();

    struct Services {
        KeyboardSynth& synth;
        Clipboard& clipboard;
        Workspace& workspace;
        UserDefaults& defaults;
        SerialQueue& deliveryQueue;
        Notifications& notifications;
        std::shared_ptr<SystemLog> systemLog;                  // may be null: messages dropped
        std::function<void(std::chrono::microseconds)> sleep;  // empty: the real sleep
        ClipboardKeeper* keeper = nullptr;                     // null: nothing outlives us
    };
    static std::shared_ptr<ClipboardManagerImpl> create(Services services);
    ~ClipboardManagerImpl() override;
    // The primary selection (what Shift+Insert pastes in terminals), filled with the text as
    // well for a paste into a window whose application is unknown. Null: not used. Set
    // before the first delivery; must outlive the manager.
    void setPrimarySelection(Clipboard* primary);

    void storeTranscript(const std::string& text) override;
    void pasteStoredTranscript(DeliveryDone done = {}) override;
    void pasteText(const std::string& text, DeliveryDone done = {}) override;
    void pasteTextInto(const std::string& text, const AppIdentity& target, DeliveryDone done) override;
    void pasteTextOnlyInto(const std::string& text, const AppIdentity& target, DeliveryDone done) override;
    std::optional<std::string> storedTranscript() const;

    // Logs whether synthetic keystrokes can work here.
    void checkAccessibility();
    // The user pasted: put their clipboard back now if a restore is waiting.
    void restoreForUserPaste();
    // Forces the clipboard route for this one text (parlovoctl paste).
    void pasteTextThroughClipboard(const std::string& text, DeliveryDone done = {});

    // Calls `done` on the delivery queue once every queued delivery has run and neither a
    // restore nor the undoing of temporary key bindings is waiting any more.
    void notifyWhenSettled(std::function<void()> done);

    // Before the process exits: runs a waiting restore now, undoes temporary key bindings,
    // and hands what we own on the clipboard to the keeper, so the user's clipboard
    // outlives us. Deliveries asked for afterwards are dropped. Calls `done` on the
    // delivery queue when finished (after the deliveries already queued); the main
    // thread must keep running its event loop until then (the clipboard works on it).
    void prepareForQuit(std::function<void()> done);

    // The route pasteText would take for a text already cleaned, for tests and tools.
    struct Route {
        enum class Kind { Typing, Clipboard } kind = Kind::Typing;
        bool terminal = false;
        bool forced = false;
        // The typing back-end cannot type every character (KDE's fake input types only
        // what the user's layout has).
        bool untypeable = false;
        bool astralIntoChromium = false;  // by the clipboard for its characters beyond U+FFFF
        bool typeOnly = false;            // typed where the clipboard would fit: the terminal pastes none by key
        // The focused window takes no typing (a native Wayland window on GNOME): only the
        // paste chord reaches it, and which application it is remains unknown.
        bool windowTakesNoTyping = false;
        // Typing may turn to the clipboard when it would have to wait for the target: the
        // window is known and pastes with the usual chord.
        bool mayPaste = false;
        Seconds restoreDelaySeconds{0};  // the ceiling: the restore follows the target's read
    };
    Route chooseRoute(const std::string& text) const;
    // The same, for a text going to `front`.
    Route chooseRoute(const std::string& text, const std::optional<AppIdentity>& front) const;

private:
    explicit ClipboardManagerImpl(Services services);
    void deliver(const std::string& text, const Route& route, DeliveryDone done);
    // Runs `job` on the delivery queue and hands its result to `done`; refused while quitting.
    void queueDelivery(DeliveryDone done, std::function<DeliveryResult(ClipboardManagerImpl&)> job);
    void logRoute(const std::string& text, const Route& route) const;
    void log(const std::string& message, SystemLog::Level level = SystemLog::Level::info) const;
    void sleepFor(std::chrono::microseconds d) const;

    // Delivery-queue work.
    // Nothing is sent when no back-end reaches the focused window; says why.
    std::optional<DeliveryResult> unreachable();
    DeliveryResult injectText(const std::string& text, bool mayPaste);
    DeliveryResult clipboardPasteJob(const std::string& text, Seconds restoreDelay, bool terminal,
                                     bool windowTakesNoTyping);
    // Waits (briefly) for `target` to be focused; NotFocused when another known window keeps
    // the focus.
    std::optional<DeliveryResult> focusedElsewhere(const AppIdentity& target);
    // Sends `text` by `route` to the focused window, unless no back-end reaches it.
    DeliveryResult runRoute(const std::string& text, const Route& route);
    // The paste chords into a window whose application is unknown; whether a window read
    // the clipboard (false: none did in time), or the chord's failure.
    Result<bool> pasteIntoUnknownWindow();
    void restorePrimary();
    void restoreNowIfPending();
    // What a clipboard calls on each read of our content by another application.
    static std::function<void(const std::string&)> readObserver(std::weak_ptr<ClipboardManagerImpl> weak);
    // Another application read our transcript at `at`.
    void contentRead(const std::string& type, std::chrono::steady_clock::time_point at);
    bool ensureNoModifiersHeld();
    void typeWithoutClipboard(const std::u16string& units);
    void prepareForQuitNow();
    void finishTypingNow();
    void runSettledCallbacks();

    Services s_;
    Clipboard* primary_ = nullptr;
    // Reads of our content by other applications, either selection, as they happen (any
    // thread): a paste job waiting on the delivery queue sees them before their queue work.
    std::atomic<std::int64_t> reads_{0};
    Notifications::Token userPasteObserver_;
    std::atomic<bool> quitting_{false};

    mutable std::mutex transcriptMutex_;
    std::optional<std::string> storedTranscript_;

    // Read and written only on the delivery queue.
    std::optional<std::vector<ClipboardItem>> savedSnapshot_;
    Cancellable pendingRestore_;
    std::optional<std::int64_t> pendingWriteChangeCount_;
    std::optional<std::vector<ClipboardItem>> savedPrimary_;
    bool primaryWritten_ = false;
    std::optional<AppIdentity> typingTarget_;            // an end delivery's window, while it runs
    std::chrono::steady_clock::time_point lastChord_{};  // just before the paste keystroke
    bool targetHasRead_ = false;                         // since lastChord_
    Cancellable pendingFinishTyping_;
    std::vector<std::function<void()>> settledCallbacks_;
    ThreadChecker mainThread_;  // the public methods' thread (the main thread)
};

}  // namespace parlovo
