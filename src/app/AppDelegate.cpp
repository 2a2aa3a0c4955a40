#include "app/AppDelegate.h"

#include <atomic>
#include <cassert>
#include <limits>
#include <utility>

#include "base/DiagnosticLog.h"
#include "base/GraphemeText.h"
#include "base/LogText.h"
#include "base/Names.h"

namespace parlovo {

namespace {

const char* boolText(bool b) { return b ? "true" : "false"; }

using names::kFollowMouseKey;
using names::kInputDeviceKey;

// The column at which the launch lines' arrows stand ("  Ctrl+V            → ...").
constexpr std::size_t kGestureColumnWidth = 18;

}  // namespace

AppDelegate::AppDelegate(AppDelegateDependencies deps)
    : deps_(std::move(deps)), captureControl_(deps_.workers), mediaControl_(deps_.workers) {
    assert(deps_.mainQueue && deps_.workers && deps_.defaults && deps_.workspace);
    assert(deps_.hotkeyManager && deps_.audioCaptureManager && deps_.audioLevelProcessor && deps_.deepgramWebSocket);
    assert(deps_.transcriptAssembler && deps_.clipboardManager && deps_.frontmostAppTracker && deps_.soundFeedback);
    assert(deps_.makeOverlay && deps_.tokenProvider && deps_.transcriptHistory && deps_.isLoggedIn &&
           deps_.currentLanguage);
    assert(deps_.statusMenu && deps_.signIn && deps_.alerts);
}

AppDelegate::~AppDelegate() {
    overlayHide_.cancel();
    pendingFeedback_.cancel();
    stopMouseTracking();
    liveFocusTimer_.reset();
    if (didFinishLaunching_) {
        deps_.deepgramWebSocket->setDelegate(nullptr);
        deps_.hotkeyManager->setDelegate(nullptr);
        deps_.audioCaptureManager->setDelegate(nullptr);
    }
    if (deps_.updater) deps_.updater->setCycleCallback(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Launch

void AppDelegate::applicationDidFinishLaunching() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (deps_.updater) {
        deps_.updater->setCycleCallback(&AppDelegate::updaterDidFinishUpdateCycle);
        deps_.updater->start();
    }

    const bool loggedIn = deps_.isLoggedIn();
    v2log(std::string("App launching — isLoggedIn: ") + boolText(loggedIn));

    if (!deps_.workspace->isAccessibilityTrusted() && deps_.promptForAccessibility) deps_.promptForAccessibility();

    if (!loggedIn) {
        deps_.signIn->showLoginWindow();
        return;
    }
    deps_.deepgramWebSocket->setUseProxy(true);
    deps_.deepgramWebSocket->setLanguage(deps_.currentLanguage());
    finishLaunching();
    deps_.signIn->showOnboardingIfNeeded();
}

void AppDelegate::finishLaunching() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (didFinishLaunching_) return;
    didFinishLaunching_ = true;

    deps_.statusMenu->setupStatusItem();

    deps_.deepgramWebSocket->setDelegate(this);
    deps_.hotkeyManager->setDelegate(this);
    deps_.audioCaptureManager->setDelegate(this);

    overlay_ = deps_.makeOverlay();

    if (deps_.hotkeyManager->start())
        v2log("Global event monitor active — hotkeys ready");
    else
        v2log("Failed to create global event monitor. Check Accessibility permission.");

    if (deps_.checkAccessibility) deps_.checkAccessibility();

    v2log("Parlovo ready.");
    const GestureDisplayNames names = deps_.gestureDisplayNames ? deps_.gestureDisplayNames() : GestureDisplayNames{};
    v2log("  " + names.longGesture + " → start long recording (tap again to stop)");
    v2log("  " + names.shortGesture + " → short recording (release to stop)");
    const std::string& chord = deps_.pasteAgainChord;
    const std::size_t pad = chord.size() < kGestureColumnWidth ? kGestureColumnWidth - chord.size() : 1;
    v2log("  " + chord + std::string(pad, ' ') + "→ paste last transcript");
}

void AppDelegate::updaterDidFinishUpdateCycle(const UpdateCheckResult& result) {
    // "Up to date" and "update offered" are outcomes, not failures.
    if (!result.failed) return;
    v2log("Update cycle failed: " + result.error);
}

// ---------------------------------------------------------------------------------------------
// Session

void AppDelegate::hotkeyManagerDidStartRecording(RecordingMode mode) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!appState_.isIdle()) return;

    switch (deps_.workspace->microphonePermission()) {
        case PermissionStatus::Restricted:
        case PermissionStatus::Denied:
            showMicPermissionAlert();
            return;
        case PermissionStatus::NotDetermined:
            // The user repeats the gesture once access is granted.
            deps_.workspace->requestMicrophonePermission(
                [](bool granted) { v2log(std::string("Mic permission prompt result: ") + boolText(granted)); });
            return;
        case PermissionStatus::Authorized:
            break;
    }
    if (!overlay_.panel || !overlay_.viewController) {
        v2log("Recording not started — the overlay is not ready");
        return;
    }

    // A hide still pending from the previous session's error must not take this session's
    // overlay off screen.
    overlayHide_.cancel();
    webSocketErrored_ = false;
    ++sessionNumber_;
    closeExpected_ = false;
    endMessage_.clear();

    appState_.transition(AppState::recording(mode));
    deps_.frontmostAppTracker->saveFrontmostApp();
    startLiveInsertion(mode);
    deps_.transcriptAssembler->reset();
    overlay_.viewController->updateTranscript("");
    {
        std::scoped_lock lock(audioBufferLock_);
        audioBuffer_.clear();
        isBufferingAudio_ = true;
    }
    overlay_.viewController->waterfall().reset();
    if (mode == RecordingMode::Short) {
        // The hold may still turn out to be a key combination (AltGr+Q): nothing is shown
        // or played until it was held alone for the grace, while the capture runs already.
        auto alive = alive_.token();
        const auto session = sessionNumber_;
        pendingFeedback_ = deps_.mainQueue->postAfter(kShortHoldGraceSeconds, [this, alive, session] {
            if (alive.expired() || !isCurrentSession(session) || !appState_.isRecording()) return;
            showRecordingFeedback();
            pauseMediaIfAsked();
        });
    } else {
        showRecordingFeedback();
        pauseMediaIfAsked();
    }

    const std::uint32_t deviceId = preferredInputDevice();
    std::weak_ptr<AudioCaptureManager> capture = deps_.audioCaptureManager;
    captureControl_.enqueue([capture, deviceId] {
        if (auto c = capture.lock()) {
            c->setPreferredDeviceID(deviceId);
            c->startCapture();
        }
    });

    requestToken(sessionNumber_);
    v2log(std::string("Recording started (") + recordingModeName(mode) + " mode)");
}

void AppDelegate::requestToken(std::uint64_t session) {
    auto alive = alive_.token();
    auto main = deps_.mainQueue;
    auto tokens = deps_.tokenProvider;
    deps_.workers->run([this, alive, main, tokens, session] {
        tokens->getValidToken([this, alive, main, session](Result<std::string> token) {
            if (token) v2log("Token acquired, connecting WebSocket...");
            main->post([this, alive, session, token = std::move(token)] {
                if (alive.expired()) return;
                tokenDidArrive(session, token);
            });
        });
    });
}

void AppDelegate::tokenDidArrive(std::uint64_t session, const Result<std::string>& token) {
    if (!token) {
        v2log("Auth error: " + token.error());
        // A failure for a session that has already ended must not end a later one.
        if (!isCurrentSession(session)) return;
        flushPendingFeedback();  // the error shows in the overlay
        stopCaptureInOrder();
        resumeMedia();
        {
            std::scoped_lock lock(audioBufferLock_);
            audioBuffer_.clear();
            isBufferingAudio_ = false;
        }
        // Only a session the auth service refused is over; anything else is the connection.
        const bool refused = !deps_.tokenProvider->isLoggedIn();
        endLiveInsertion();
        // A busy or failing service is not a lost internet connection.
        const bool serviceError = deps_.tokenProvider->lastFailure() == TokenFailure::ServiceError;
        showOverlayError(refused        ? kSessionExpiredMessage
                         : serviceError ? kServiceTroubleMessage
                                        : kNoConnectionMessage);
        stopMouseTracking();
        appState_.transition(AppState::idle());
        deps_.hotkeyManager->recordingDidEnd();
        setStatusIcon(StatusIcon::Idle);
        deps_.soundFeedback->playStopSound();
        if (refused) deps_.signIn->signOut();
        return;
    }

    // A connection opened for a session the user has already stopped would only be kept
    // alive for nothing, and its close could end a later session.
    if (session != sessionNumber_ || !appState_.isRecording()) {
        v2log("Token arrived after the recording ended — not connecting");
        return;
    }

    DeepgramWebSocket& ws = *deps_.deepgramWebSocket;
    sessionToken_ = token.value();
    ws.setAuthToken(token.value());
    ws.setLanguage(deps_.currentLanguage());
    ws.connect();
    closeExpected_ = true;

    std::size_t flushed = 0;
    {
        // Sent while the lock is held, so that a chunk captured meanwhile cannot overtake
        // the older buffered audio. sendAudio only hands the bytes to the network thread.
        std::scoped_lock lock(audioBufferLock_);
        PCMChunk bytes = std::exchange(audioBuffer_, {});
        isBufferingAudio_ = false;
        flushed = bytes.size();
        if (!bytes.empty()) ws.sendAudio(bytes);
    }
    // "WebSocket connected" follows from the connection once its handshake has succeeded.
    v2log("WebSocket connecting, flushing " + std::to_string(flushed) + " buffered bytes");
}

void AppDelegate::audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk& chunk) {
    {
        std::scoped_lock lock(audioBufferLock_);
        if (isBufferingAudio_) {
            // At most two seconds (64 000 bytes) plus one chunk; later chunks are dropped.
            if (audioBuffer_.size() <= kAudioBufferAppendLimitBytes)
                audioBuffer_.insert(audioBuffer_.end(), chunk.begin(), chunk.end());
        } else {
            deps_.deepgramWebSocket->sendAudio(chunk);
        }
    }
    WaveformRow points = deps_.audioLevelProcessor->processAudioData(chunk);
    auto alive = alive_.token();
    deps_.mainQueue->post([this, alive, points = std::move(points)] {
        if (alive.expired() || !overlay_.viewController) return;
        overlay_.viewController->waterfall().pushWaveform(points);
    });
}

void AppDelegate::showRecordingFeedback() {
    pendingFeedback_ = {};
    deps_.soundFeedback->playStartSound();
    overlay_.panel->showOnMouseScreen();
    overlay_.viewController->waterfall().startAnimation();
    startMouseTracking();
    setStatusIcon(StatusIcon::Recording);
}

void AppDelegate::flushPendingFeedback() {
    if (!pendingFeedback_.isValid() || pendingFeedback_.isCancelled()) return;
    pendingFeedback_.cancel();
    showRecordingFeedback();
}

void AppDelegate::hotkeyManagerDidStopRecording() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!appState_.isRecording()) return;
    // A short hold released inside its grace was a real one: it is shown after all.
    flushPendingFeedback();
    appState_.transition(AppState::transcribing());
    {
        // Audio still waiting for the connection is discarded.
        std::scoped_lock lock(audioBufferLock_);
        audioBuffer_.clear();
        isBufferingAudio_ = false;
    }
    stopCaptureInOrder();
    resumeMedia();
    deps_.soundFeedback->playStopSound();
    stopMouseTracking();
    overlay_.viewController->waterfall().setTranscribing(true);
    setStatusIcon(StatusIcon::Transcribing);
    closeExpected_ = true;
    deps_.deepgramWebSocket->finalize();
    v2log("Recording stopped, transcribing...");
}

void AppDelegate::deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string& text, bool isFinal) {
    PARLOVO_CHECK_THREAD(mainThread_);
    deps_.transcriptAssembler->addResult(text, isFinal);
    showTranscript(deps_.transcriptAssembler->fullTranscript());
    if (isFinal) liveResultArrived();
    if (isFinal && !text.empty())
        v2log("Final: " +
              describeDictatedText(text, deps_.defaults->getBool(names::kLogTranscriptsKey).value_or(false)));
}

void AppDelegate::deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket&) {
    PARLOVO_CHECK_THREAD(mainThread_);
    v2log("Auth error — token may be expired");
    auto alive = alive_.token();
    auto main = deps_.mainQueue;
    auto tokens = deps_.tokenProvider;
    const auto session = sessionNumber_;
    const std::string refused = sessionToken_;
    deps_.workers->run([this, alive, main, tokens, session, refused] {
        tokens->getRefreshedToken(refused, [this, alive, main, session](Result<std::string> token) {
            main->post([this, alive, session, token = std::move(token)] {
                if (alive.expired()) return;
                if (token) {
                    // The connection tries once more with it (or keeps it for the next one).
                    if (session == sessionNumber_) sessionToken_ = token.value();
                    deps_.deepgramWebSocket->setAuthToken(token.value());
                } else if (!deps_.tokenProvider->isLoggedIn()) {
                    // The auth service refused the session: what was said so far is still
                    // delivered, and the user is told why the dictation ended.
                    v2log("Token refresh refused — signing out");
                    if (isCurrentSession(session)) {
                        endMessage_ = kSessionExpiredMessage;
                        endRecordingWithoutGesture();
                    }
                    deps_.signIn->signOut();
                } else {
                    v2log("Token refresh failed, still signed in: " + token.error());
                    // The connection, if it waits for a token, tries the one it has once
                    // more (the refusal may have been the relay's glitch) instead of waiting
                    // for the user's stop; a second refusal ends the session.
                    if (isCurrentSession(session)) deps_.deepgramWebSocket->setAuthToken(sessionToken_);
                }
            });
        });
    });
}

void AppDelegate::endRecordingWithoutGesture() {
    if (!appState_.isRecording()) return;
    // The hotkey manager still counts this recording as its own.
    deps_.hotkeyManager->recordingDidEnd();
    hotkeyManagerDidStopRecording();
}

void AppDelegate::deepgramWebSocketDidClose(DeepgramWebSocket&) {
    PARLOVO_CHECK_THREAD(mainThread_);
    // Only a session that opened a connection or asked it to finalize waits for a close;
    // any other close belongs to a connection that is gone and must not end this session.
    if (appState_.isIdle() || !closeExpected_) {
        v2log("WebSocket closed with no session waiting for it — ignored");
        return;
    }
    closeExpected_ = false;
    const bool endedWhileRecording = appState_.isRecording();
    const bool lost = deps_.deepgramWebSocket->lastEnd() == RecognitionEnd::Lost;

    const std::string text = deps_.transcriptAssembler->fullTranscript();
    deps_.transcriptAssembler->reset();
    deps_.deepgramWebSocket->disconnect();
    stopMouseTracking();
    overlay_.viewController->waterfall().stopAnimation();
    overlay_.panel->hide();
    setStatusIcon(StatusIcon::Idle);
    if (endedWhileRecording) {
        // The connection gave up while the user was still speaking.
        webSocketErrored_ = true;
        stopCaptureInOrder();
        resumeMedia();
        deps_.hotkeyManager->recordingDidEnd();
    }
    appState_.transition(AppState::idle());
    // Said over what was delivered: the words after the break may be missing.
    std::string warning = endMessage_;
    if (warning.empty() && (lost || endedWhileRecording)) warning = kConnectionLostMessage;
    endMessage_.clear();

    if (!text.empty()) {
        deps_.clipboardManager->storeTranscript(" " + text);
        // Saving the history (keyring, encryption, disk: tens of milliseconds, at times far
        // more) waits until the delivery is queued: typing runs on its own queue meanwhile.
        saveTranscriptToHistory();  // an earlier one not saved yet keeps its place
        unsavedTranscript_ = text;
        if (!finishLiveInsertion(text)) deliverAtEnd(" " + text, true, transcriptForLog(text));
        if (!warning.empty()) {
            v2log("(" + warning + ")");
            overlay_.panel->showOnMouseScreen();
            showOverlayError(warning);
        }
    } else if (!warning.empty()) {
        endLiveInsertion();
        const bool lostConnection = warning == kConnectionLostMessage;
        v2log(lostConnection ? "(connection failed during recording)" : "(" + warning + ")");
        overlay_.panel->showOnMouseScreen();
        showOverlayError(lostConnection ? "Connection lost — nothing transcribed" : warning);
    } else {
        endLiveInsertion();
        v2log("(no speech detected)");
    }
}

void AppDelegate::hotkeyManagerDidCancelRecording() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!appState_.isRecording()) return;
    pendingFeedback_.cancel();
    {
        std::scoped_lock lock(audioBufferLock_);
        audioBuffer_.clear();
        isBufferingAudio_ = false;
    }
    stopCaptureInOrder();
    resumeMedia();
    stopMouseTracking();
    // The connection, if one is open, is dropped unread: its close ends no session, and a
    // token still on its way connects nothing once the session is idle.
    closeExpected_ = false;
    deps_.deepgramWebSocket->disconnect();
    deps_.transcriptAssembler->reset();
    endLiveInsertion();
    overlay_.viewController->waterfall().stopAnimation();
    overlay_.panel->hide();
    setStatusIcon(StatusIcon::Idle);
    appState_.transition(AppState::idle());
    v2log("Recording cancelled — modifier used in a key combination");
}

void AppDelegate::hotkeyManagerDidRequestPaste() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (isDelivering()) {
        // It would come on top of the text still being typed.
        v2log(deps_.pasteAgainChord + " ignored — the transcript is still being delivered");
        return;
    }
    deps_.clipboardManager->pasteStoredTranscript(onMainThread([this](const DeliveryResult& result) {
        if (result.wasDelivered()) return;
        v2log("Stored transcript not delivered: " + result.reason);
        showDeliveryProblem("Couldn't paste into this window");
    }));
    v2log(deps_.pasteAgainChord + ": pasting stored transcript");
}

std::string AppDelegate::transcriptForLog(const std::string& text) const {
    return deps_.defaults->getBool(names::kLogTranscriptsKey).value_or(false)
               ? truncateGraphemes(text, kLoggedTranscriptCharacters)
               : describeDictatedText(text, false);
}

void AppDelegate::deliverAtEnd(const std::string& text, bool isStored, const std::string& logged) {
    deps_.frontmostAppTracker->reactivateSavedApp();
    const auto target = deps_.frontmostAppTracker->savedApp();
    ++endDeliveriesOut_;
    auto alive = alive_.token();
    deps_.mainQueue->postAfter(kPasteDelaySeconds, [this, alive, text, isStored, logged, target] {
        if (alive.expired()) return;
        ClipboardManager& clipboard = *deps_.clipboardManager;
        if (target)
            clipboard.pasteTextOnlyInto(text, *target, endDeliveryReport(logged));
        else if (isStored)
            clipboard.pasteStoredTranscript(endDeliveryReport(logged));
        else
            clipboard.pasteText(text, endDeliveryReport(logged));
        saveTranscriptToHistory();
    });
}

ClipboardManager::DeliveryDone AppDelegate::endDeliveryReport(const std::string& logged) {
    // Reported only once a back-end that reaches the window has sent it; otherwise the
    // transcript stays stored for paste-again and the user is told.
    return onMainThread([this, logged](const DeliveryResult& result) {
        --endDeliveriesOut_;
        if (result.wasDelivered()) {
            v2log("Transcript pasted: " + logged);
            return;
        }
        v2log("Transcript not delivered: " + result.reason);
        const std::string chord = deps_.pasteAgainChord;
        showDeliveryProblem(result.outcome == DeliveryResult::Outcome::NotFocused
                                ? kFocusMovedMessage + chord + " to paste it"
                                : "Couldn't type into this window — press " + chord + " to paste it");
    });
}

ClipboardManager::DeliveryDone AppDelegate::onMainThread(std::function<void(const DeliveryResult&)> report) {
    auto alive = alive_.token();
    auto main = deps_.mainQueue;
    return [alive, main, report = std::move(report)](const DeliveryResult& result) {
        main->post([alive, report, result] {
            if (!alive.expired()) report(result);
        });
    };
}

void AppDelegate::showDeliveryProblem(const std::string& message) {
    if (!appState_.isIdle()) return;
    showLaunchProblem(message);
}

void AppDelegate::showOverlayError(const std::string& message) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!overlay_.viewController || !overlay_.panel) return;
    overlay_.viewController->updateTranscript("\u26A0\uFE0F " + message);
    overlay_.viewController->waterfall().stopAnimation();
    overlayHide_.cancel();
    auto alive = alive_.token();
    overlayHide_ = deps_.mainQueue->postAfter(kOverlayErrorSeconds, [this, alive] {
        if (alive.expired()) return;
        overlay_.panel->hide();
    });
}

void AppDelegate::showMicPermissionAlert() {
    PARLOVO_CHECK_THREAD(mainThread_);
    Alert alert;
    alert.style = AlertStyle::Warning;
    alert.message = "Microphone Access Needed";
    alert.informativeText =
        "Parlovo can't hear you — microphone access is turned off.\n\n"
        "Enable it in System Settings → Privacy & Security → Microphone, then try again.";
    const bool canOpen = deps_.openSoundSettings || !deps_.microphoneSettingsURL.empty();
    alert.buttons =
        canOpen ? std::vector<std::string>{"Open System Settings", "Cancel"} : std::vector<std::string>{"OK"};
    const auto choice = deps_.alerts->runModal(alert);
    if (choice != 0u || !canOpen) return;
    if (deps_.openSoundSettings)
        deps_.openSoundSettings();
    else
        deps_.workspace->openURL(deps_.microphoneSettingsURL);
}

void AppDelegate::saveTranscriptToHistory() {
    if (!unsavedTranscript_) return;
    const std::string text = std::move(*unsavedTranscript_);
    unsavedTranscript_.reset();
    deps_.transcriptHistory->addTranscript(text, Seconds{0});
    deps_.statusMenu->rebuildMenu();
}

void AppDelegate::stopCaptureForQuit(std::function<void()> stopped) {
    PARLOVO_CHECK_THREAD(mainThread_);
    saveTranscriptToHistory();
    stopCaptureInOrder();
    resumeMedia();
    // Done once both the capture and the media players are through.
    auto main = deps_.mainQueue;
    auto remaining = std::make_shared<std::atomic<int>>(2);
    auto done = [main, remaining, stopped = std::move(stopped)] {
        if (--*remaining == 0) main->post(stopped);
    };
    captureControl_.enqueue(done);
    mediaControl_.enqueue(done);
}

void AppDelegate::showLaunchProblem(const std::string& message) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!overlay_.panel || !overlay_.viewController) return;
    overlay_.panel->showOnMouseScreen();
    showOverlayError(message);
}

void AppDelegate::startMouseTracking() {
    if (!deps_.defaults->getBool(kFollowMouseKey).value_or(false)) return;
    auto alive = alive_.token();
    mouseFollowTimer_ = std::make_unique<RepeatingTimer>(deps_.mainQueue, kMouseFollowIntervalSeconds, [this, alive] {
        if (alive.expired() || !overlay_.panel) return;
        overlay_.panel->followMouse();
    });
}

void AppDelegate::stopMouseTracking() {
    if (mouseFollowTimer_) mouseFollowTimer_->invalidate();
    mouseFollowTimer_.reset();
}

void AppDelegate::stopCaptureInOrder() {
    // Behind any start still queued, never on the main thread: stopping may block.
    std::weak_ptr<AudioCaptureManager> capture = deps_.audioCaptureManager;
    captureControl_.enqueue([capture] {
        if (auto c = capture.lock()) c->stopCapture();
    });
}

void AppDelegate::pauseMediaIfAsked() {
    if (!deps_.mediaPauser || !deps_.defaults->getBool(names::kPauseMediaKey).value_or(false)) return;
    mediaPaused_ = true;
    std::weak_ptr<MediaPauser> pauser = deps_.mediaPauser;
    mediaControl_.enqueue([pauser] {
        if (auto p = pauser.lock()) p->pausePlaying();
    });
}

void AppDelegate::resumeMedia() {
    if (!mediaPaused_) return;
    mediaPaused_ = false;
    std::weak_ptr<MediaPauser> pauser = deps_.mediaPauser;
    mediaControl_.enqueue([pauser] {
        if (auto p = pauser.lock()) p->resumePaused();
    });
}

void AppDelegate::setStatusIcon(StatusIcon icon) { deps_.statusMenu->setStatusIcon(icon); }

std::uint32_t AppDelegate::preferredInputDevice() const {
    const std::int64_t stored = deps_.defaults->getInt(kInputDeviceKey).value_or(0);
    if (stored < 0 || stored > std::numeric_limits<std::uint32_t>::max()) {
        v2log("audio.inputDeviceID out of range — letting the capture choose");
        return 0;
    }
    return static_cast<std::uint32_t>(stored);
}

}  // namespace parlovo
