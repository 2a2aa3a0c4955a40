#pragma once
// Delivers text into the frontmost application: by typing it (the clipboard stays
// untouched) or, for terminals, very long texts, secure keyboard entry and the
// "forceClipboardPaste" setting, by a clipboard paste that puts the user's clipboard back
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
    // Temporary key bindings made for typing are undone this long after the last typing,
    // when the receiving application has long read them.
    static constexpr Seconds kFinishTypingDelaySeconds{2.0};

    // Application ids (WM_CLASS class) of terminals whose default paste key is Ctrl+Shift+V.
    static const std::set<std::string>& terminalAppIds();
    // WM_CLASS classes of terminals that paste neither on Ctrl+V nor on Ctrl+Shift+V.
    static const std::set<std::string>& typedOnlyAppIds();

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
    // Called on the delivery queue for a delivery that reached no window, with the words to
    // show the user (without it, only logged). Set before the first delivery.
    void setDeliveryFailedHandler(std::function<void(const std::string& message)> handler);
    // The primary selection (what Shift+Insert pastes in terminals), filled with the text as
    // well for a paste into a window whose application is unknown. Null: not used. Set
    // before the first delivery; must outlive the manager.
    void setPrimarySelection(Clipboard* primary);

    void storeTranscript(const std::string& text) override;
    void pasteStoredTranscript() override;
    void pasteText(const std::string& text) override;
    std::optional<std::string> storedTranscript() const;

    // Logs whether synthetic keystrokes can work here.
    void checkAccessibility();
    // The user pasted: put their clipboard back now if a restore is waiting.
    void restoreForUserPaste();
    // Forces the clipboard route for this one text (parlovoctl paste).
    void pasteTextThroughClipboard(const std::string& text);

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
        // The focused window takes no typing (a native Wayland window on GNOME): only the
        // paste chord reaches it, and which application it is remains unknown.
        bool untypable = false;
        // Typing may turn to the clipboard when it would have to wait for the target: the
        // window is known and pastes with the usual chord.
        bool mayPaste = false;
        Seconds restoreDelaySeconds{0};
    };
    Route chooseRoute(const std::string& text) const;

private:
    explicit ClipboardManagerImpl(Services services);
    void deliver(const std::string& text, const Route& route);
    void log(const std::string& message, SystemLog::Level level = SystemLog::Level::info) const;
    void sleepFor(std::chrono::microseconds d) const;

    // Delivery-queue work.
    void injectText(const std::string& text, bool mayPaste);
    void clipboardPasteJob(const std::string& text, Seconds restoreDelay, bool terminal, bool untypable);
    Status pasteIntoUnknownWindow();
    std::optional<std::int64_t> readsOfOurContent() const;
    void restorePrimary();
    void reportFailure(const std::string& message);
    void restoreNowIfPending();
    bool ensureNoModifiersHeld();
    void typeWithoutClipboard(const std::u16string& units);
    void prepareForQuitNow();
    void finishTypingNow();
    void runSettledCallbacks();

    Services s_;
    std::function<void(const std::string&)> deliveryFailed_;
    Clipboard* primary_ = nullptr;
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
    std::chrono::steady_clock::time_point lastChord_{};
    Cancellable pendingFinishTyping_;
    std::vector<std::function<void()>> settledCallbacks_;
    ThreadChecker mainThread_;  // the public methods' thread (the main thread)
};

}  // namespace parlovo
