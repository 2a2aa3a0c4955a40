/*
 * Builds an AppDelegate whose surroundings are fakes and drives it through one dictation session
 * step by step. A test adjusts the fields or customize, calls create() or launchSignedIn(), and
 * then plays events in through the fakes: gestures, audio chunks, tokens, transcripts and the
 * socket's close. Each event helper runs the virtual clock until idle, so the delegate's queued
 * reactions are done when it returns. Tests then look at the fakes, the shared journal, the log
 * and phase().
 */
#pragma once
// An AppDelegate wired to fakes on a virtual clock, with its log captured.
#include <gtest/gtest.h>

#include <memory>

#include "app/AppDelegate.h"
#include "fakes/CallJournal.h"
#include "fakes/FakeAlertPresenter.h"
#include "fakes/FakeAudioCaptureManager.h"
#include "fakes/FakeAudioLevelProcessor.h"
#include "fakes/FakeClipboardManager.h"
#include "fakes/FakeDeepgramWebSocket.h"
#include "fakes/FakeFrontmostAppTracker.h"
#include "fakes/FakeHotkeyManager.h"
#include "fakes/FakeOverlayPanel.h"
#include "fakes/FakeOverlayViewController.h"
#include "fakes/FakeSignInHandOff.h"
#include "fakes/FakeSoundFeedback.h"
#include "fakes/FakeStatusMenu.h"
#include "fakes/FakeTokenProvider.h"
#include "fakes/FakeTranscriptAssembler.h"
#include "fakes/FakeTranscriptRecorder.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "unit/app/AppTestDoubles.h"

namespace parlovo::test {

class AppDelegateFixture : public ::testing::Test {
protected:
    // The fake environment first, so it outlives the delegate.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Runs on the same virtual clock as the delegate's main queue, so background work also
    // advances only when a test runs the clock.
    std::shared_ptr<VirtualWorkerPool> workers = std::make_shared<VirtualWorkerPool>(*clock);
    LogCapture log;
    // One journal is shared by the fakes that take it, which lets a test check the order of calls
    // across them. It must be declared above them because their initialisers use it.
    std::shared_ptr<CallJournal> journal = std::make_shared<CallJournal>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<StubWorkspace> workspace = std::make_shared<StubWorkspace>(journal);
    std::shared_ptr<StubUpdater> updater = std::make_shared<StubUpdater>();
    std::shared_ptr<FakeHotkeyManager> hotkeys = std::make_shared<FakeHotkeyManager>(journal);
    std::shared_ptr<FakeAudioCaptureManager> capture = std::make_shared<FakeAudioCaptureManager>(journal);
    std::shared_ptr<FakeDeepgramWebSocket> ws = std::make_shared<FakeDeepgramWebSocket>(journal);
    std::shared_ptr<FakeTranscriptAssembler> assembler = std::make_shared<FakeTranscriptAssembler>(journal);
    std::shared_ptr<FakeClipboardManager> clipboard = std::make_shared<FakeClipboardManager>(journal);
    std::shared_ptr<FakeFrontmostAppTracker> tracker = std::make_shared<FakeFrontmostAppTracker>(journal);
    std::shared_ptr<FakeSoundFeedback> sound = std::make_shared<FakeSoundFeedback>(journal);
    std::shared_ptr<FakeOverlayPanel> panel = std::make_shared<FakeOverlayPanel>(journal);
    std::shared_ptr<FakeOverlayViewController> overlay = std::make_shared<FakeOverlayViewController>(journal);
    std::shared_ptr<FakeTokenProvider> tokens = std::make_shared<FakeTokenProvider>();
    std::shared_ptr<FakeTranscriptRecorder> history = std::make_shared<FakeTranscriptRecorder>(journal);
    std::shared_ptr<FakeStatusMenu> menu = std::make_shared<FakeStatusMenu>(journal);
    std::shared_ptr<FakeSignInHandOff> signIn = std::make_shared<FakeSignInHandOff>(journal);
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>(journal);
    // The delegate reads this through a lambda, so a test can change it after create() and the
    // next query sees the new value. The same goes for language.
    bool loggedIn = true;
    bool accessibilityPrompted = false;
    std::string language = "de";
    // Counts calls to makeOverlay. Each call hands out the same overlay and panel, so only this
    // number shows a repeated creation.
    int overlaysMade = 0;
    // Changes to the dependencies before the delegate is made (optional).
    std::function<void(AppDelegateDependencies&)> customize;
    // Null until create() runs. Being declared last, it is destroyed before the other members,
    // which its lambdas still refer to.
    std::unique_ptr<AppDelegate> app;

    void create() {
        AppDelegateDependencies d;
        d.mainQueue = clock;
        d.workers = workers;
        d.defaults = defaults;
        d.workspace = workspace;
        d.updater = updater;
        d.hotkeyManager = hotkeys;
        d.audioCaptureManager = capture;
        // Made in place with no member to reach it by; a test that needs its own processor sets
        // one in customize.
        d.audioLevelProcessor = std::make_shared<FakeAudioLevelProcessor>();
        d.deepgramWebSocket = ws;
        d.transcriptAssembler = assembler;
        d.clipboardManager = clipboard;
        d.frontmostAppTracker = tracker;
        d.soundFeedback = sound;
        d.makeOverlay = [this] {
            ++overlaysMade;
            return OverlayParts{overlay, panel};
        };
        d.tokenProvider = tokens;
        d.transcriptHistory = history;
        d.isLoggedIn = [this] { return loggedIn; };
        d.currentLanguage = [this] { return language; };
        d.statusMenu = menu;
        d.signIn = signIn;
        d.alerts = alerts;
        d.gestureDisplayNames = [] { return GestureDisplayNames{"Double-tap Ctrl", "Hold Right Alt"}; };
        d.promptForAccessibility = [this] { accessibilityPrompted = true; };
        // Comes after all the defaults, so a test's change wins, and before the dependencies are
        // moved into the delegate.
        if (customize) customize(d);
        app = std::make_unique<AppDelegate>(std::move(d));
    }

    // Launched with a stored session; the journal and the log start empty afterwards.
    void launchSignedIn() {
        // Set before the launch, and it overrides a false that a test assigned earlier; a
        // signed-out launch has to call create() itself.
        loggedIn = true;
        create();
        app->applicationDidFinishLaunching();
        // Work queued by the launch has to finish first, or its entries would land in the journal
        // and log after they are cleared.
        clock->runUntilIdle();
        journal->clear();
        log.clear();
    }

    // Calls the delegate registered with the fake hotkey manager, as a real key press would. One
    // must be registered by then, so launch the app first.
    void startGesture(RecordingMode mode = RecordingMode::Long) {
        hotkeys->delegate()->hotkeyManagerDidStartRecording(mode);
        clock->runUntilIdle();
    }
    void stopGesture() {
        hotkeys->delegate()->hotkeyManagerDidStopRecording();
        clock->runUntilIdle();
    }
    // Plays one piece of microphone audio of the given size; the default fill is a non-zero byte,
    // so the chunk is not all zeros.
    void chunk(std::size_t bytes, std::uint8_t fill = 1) {
        capture->emitChunk(PCMChunk(bytes, fill));
        clock->runUntilIdle();
    }
    void tokenArrives(const std::string& token = "tok-1") {
        tokens->succeed(token);
        clock->runUntilIdle();
    }
    // The failing counterpart of tokenArrives(): the description is the error text that the token
    // request ends with.
    void tokenFails(const std::string& description = "The Internet connection appears to be offline.") {
        tokens->fail(description);
        clock->runUntilIdle();
    }
    void result(const std::string& text, bool isFinal = true) {
        ws->emitTranscript(text, isFinal);
        clock->runUntilIdle();
    }
    void close() {
        ws->emitClose();
        clock->runUntilIdle();
    }
    // A whole session that recognised `text` (nothing when empty), up to and including the close.
    void session(const std::string& text) {
        // The order matters: the token answers the request of a started recording, the text
        // arrives before the stop, and the close comes last. With an empty text no transcript is
        // emitted at all, which is not the same as emitting an empty one.
        startGesture();
        tokenArrives();
        if (!text.empty()) result(text);
        stopGesture();
        close();
    }
    // Dereferences app, so it is valid only after create().
    AppState::Phase phase() const { return app->appState().state().phase; }
};

}  // namespace parlovo::test
