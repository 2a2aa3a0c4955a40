#pragma once
// The application delegate: the launch sequence, the one-time wiring, and the dictation
// session from the start gesture to the delivered, stored transcript.
//
// Threads: everything runs on the main thread (MainQueue) except
// audioCaptureManagerDidCapturePCMData, which runs on the capture thread and only takes the
// audio-buffer lock for the buffer-or-send decision. Capture start and stop run in order on
// the worker pool; token requests start there too; their results come back through
// MainQueue::post. Scheduled work holds this object through a liveness token and does
// nothing once it is gone. Destroy it on the main thread after the capture has stopped.
// On Linux: the "application delegate" is an ordinary object the composition root
// (ParlovoApplication) creates and drives; the "accessibility permission" it asks about is
// the X server's XTEST and XInput2 extensions.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/TokenProvider.h"
#include "app/AlertPresenter.h"
#include "app/AppStateManager.h"
#include "app/SignInHandOff.h"
#include "app/StatusMenu.h"
#include "audio/AudioCaptureManager.h"
#include "audio/AudioLevelProcessor.h"
#include "audio/MediaPauser.h"
#include "base/Duration.h"
#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/OrderedWorker.h"
#include "base/RepeatingTimer.h"
#include "base/SerialQueue.h"
#include "base/SharedTypes.h"
#include "base/ThreadChecker.h"
#include "delivery/ClipboardManager.h"
#include "delivery/FrontmostAppTracker.h"
#include "delivery/LiveTranscript.h"
#include "history/TranscriptRecorder.h"
#include "hotkeys/HotkeyManager.h"
#include "overlay/OverlayPanel.h"
#include "overlay/OverlayViewController.h"
#include "overlay/SoundFeedback.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "recognition/DeepgramWebSocket.h"
#include "recognition/TranscriptAssembler.h"

namespace parlovo {

// The overlay, created by the one-time wiring: the panel shows the view controller's content.
struct OverlayParts {
    std::shared_ptr<OverlayViewController> viewController;
    std::shared_ptr<OverlayPanel> panel;
};

// The display names of the two gestures, as the hotkey configuration words them.
struct GestureDisplayNames {
    std::string longGesture = "Double-tap Ctrl";
    std::string shortGesture = "Hold Right Alt";
};

// Everything the delegate works with. Members marked "required" must be set. The process-wide
// single instances may be passed as non-owning shared_ptrs (aliasing constructor).
struct AppDelegateDependencies {
    // Platform services (required, updater excepted).
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<WorkerPool> workers;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Updater> updater;  // may be null: no update checks

    // Collaborators of the session (required).
    std::shared_ptr<HotkeyManager> hotkeyManager;
    std::shared_ptr<AudioCaptureManager> audioCaptureManager;
    std::shared_ptr<AudioLevelProcessor> audioLevelProcessor;
    std::shared_ptr<DeepgramWebSocket> deepgramWebSocket;
    std::shared_ptr<TranscriptAssembler> transcriptAssembler;
    std::shared_ptr<ClipboardManager> clipboardManager;
    std::shared_ptr<FrontmostAppTracker> frontmostAppTracker;
    std::shared_ptr<SoundFeedback> soundFeedback;
    // "Pause media while dictating" (optional: without it media is never paused).
    std::shared_ptr<MediaPauser> mediaPauser;
    // Called once by the one-time wiring; the panel is not shown.
    std::function<OverlayParts()> makeOverlay;

    // The session store, the history and the language (required).
    std::shared_ptr<TokenProvider> tokenProvider;
    std::shared_ptr<TranscriptRecorder> transcriptHistory;
    std::function<bool()> isLoggedIn;              // both tokens stored
    std::function<std::string()> currentLanguage;  // "en" when none is stored

    // The rest of the application (required, except the optional functions).
    std::shared_ptr<StatusMenu> statusMenu;
    std::shared_ptr<SignInHandOff> signIn;
    std::shared_ptr<AlertPresenter> alerts;
    std::function<GestureDisplayNames()> gestureDisplayNames;  // optional: the defaults
    std::function<void()> checkAccessibility;                  // optional: logs the permission state
    std::function<void()> promptForAccessibility;              // optional: asks the user to grant it

    // The platform's "paste again" chord, as the launch lines and the log name it.
    std::string pasteAgainChord = "Ctrl+Alt+V";
    // Opened by the microphone alert's first button.
    std::string microphoneSettingsURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    // Optional: opens the desktop's sound settings instead of the address above; true when it
    // started. With neither, the alert has no button that would do nothing.
    std::function<bool()> openSoundSettings;
};

class AppDelegate : public HotkeyManagerDelegate, public AudioCaptureManagerDelegate, public DeepgramWebSocketDelegate {
public:
    static constexpr std::size_t kAudioBufferAppendLimitBytes = 63'999;  // append while at or below
    static constexpr Seconds kPasteDelaySeconds{0.08};
    static constexpr Seconds kOverlayErrorSeconds{1.8};
    static constexpr Seconds kMouseFollowIntervalSeconds{0.5};
    static constexpr std::size_t kLoggedTranscriptCharacters = 80;
    // While live text waits for its window, how often the focus is looked at.
    static constexpr Seconds kLiveFocusPollSeconds{0.25};
    static constexpr const char* kConnectionLostMessage = "Connection lost — the transcript may be incomplete";
    static constexpr const char* kSessionExpiredMessage = "Session expired — sign in again";
    static constexpr const char* kNoConnectionMessage = "Can't connect — check your internet";
    static constexpr const char* kServiceTroubleMessage = "Service unavailable — try again in a moment";
    static constexpr const char* kFocusMovedMessage = "Not typed: the focus moved — press ";  // + the chord

    explicit AppDelegate(AppDelegateDependencies deps);
    ~AppDelegate() override;
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Launch: starts the update checks, logs the sign-in state, asks for the accessibility
    // permission when missing, then shows the sign-in window (signed out) or runs the
    // one-time wiring and the onboarding (signed in).
    void applicationDidFinishLaunching();
    // The one-time wiring: status item, delegates, overlay, hotkeys. Later calls do nothing.
    void finishLaunching();
    bool didFinishLaunching() const { return didFinishLaunching_; }
    // Logs a failed update cycle; an up-to-date result or an offered update logs nothing.
    // Any thread.
    static void updaterDidFinishUpdateCycle(const UpdateCheckResult& result);

    // HotkeyManagerDelegate
    void hotkeyManagerDidStartRecording(RecordingMode mode) override;
    void hotkeyManagerDidStopRecording() override;
    void hotkeyManagerDidRequestPaste() override;
    // A short hold used as a modifier: the session ends without a trace.
    void hotkeyManagerDidCancelRecording() override;
    // AudioCaptureManagerDelegate (capture thread)
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager& manager, const PCMChunk& chunk) override;
    // DeepgramWebSocketDelegate
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket& connection, const std::string& text,
                                               bool isFinal) override;
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket& connection) override;
    void deepgramWebSocketDidClose(DeepgramWebSocket& connection) override;

    // Shows "⚠️ message" in the overlay and hides the panel 1.8 s later.
    void showOverlayError(const std::string& message);
    // The modal microphone alert; its first button opens the microphone settings.
    void showMicPermissionAlert();
    // The quit's capture step: saves a transcript still waiting for its delivery to be
    // queued, stops the capture behind any start still queued, then calls `stopped` on the
    // main thread.
    void stopCaptureForQuit(std::function<void()> stopped);
    // A problem found at launch (what the display lacks), shown once in the overlay's error
    // style. Does nothing before the one-time wiring.
    void showLaunchProblem(const std::string& message);
    // A delivery that reached no window: says so in the overlay's error style, unless a
    // recording has started since (its overlay is not taken over).
    void showDeliveryProblem(const std::string& message);
    // `report` on the main thread once the delivery has run, while this delegate lives.
    ClipboardManager::DeliveryDone onMainThread(std::function<void(const DeliveryResult&)> report);

    // For the status menu and the sign-in hand-off.
    const AppStateManager& appState() const { return appState_; }
    HotkeyManager& hotkeyManager() { return *deps_.hotkeyManager; }
    DeepgramWebSocket& deepgramWebSocket() { return *deps_.deepgramWebSocket; }
    ClipboardManager& clipboardManager() { return *deps_.clipboardManager; }
    bool webSocketErrored() const { return webSocketErrored_; }
    // A dictation's text is on its way into its window: from the close to the delivery's
    // report.
    bool isDelivering() const { return endDeliveriesOut_ > 0; }

private:
    void requestToken(std::uint64_t session);
    void tokenDidArrive(std::uint64_t session, const Result<std::string>& token);
    void startMouseTracking();
    void stopMouseTracking();
    void stopCaptureInOrder();
    // "Pause media while dictating": pauses the playing players when the setting asks for
    // it; resumes them once the microphone is off (once per recording).
    void pauseMediaIfAsked();
    void resumeMedia();
    // The stop steps without a gesture: the connection is told to finish, and its close
    // ends the session (a recording only; later phases are already on their way).
    void endRecordingWithoutGesture();
    void saveTranscriptToHistory();
    // The end delivery of `text` (`isStored`: the whole stored transcript), 0.08 s after the
    // remembered window was re-activated, into that window only (where the focus is when
    // none is remembered).
    void deliverAtEnd(const std::string& text, bool isStored, const std::string& logged);
    // The report of a session's end delivery: "Transcript pasted" only once it was.
    ClipboardManager::DeliveryDone endDeliveryReport(const std::string& logged);
    // A session's text as the log may show it (logTranscripts).
    std::string transcriptForLog(const std::string& text) const;
    // The start sound, the overlay and the recording icon.
    void showRecordingFeedback();
    // Shows a short hold's feedback now if it still waits for its grace.
    void flushPendingFeedback();
    void setStatusIcon(StatusIcon icon);
    std::uint32_t preferredInputDevice() const;
    bool isCurrentSession(std::uint64_t session) const { return session == sessionNumber_ && !appState_.isIdle(); }
    // The overlay's text: the transcript, and a line about live text when there is one.
    void showTranscript(const std::string& text);

    // "Type as I speak" (AppDelegateLive.cpp).
    void startLiveInsertion(RecordingMode mode);
    void liveResultArrived();
    void sendLiveText();
    void liveDeliveryDidFinish(std::uint64_t session, const DeliveryResult& result);
    void liveFocusCheck();
    void stopLiveInsertion(const std::string& logLine, const std::string& notice);
    void setLiveNotice(const std::string& notice);
    // At the close with text: true when live insertion takes the end delivery over (the rest
    // of the text after what landed live), false for the delivery of the whole text.
    bool finishLiveInsertion(const std::string& text);
    void deliverLiveRest();
    // A session that ends without a delivery.
    void endLiveInsertion();

    AppDelegateDependencies deps_;
    AppStateManager appState_;
    OverlayParts overlay_;
    OrderedWorker captureControl_;
    OrderedWorker mediaControl_;  // pausing and resuming, in order, off the main thread
    bool mediaPaused_ = false;
    std::unique_ptr<RepeatingTimer> mouseFollowTimer_;
    Cancellable overlayHide_;
    Cancellable pendingFeedback_;  // a short hold's feedback, waiting for its grace
    bool didFinishLaunching_ = false;
    bool webSocketErrored_ = false;
    // Each session has a number; a token or a close that belongs to another session is
    // not applied to the running one.
    std::uint64_t sessionNumber_ = 0;
    bool closeExpected_ = false;  // this session opened a connection or asked to finalize
    std::string sessionToken_;    // the token the session's connection was given
    // What the end of this session shows besides the delivery ("Session expired — ..."),
    // when something other than the connection ended it.
    std::string endMessage_;
    // Saved to the history once its delivery is queued, or at a quit that comes first.
    std::optional<std::string> unsavedTranscript_;
    int endDeliveriesOut_ = 0;  // see isDelivering

    // "Type as I speak" of the running session.
    struct LiveState {
        bool active = false;   // this session delivers live
        bool stopped = false;  // a failure or a change of text ended it for this session
        bool waiting = false;  // the target is not focused: text waits
        bool endPending = false;
        std::optional<AppIdentity> target;
        std::string endText;
        std::string notice;
    };
    LiveTranscript liveTranscript_;
    LiveState live_;
    std::uint64_t liveSession_ = 0;  // the session live_ belongs to
    std::unique_ptr<RepeatingTimer> liveFocusTimer_;

    std::mutex audioBufferLock_;  // guards the two members below only; never nested
    PCMChunk audioBuffer_;
    bool isBufferingAudio_ = false;

    ThreadChecker mainThread_;  // every method but the capture callback
    Liveness alive_;
};

}  // namespace parlovo
