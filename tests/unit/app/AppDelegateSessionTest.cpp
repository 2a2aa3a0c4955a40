/*
 * Drives the application delegate with gestures, tokens, recognition results and connection
 * closes, and reads the outcome from its phase and from fakes that record calls, log lines,
 * overlay texts, history and clipboard. A dictation normally goes from the start gesture through
 * the token and the results to the stop, and the close of the connection then ends it. Delivery
 * and the saving of the history come after a short pause, so a test has to move the fake clock
 * before it looks for them. A table of single transitions comes first; whole sessions, failures,
 * permissions, preferences and threading follow. Tests that loop over cases either clear the fakes
 * or launch the application again between them.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "unit/app/AppDelegateFixture.h"

namespace parlovo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Session = AppDelegateFixture;
using Phase = AppState::Phase;

// ---------------------------------------------------------------------------------------------
// The transition table

enum class Event { StartLong, StartShort, Stop, TokenArrives, TokenFails, Close };

// The events in before bring the application into the starting phase, and event is the one under
// test. A row with expected calls requires them to be present but fixes neither their order nor
// the absence of others.
struct TransitionRow {
    const char* name;
    PermissionStatus microphone;
    std::vector<Event> before;
    Event event;
    AppState expected;
    std::vector<std::string> expectedCalls;  // among the calls the event causes; empty: none at all
};

class Transitions : public AppDelegateFixture, public ::testing::WithParamInterface<TransitionRow> {
protected:
    // Only triggers the event. What it causes is judged by the test body, so the same function
    // serves the preparation and the event under test.
    void play(Event e) {
        switch (e) {
            case Event::StartLong:
                startGesture(RecordingMode::Long);
                break;
            case Event::StartShort:
                startGesture(RecordingMode::Short);
                break;
            case Event::Stop:
                stopGesture();
                break;
            case Event::TokenArrives:
                tokenArrives();
                break;
            case Event::TokenFails:
                tokenFails();
                break;
            case Event::Close:
                close();
                break;
        }
    }
};

TEST_P(Transitions, EventMovesThePhaseWithItsEffects) {
    const TransitionRow& row = GetParam();
    launchSignedIn();
    for (Event e : row.before) play(e);
    // Set after the preparing events, so that a denied microphone affects only the event under
    // test.
    workspace->microphone = row.microphone;
    // What the preparation did is dropped, so the calls and log lines found later belong to the
    // event. Token requests are a running count and are compared with their earlier value instead.
    journal->clear();
    log.clear();
    const int tokenRequestsBefore = tokens->requests();

    play(row.event);

    // The state includes the recording mode. In RecordingStartIgnored, a short start that turned
    // the long recording into a short one would fail here, although the phase would be the same.
    EXPECT_EQ(app->appState().state(), row.expected);
    // An ignored event must leave no trace at all: a start during a recording may not even ask for
    // another token.
    if (row.expectedCalls.empty()) {
        EXPECT_THAT(journal->calls(), IsEmpty());
        EXPECT_THAT(log.lines(), IsEmpty());
        EXPECT_EQ(tokens->requests(), tokenRequestsBefore);
    }
    for (const auto& call : row.expectedCalls) EXPECT_TRUE(journal->contains(call)) << call;
}

void PrintTo(const TransitionRow& row, std::ostream* os) { *os << row.name; }

const auto kAuthorized = PermissionStatus::Authorized;

// RecordingClose has TokenArrives among its preparing events because a close that comes while the
// token is still awaited is ignored. TranscribingTokenFailed names no capture or sound call, since
// the stop before it has already made those.
INSTANTIATE_TEST_SUITE_P(
    AllRows, Transitions,
    ::testing::Values(TransitionRow{"IdleStartAuthorized",
                                    kAuthorized,
                                    {},
                                    Event::StartLong,
                                    AppState::recording(RecordingMode::Long),
                                    {"capture.startCapture(device=0)", "sound.start", "tracker.saveFrontmostApp",
                                     "panel.showOnMouseScreen", "waterfall.startAnimation",
                                     "menu.icon(mic.badge.plus)"}},
                      TransitionRow{"IdleStartDenied",
                                    PermissionStatus::Denied,
                                    {},
                                    Event::StartLong,
                                    AppState::idle(),
                                    {"alert.runModal(Microphone Access Needed)"}},
                      TransitionRow{"IdleStartRestricted",
                                    PermissionStatus::Restricted,
                                    {},
                                    Event::StartLong,
                                    AppState::idle(),
                                    {"alert.runModal(Microphone Access Needed)"}},
                      TransitionRow{"IdleStartNotDetermined",
                                    PermissionStatus::NotDetermined,
                                    {},
                                    Event::StartLong,
                                    AppState::idle(),
                                    {"workspace.requestMicrophonePermission"}},
                      TransitionRow{"RecordingStop",
                                    kAuthorized,
                                    {Event::StartLong},
                                    Event::Stop,
                                    AppState::transcribing(),
                                    {"capture.stopCapture", "sound.stop", "waterfall.setTranscribing(true)",
                                     "menu.icon(ellipsis.circle)", "ws.finalize"}},
                      TransitionRow{"RecordingClose",
                                    kAuthorized,
                                    {Event::StartShort, Event::TokenArrives},
                                    Event::Close,
                                    AppState::idle(),
                                    {"capture.stopCapture", "ws.disconnect", "panel.hide", "menu.icon(mic.fill)"}},
                      TransitionRow{"TranscribingClose",
                                    kAuthorized,
                                    {Event::StartLong, Event::TokenArrives, Event::Stop},
                                    Event::Close,
                                    AppState::idle(),
                                    {"ws.disconnect", "waterfall.stopAnimation", "panel.hide", "menu.icon(mic.fill)"}},
                      TransitionRow{"RecordingTokenFailed",
                                    kAuthorized,
                                    {Event::StartLong},
                                    Event::TokenFails,
                                    AppState::idle(),
                                    {"capture.stopCapture", "sound.stop", "menu.icon(mic.fill)"}},
                      TransitionRow{"TranscribingTokenFailed",
                                    kAuthorized,
                                    {Event::StartLong, Event::Stop},
                                    Event::TokenFails,
                                    AppState::idle(),
                                    {"menu.icon(mic.fill)"}},
                      TransitionRow{"RecordingStartIgnored",
                                    kAuthorized,
                                    {Event::StartLong},
                                    Event::StartShort,
                                    AppState::recording(RecordingMode::Long),
                                    {}},
                      TransitionRow{"TranscribingStartIgnored",
                                    kAuthorized,
                                    {Event::StartLong, Event::Stop},
                                    Event::StartLong,
                                    AppState::transcribing(),
                                    {}},
                      TransitionRow{"IdleStopIgnored", kAuthorized, {}, Event::Stop, AppState::idle(), {}},
                      TransitionRow{"TranscribingStopIgnored",
                                    kAuthorized,
                                    {Event::StartLong, Event::Stop},
                                    Event::Stop,
                                    AppState::transcribing(),
                                    {}}),
    [](const ::testing::TestParamInfo<TransitionRow>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A whole session

TEST_F(Session, HelloIsStoredDeliveredAndLogged) {
    launchSignedIn();

    // The first two chunks come before the token and wait in the start-up buffer; the third comes
    // after it and goes out by itself.
    startGesture(RecordingMode::Long);
    chunk(3200);
    chunk(3200);
    tokenArrives("tok-1");
    chunk(3200);
    // An interim that the final "hello" replaces. It appears neither in the log nor in the
    // history.
    result("hel", false);
    result("hello");
    stopGesture();
    // Cleared right before the close, and copied right after it without moving the clock, so the
    // list holds exactly what the close does by itself.
    journal->clear();
    close();
    const auto atTheClose = journal->calls();
    clock->advance(0.1);  // the paste follows the reactivation

    // 6400 is the two buffered chunks of 3200 bytes sent as one block; 3200 is the chunk that came
    // after the connection was opened.
    EXPECT_EQ(ws->sentSizes(), (std::vector<std::size_t>{6400, 3200}));
    EXPECT_TRUE(ws->called("connect(token=tok-1,language=de)"));
    EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"hello", 0}));
    // The stored text starts with a space that separates it from what stands before the cursor,
    // while the history keeps the text without it.
    EXPECT_EQ(clipboard->stored, " hello");
    // The order counts: the panel is hidden and the transcript stored before the saved application
    // is brought back, and no paste is among these calls because it waits for the pause.
    EXPECT_THAT(atTheClose,
                ElementsAre("assembler.reset", "ws.disconnect", "waterfall.stopAnimation", "panel.hide",
                            "menu.icon(mic.fill)", "clipboard.storeTranscript( hello)", "tracker.reactivateSavedApp"));
    // By default the log gives the number of characters and not the words. "hello" makes 5, so the
    // leading space is not counted.
    EXPECT_THAT(log.lines(), ElementsAre("Recording started (long mode)", "Token acquired, connecting WebSocket...",
                                         "WebSocket connecting, flushing 6400 buffered bytes", "Final: 5 characters",
                                         "Recording stopped, transcribing...", "Transcript pasted: 5 characters"));
    EXPECT_EQ(phase(), Phase::Idle);
}

TEST_F(Session, PasteFollowsTheReactivationAfterEightyMilliseconds) {
    launchSignedIn();
    startGesture();
    tokenArrives();
    result("hello");
    stopGesture();
    close();

    // 0.079 and then 0.081 seconds after the close enclose the 0.08 second pause from both sides.
    clock->advance(0.079);
    EXPECT_THAT(clipboard->pasted, IsEmpty());
    clock->advance(0.002);
    EXPECT_THAT(clipboard->pasted, ElementsAre(" hello"));
}

TEST_F(Session, HistoryIsSavedAndListedOnceTheDeliveryIsQueued) {
    // The save (keyring, encryption, disk) takes its time: only the pause may stand between
    // the close and the text.
    launchSignedIn();
    startGesture();
    tokenArrives();
    result("hello");
    stopGesture();
    close();
    // The close alone does not save. The history entry is written in the step that also queues the
    // delivery.
    EXPECT_THAT(history->entries, IsEmpty());
    journal->clear();

    clock->advance(0.081);

    // The save comes after the paste call and the menu is rebuilt after the save, so the new entry
    // can be listed. No remembered window is set in this test, and the delivery goes through
    // pasteText and not through the window-bound pasteTextOnlyInto.
    EXPECT_THAT(journal->calls(), ElementsAre("clipboard.pasteStoredTranscript", "clipboard.pasteText( hello)",
                                              "history.addTranscript(hello)", "menu.rebuildMenu"));
}

TEST_F(Session, OverlayShowsTheAssembledTextAsResultsArrive) {
    launchSignedIn();
    startGesture();
    tokenArrives();

    result("good", true);
    result("morn", false);
    stopGesture();
    result("morning", true);  // results after the stop still count

    // The empty text comes from the start of the recording. "morn" is joined to the final text
    // with a space and is then replaced by "morning", not added to it. The stop itself adds no
    // overlay text.
    EXPECT_THAT(overlay->shown, ElementsAre("", "good", "good morn", "good morning"));
}

TEST_F(Session, StopBeforeTheTokenDiscardsTheBufferAndTheLateTokenOpensNothing) {
    launchSignedIn();
    startGesture();
    chunk(3200);
    chunk(3200);

    stopGesture();
    close();  // finalize() without a connection closes at once
    log.clear();
    journal->clear();
    // Answers the request of a recording that is already over. The phase is idle by now, so the
    // token must not open a connection.
    tokenArrives();

    // The 6400 buffered bytes are thrown away: nobody is waiting for their transcript any more.
    EXPECT_THAT(ws->sent(), IsEmpty());
    EXPECT_THAT(journal->calls(), IsEmpty());
    // The first line is written for a successful token before the phase is looked at. The second
    // is the one that shows the connection was given up.
    EXPECT_THAT(log.lines(), ElementsAre("Token acquired, connecting WebSocket...",
                                         "Token arrived after the recording ended — not connecting"));
    EXPECT_THAT(history->entries, IsEmpty());
    EXPECT_EQ(phase(), Phase::Idle);
}

TEST_F(Session, StopBeforeTheTokenEndsWithNoSpeechDetected) {
    launchSignedIn();
    startGesture();
    chunk(3200);
    stopGesture();

    close();

    EXPECT_TRUE(log.contains("(no speech detected)"));
    // Nothing may be stored, or paste-again would type an empty transcript.
    EXPECT_FALSE(clipboard->stored.has_value());
}

TEST_F(Session, StartUpBufferAppendsWhileAtOrBelow63999Bytes) {
    struct Case {
        std::vector<std::size_t> chunks;
        std::size_t flushed;
    };
    // The limit is compared with what is already in the buffer, not with the sum, and a chunk is
    // taken whole or not at all. With 63 999 bytes buffered a chunk of 3200 still goes in and
    // makes 67 199, so the buffer can pass the limit by almost one chunk.
    const std::vector<Case> cases = {
        {{3200, 3200, 3200}, 9600},
        {{63'999, 3200, 3200}, 67'199},  // 63 999 accepts the next chunk in full; the one after is dropped
        {{64'000, 10}, 64'000},          // 64 000 accepts nothing more
    };
    launchSignedIn();
    for (const auto& c : cases) {
        startGesture();
        for (std::size_t n : c.chunks) chunk(n);
        tokenArrives();

        // The vector has a single element: however many chunks were buffered, the flush is one
        // send.
        EXPECT_EQ(ws->sentSizes(), std::vector<std::size_t>{c.flushed}) << "first chunk " << c.chunks.front();

        stopGesture();
        close();
        // The cases share one application and one connection fake, so the sent blocks are removed
        // before the next case. The start-up buffer has to be empty by itself.
        ws->clearSent();
    }
}

TEST_F(Session, EmptySessionLeavesHistoryAndStoredTranscriptAsTheyWere) {
    launchSignedIn();
    session("hello");
    // Lets the first transcript be pasted and saved. A paste-again during its delivery would be
    // ignored and would spoil the check below.
    clock->advance(1);
    clipboard->pasted.clear();
    log.clear();

    session("");
    // What it pastes is still the text of the first session, which shows that the empty one did
    // not overwrite the stored transcript.
    app->hotkeyManagerDidRequestPaste();

    EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"hello", 0}));
    EXPECT_THAT(clipboard->pasted, ElementsAre(" hello"));
    EXPECT_TRUE(log.contains("(no speech detected)"));
}

// A transcript that reached no window is never reported as pasted: the user is told how to
// get it, and it stays stored for paste-again.
TEST_F(Session, DeliveryThatReachedNoWindowTellsTheUserAndKeepsTheTranscript) {
    launchSignedIn();
    // Set before the session, because the end delivery picks up its outcome when the clock is
    // moved.
    clipboard->result = DeliveryResult::notDelivered("no window has the keyboard focus");
    log.clear();

    session("hello");
    clock->advance(0.1);

    EXPECT_FALSE(log.contains("Transcript pasted: 5 characters"));
    EXPECT_TRUE(log.contains("Transcript not delivered: no window has the keyboard focus"));
    // The close hides the panel, so being visible here means that the warning brought it back.
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F Couldn't type into this window — press Ctrl+Alt+V to paste it");
    EXPECT_EQ(clipboard->stored, " hello");
}

// The end delivery is bound to the window remembered at the start: when another one has the
// focus (the preferences, opened meanwhile), nothing is reported as pasted, the user is told
// the text waits for paste-again, and while the delivery is out the program counts as busy.
TEST_F(Session, TheEndDeliveryGoesOnlyIntoTheWindowRememberedAtTheStart) {
    const struct {
        const char* name;
        DeliveryResult outcome;
        bool pasted;
        std::string shown;
    } cases[] = {
        {"delivered", DeliveryResult::delivered(), true, ""},
        {"another window has the focus",
         DeliveryResult::notFocused("Parlovo Preferences (parlovo) has the focus, not xterm (XTerm)"), false,
         "\u26A0\uFE0F Not typed: the focus moved — press Ctrl+Alt+V to paste it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launchSignedIn();
        // Remembering a window makes the end delivery use the window-bound call that is checked
        // below.
        tracker->saved = AppIdentity{"XTerm", "xterm", 42};
        clipboard->result = c.outcome;

        session("hello");
        // Read between the close and the paste. The program has to count as busy during the pause
        // already, not only while the text is being typed.
        const bool busyBeforeDelivery = app->isDelivering();
        clock->advance(0.1);

        EXPECT_TRUE(busyBeforeDelivery);
        EXPECT_FALSE(app->isDelivering());
        EXPECT_TRUE(journal->contains("clipboard.pasteTextOnlyInto( hello, XTerm)"));
        EXPECT_EQ(log.contains("Transcript pasted: 5 characters"), c.pasted);
        if (!c.pasted) {
            // The reason given by the delivery goes to the log word for word, while the overlay
            // shows a fixed sentence of its own.
            EXPECT_TRUE(log.contains("Transcript not delivered: " + c.outcome.reason));
            EXPECT_EQ(overlay->lastShown(), c.shown);
        }
        EXPECT_EQ(clipboard->stored, " hello");
        // Destroys the delegate before the next case launches a new one on the same fakes.
        app.reset();
    }
}

// Paste-again while the end delivery is still on its way would type the text twice.
TEST_F(Session, PasteAgainWaitsForTheEndDeliveryToBeDone) {
    launchSignedIn();
    session("hello");

    // Comes within the pause after the close and is refused. The same request 0.1 seconds later,
    // after the end delivery, goes through.
    app->hotkeyManagerDidRequestPaste();
    clock->advance(0.1);
    app->hotkeyManagerDidRequestPaste();
    clock->runUntilIdle();

    // The two entries are the end delivery and the second request. A third would mean that the
    // first request had been carried out or kept for later.
    EXPECT_THAT(clipboard->pasted, ElementsAre(" hello", " hello"));
    EXPECT_TRUE(log.contains("Ctrl+Alt+V ignored — the transcript is still being delivered"));
}

TEST_F(Session, PasteAgainThatReachedNoWindowSaysSo) {
    launchSignedIn();
    session("hello");
    clock->advance(0.1);
    // Changed after the session's own delivery has succeeded, so the failure belongs to the
    // paste-again alone.
    clipboard->result = DeliveryResult::notDelivered("typing failed: refused");
    log.clear();

    app->hotkeyManagerDidRequestPaste();
    clock->runUntilIdle();

    EXPECT_THAT(log.lines(), ElementsAre("Ctrl+Alt+V: pasting stored transcript",
                                         "Stored transcript not delivered: typing failed: refused"));
    // This differs from the warning after a failed end delivery: it does not tell the user to
    // press the keys that have just failed.
    EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F Couldn't paste into this window");
}

// A recording started meanwhile keeps its overlay; the log still names the failure.
TEST_F(Session, UndeliveredReportDoesNotTakeOverTheOverlayOfANewRecording) {
    launchSignedIn();
    session("hello");
    clock->advance(0.1);
    clipboard->result = DeliveryResult::notDelivered("no window has the keyboard focus");
    startGesture();
    // Drops the texts of the start gesture, so whatever is in the list later was put there by the
    // failed paste.
    overlay->shown.clear();

    app->hotkeyManagerDidRequestPaste();
    clock->runUntilIdle();

    EXPECT_TRUE(log.contains("Stored transcript not delivered: no window has the keyboard focus"));
    EXPECT_THAT(overlay->shown, IsEmpty());
}

TEST_F(Session, PasteAgainWithNothingStoredLogsAndDeliversNothing) {
    launchSignedIn();

    app->hotkeyManagerDidRequestPaste();

    EXPECT_THAT(clipboard->pasted, IsEmpty());
    // The line is logged before it is known whether there is anything to paste, so it appears here
    // although nothing is delivered.
    EXPECT_THAT(log.lines(), ElementsAre("Ctrl+Alt+V: pasting stored transcript"));
}

// Only with the hidden setting on (a support case) does dictated text reach the log.
TEST_F(Session, WithLogTranscriptsOnTheTextLineIsCutAtEightyUserPerceivedCharacters) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    const std::string eAcute = "e\xCC\x81";                                          // one character
    struct Case {
        std::string text;
        std::string logged;
    };
    // 100 letters are cut to 80 plus dots, while exactly 80 stay as they are. 79 letters, the
    // family and a "b" make 81 characters, so the cut falls behind the family and does not split
    // it. 79 letters and the accented e make 80 characters but 81 code points; a count of code
    // points would wrongly cut there.
    const std::vector<Case> cases = {
        {std::string(100, 'a'), std::string(80, 'a') + "..."},
        {std::string(80, 'a'), std::string(80, 'a')},
        {std::string(79, 'a') + family + "b", std::string(79, 'a') + family + "..."},
        {std::string(79, 'a') + eAcute, std::string(79, 'a') + eAcute},
    };
    // Stored before the launch, so the setting is already there when the application starts.
    defaults->setBool("logTranscripts", true);
    launchSignedIn();
    for (const auto& c : cases) {
        log.clear();

        session(c.text);
        clock->advance(0.1);

        EXPECT_TRUE(log.contains("Transcript pasted: " + c.logged)) << c.text;
        // The line for the final result carries the text at full length; the cut applies to the
        // line about the paste.
        EXPECT_TRUE(log.contains("Final: " + c.text)) << c.text;
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(Session, TokenFailureShowsTheErrorStopsAndReturnsToIdle) {
    launchSignedIn();
    startGesture();
    chunk(3200);
    journal->clear();

    tokenFails("The Internet connection appears to be offline.");

    EXPECT_EQ(phase(), Phase::Idle);
    // The user sees a short sentence about the connection. The provider's own wording goes to the
    // log, as checked below.
    EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F Can't connect — check your internet");
    // The order is fixed: the error is shown first, then the hotkey manager hears that the
    // recording has ended. Without recordingDidEnd the manager would still believe in a running
    // recording, and the next gesture would not start a new one.
    EXPECT_THAT(journal->calls(),
                ElementsAre("overlay.updateTranscript(\u26A0\uFE0F Can't connect — check your internet)",
                            "waterfall.stopAnimation", "hotkeys.recordingDidEnd", "menu.icon(mic.fill)", "sound.stop",
                            "capture.stopCapture"));  // on the worker, after the main-thread steps
    EXPECT_TRUE(log.contains("Auth error: The Internet connection appears to be offline."));
    EXPECT_FALSE(capture->isCapturing());
}

TEST_F(Session, OverlayErrorHidesThePanelAfterOnePointEightSeconds) {
    launchSignedIn();
    startGesture();
    tokenFails();

    // 1.79 and then 1.81 seconds enclose the 1.8 seconds for which an error stays on screen.
    clock->advance(1.79);
    EXPECT_TRUE(panel->visible);
    clock->advance(0.02);
    EXPECT_FALSE(panel->visible);
}

TEST_F(Session, PendingErrorHideDoesNotHideTheNextSessionsOverlay) {
    launchSignedIn();
    startGesture();
    tokenFails();
    clock->advance(1.0);

    startGesture();
    // The failure is now 2.0 seconds old, past its 1.8 seconds, but the new recording is only 1.0
    // second old. A hide still pending from the failure would have closed the new overlay by now.
    clock->advance(1.0);

    EXPECT_TRUE(panel->visible);
}

TEST_F(Session, StaleTokenFailureDoesNotEndALaterSession) {
    launchSignedIn();
    startGesture();
    stopGesture();
    close();  // the first session ends; its token request is still pending
    startGesture(RecordingMode::Short);

    // Two requests are open here, and the older one is answered first. The delegate has to
    // recognise that the answer does not belong to the running recording.
    tokenFails();  // answers the first session's request

    // The mode is compared too: it is the second, short recording that must still be running.
    EXPECT_EQ(app->appState().state(), AppState::recording(RecordingMode::Short));
    EXPECT_TRUE(capture->isCapturing());
}

TEST_F(Session, CloseFromAnEarlierConnectionDoesNotEndASessionWaitingForItsToken) {
    launchSignedIn();
    startGesture();
    chunk(3200);

    // No connection has been opened for this recording yet, so this close can only belong to an
    // earlier one.
    close();

    EXPECT_EQ(phase(), Phase::Recording);
    EXPECT_TRUE(log.contains("WebSocket closed with no session waiting for it — ignored"));
    tokenArrives();
    // The chunk recorded before the stray close is still buffered and goes out once the token
    // arrives, so the ignored close cost no audio.
    EXPECT_EQ(ws->sentSizes(), std::vector<std::size_t>{3200});
}

// The refused token is named when the refreshed one is asked for; a refused refresh ends
// the recording (its close delivers what was said) and signs out.
TEST_F(Session, AuthErrorRefreshesTheTokenInPlaceAndSignsOutOnlyWhenTheSessionIsRefused) {
    enum class Refresh { Succeeds, NetworkFails, Refused };
    struct Case {
        Refresh refresh;
        std::string token;
        bool signedOut;
        Phase phase;
    };
    // The refresh can bring a new token, fail on the network, or be refused. Only the refusal
    // changes the phase: it acts like a stop, so the session is transcribing and waits for its
    // close.
    for (const Case& c : {Case{Refresh::Succeeds, "tok-2", false, Phase::Recording},
                          Case{Refresh::NetworkFails, "tok-1", false, Phase::Recording},
                          Case{Refresh::Refused, "tok-1", true, Phase::Transcribing}}) {
        SCOPED_TRACE(static_cast<int>(c.refresh));
        // A new provider for each round, so the list of refused tokens starts empty and no answer
        // is left over from the round before.
        tokens = std::make_shared<FakeTokenProvider>();
        launchSignedIn();
        startGesture();
        tokenArrives("tok-1");
        journal->clear();

        ws->emitAuthError();
        // The handling of the error is queued. It has to run before the answers below, or there
        // would be no refresh request to answer.
        clock->runUntilIdle();
        switch (c.refresh) {
            case Refresh::Succeeds:
                tokenArrives("tok-2");
                break;
            case Refresh::NetworkFails:
                tokenFails("The request timed out.");
                break;
            case Refresh::Refused:
                tokens->refuse("Invalid Refresh Token: Already Used");
                clock->runUntilIdle();
                break;
        }

        // After a network failure the connection keeps the old token, and the recording goes on
        // with it.
        EXPECT_EQ(ws->authToken, c.token);
        EXPECT_EQ(tokens->refusedTokens(), std::vector<std::string>{"tok-1"});
        EXPECT_EQ(signIn->called("signOut"), c.signedOut);
        // The new token is handed to the open connection; connecting again would cut the running
        // dictation in two.
        EXPECT_FALSE(journal->contains("ws.connect(token=tok-2,language=de)"));
        EXPECT_TRUE(log.contains("Auth error — token may be expired"));
        EXPECT_EQ(phase(), c.phase);  // the session ends through its close
        EXPECT_EQ(ws->called("finalize"), c.refresh == Refresh::Refused);
        if (c.refresh == Refresh::Refused) {
            // Comes after the refusal has already finalized the session and still counts, as
            // results after an ordinary stop do.
            result("said before");
            ws->emitLostClose();
            clock->advance(0.1);  // saved once the delivery is queued
            EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"said before", 0}));
            // The connection is reported as lost here as well, but the expired session is the
            // message that stays on screen, since signing in again is what helps.
            EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F Session expired — sign in again");
            EXPECT_TRUE(hotkeys->called("recordingDidEnd"));
        }
    }
}

// Only a refused session signs out; a busy or failing auth service is not called a lost
// internet connection.
TEST_F(Session, RefusedSessionAtTheStartSignsOutAndSaysSoWhileANetworkErrorKeepsTheSession) {
    // The three kinds of failure reach the delegate by different calls of the token provider, and
    // each has its own sentence in the overlay.
    enum class Failure { Network, Service, Refused };
    const struct {
        Failure failure;
        std::string shown;
    } cases[] = {
        {Failure::Network, "Can't connect — check your internet"},
        {Failure::Service, "Service unavailable — try again in a moment"},
        {Failure::Refused, "Session expired — sign in again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Replaced before the launch, so each case's delegate works with a provider that has no
        // earlier failure set.
        tokens = std::make_shared<FakeTokenProvider>();
        launchSignedIn();
        startGesture();

        if (c.failure == Failure::Refused)
            tokens->refuse("Invalid Refresh Token: Refresh Token Not Found");
        else if (c.failure == Failure::Service)
            tokens->failFromService("Service Unavailable");
        else
            tokens->fail("Could not connect to the server.");
        // The provider's answer is delivered through the queue, so the phase changes only once
        // this has run.
        clock->runUntilIdle();

        EXPECT_EQ(phase(), Phase::Idle);
        EXPECT_EQ(signIn->called("signOut"), c.failure == Failure::Refused);
        EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F " + c.shown);
    }
}

TEST_F(Session, ConnectionEndingDuringAShortGestureDeliversAtOnceAndIgnoresTheRelease) {
    launchSignedIn();
    startGesture(RecordingMode::Short);
    tokenArrives();
    result("hi there");

    // The connection ends while the key is still held. The session is over from here on, and the
    // later release finds an idle application.
    close();
    // Cleared after the close and before the release, so the list below would show a stop sound or
    // a finalize that the release had wrongly caused.
    journal->clear();
    stopGesture();
    clock->advance(0.1);

    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_FALSE(capture->isCapturing());
    EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"hi there", 0}));
    EXPECT_THAT(journal->calls(), ElementsAre("clipboard.pasteStoredTranscript", "clipboard.pasteText( hi there)",
                                              "history.addTranscript(hi there)", "menu.rebuildMenu"));
}

TEST_F(Session, AShortHoldIsShownAfterItsGraceAndACancelledOneLeavesNoTrace) {
    enum class End { None, Stop, Cancel };
    struct Case {
        const char* name;
        bool connected;  // the token came (and a result) before the end
        double heldFor;  // seconds from the start to the end
        End end;
        std::vector<std::string> made;     // calls that happened
        std::vector<std::string> notMade;  // calls that did not
    };
    // The held times place the grace between 0.1 and 0.16 seconds. The capture starts at once so
    // that no speech is lost, while sound, panel and icon wait for the grace to pass. A release
    // inside the grace is a real, very short dictation: it shows the signs of a start after all
    // and then stops. A cancel inside it shows none of them.
    const Case cases[] = {
        {"a combination inside the grace",
         false,
         0.1,
         End::Cancel,
         {"capture.startCapture(device=0)", "capture.stopCapture", "panel.hide"},
         {"sound.start", "sound.stop", "panel.showOnMouseScreen", "menu.icon(mic.badge.plus)",
          "ws.connect(token=tok-1,language=de)"}},
        {"a combination after the grace, while connected",
         true,
         0.5,
         End::Cancel,
         {"sound.start", "panel.showOnMouseScreen", "capture.stopCapture", "ws.disconnect", "panel.hide"},
         {"sound.stop", "ws.finalize"}},
        {"held alone past the grace",
         false,
         0.16,
         End::None,
         {"sound.start", "panel.showOnMouseScreen", "waterfall.startAnimation", "menu.icon(mic.badge.plus)"},
         {}},
        {"released inside the grace",
         false,
         0.05,
         End::Stop,
         {"sound.start", "panel.showOnMouseScreen", "sound.stop"},
         {}},
    };
    for (const auto& c : cases) {
        launchSignedIn();
        startGesture(RecordingMode::Short);
        if (c.connected) {
            tokenArrives();
            result("hello");
        }
        clock->advance(c.heldFor);
        if (c.end == End::Stop) stopGesture();
        if (c.end == End::Cancel) hotkeys->delegate()->hotkeyManagerDidCancelRecording();
        // In the cancelled cases the recording is already over, so this close and the token after
        // it must neither deliver anything nor open a connection.
        close();  // the connection's close, or a stray one
        tokenArrives();
        // Gives pending timers, such as the end of the grace or a paste, the time to fire before
        // the calls are examined.
        clock->advance(1);

        for (const auto& call : c.made) EXPECT_TRUE(journal->contains(call)) << c.name << ": " << call;
        for (const auto& call : c.notMade) EXPECT_FALSE(journal->contains(call)) << c.name << ": " << call;
        if (c.end == End::Cancel) {
            EXPECT_EQ(phase(), Phase::Idle) << c.name;
            // In the connected case "hello" had already been recognised. A cancelled hold drops
            // it: nothing is saved, and nothing is stored for paste-again.
            EXPECT_THAT(history->entries, IsEmpty()) << c.name;
            EXPECT_FALSE(clipboard->stored.has_value()) << c.name;
            EXPECT_TRUE(log.contains("Recording cancelled — modifier used in a key combination")) << c.name;
        }
        app.reset();
    }
}

TEST_F(Session, ConnectionLostWithNothingRecognisedTellsTheUser) {
    launchSignedIn();
    startGesture(RecordingMode::Short);
    tokenArrives();
    log.clear();

    // A close while the recording is still running, with no result so far, counts as a lost
    // connection even though the connection did not report that it gave up.
    close();

    EXPECT_TRUE(app->webSocketErrored());
    EXPECT_THAT(log.lines(), ElementsAre("(connection failed during recording)"));
    EXPECT_TRUE(panel->visible);
    EXPECT_EQ(overlay->lastShown(), "\u26A0\uFE0F Connection lost — nothing transcribed");
    EXPECT_THAT(history->entries, IsEmpty());
    // The warning is shown for the same 1.8 seconds as other overlay errors.
    clock->advance(1.8);
    EXPECT_FALSE(panel->visible);
}

// A session the connection ended badly delivers what was assembled and says the text may be
// incomplete; the hotkey manager and the session are idle together, so the next gesture
// starts a recording.
TEST_F(Session, ASessionThatEndsBadlyDeliversWhatWasSaidAndSaysSo) {
    struct Case {
        const char* name;
        bool stoppedFirst;  // the user stopped before the connection gave up
        bool lost;          // the connection reports that it gave up
        std::vector<std::pair<std::string, bool>> results;
        std::string delivered;  // empty: nothing
        std::string shown;      // the overlay's last text
        bool hotkeyReset;
    };
    const std::string warn = "\u26A0\uFE0F ";
    // hotkeyReset is true exactly where the user had not stopped: there the hotkey manager still
    // believes in a recording and has to be told. In the first case the open interim "and the" is
    // delivered behind the final text. In "withdrawn interim" an empty final takes "Yeah." back,
    // so there is nothing to deliver although a result had come.
    const Case cases[] = {
        {"gave up while recording",
         false,
         true,
         {{"Hello.", true}, {"and the", false}},
         "Hello. and the",
         warn + "Connection lost — the transcript may be incomplete",
         true},
        {"gave up after the stop",
         true,
         true,
         {{"Hello.", true}},
         "Hello.",
         warn + "Connection lost — the transcript may be incomplete",
         false},
        {"gave up with nothing said", false, true, {}, "", warn + "Connection lost — nothing transcribed", true},
        {"withdrawn interim", true, false, {{"Yeah.", false}, {"", true}}, "", "", false},
        {"normal end", true, false, {{"Fine.", true}}, "Fine.", "Fine.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, put in place before the launch, because the check below
        // expects exactly one entry.
        history = std::make_shared<FakeTranscriptRecorder>();
        launchSignedIn();
        startGesture();
        tokenArrives();
        for (const auto& [text, isFinal] : c.results) result(text, isFinal);
        if (c.stoppedFirst) stopGesture();
        journal->clear();

        if (c.lost)
            ws->emitLostClose();
        else
            ws->emitClose();
        // Enough for the paste and the save, but well below the 1.8 seconds after which the
        // warning would be hidden.
        clock->advance(0.1);

        EXPECT_EQ(phase(), Phase::Idle);
        if (c.delivered.empty()) {
            EXPECT_THAT(history->entries, IsEmpty());
            EXPECT_FALSE(journal->contains("clipboard.pasteText( " + c.delivered + ")"));
        } else {
            EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{c.delivered, 0}));
            EXPECT_TRUE(journal->contains("clipboard.pasteText( " + c.delivered + ")"));
        }
        // An empty text here means that the overlay is not checked, not that it has to be empty.
        if (!c.shown.empty()) {
            EXPECT_EQ(overlay->lastShown(), c.shown);
        }
        EXPECT_EQ(journal->contains("hotkeys.recordingDidEnd"), c.hotkeyReset);
        EXPECT_EQ(panel->visible, c.lost);  // the warning stays on screen for a moment
        if (c.lost) {
            // Which of the two lines is written depends on whether any text had been assembled
            // when the connection was lost.
            EXPECT_TRUE(log.contains("(Connection lost — the transcript may be incomplete)") ||
                        log.contains("(connection failed during recording)"));
        }
        app.reset();
    }
}

TEST_F(Session, NextStartClearsTheConnectionError) {
    launchSignedIn();
    startGesture();
    tokenArrives();
    // Closing with no result during the recording sets the error, which the next start has to
    // clear.
    close();

    startGesture();

    EXPECT_FALSE(app->webSocketErrored());
}

// ---------------------------------------------------------------------------------------------
// Microphone permission

TEST_F(Session, MicrophoneAlertOffersTheSettingsAndOpensThemOnRequest) {
    struct Case {
        std::optional<std::size_t> answer;
        std::vector<std::string> opened;
    };
    const std::string settings = "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";
    // The answer is the index of the chosen button: 0 opens the settings, 1 cancels. No value
    // stands for an alert that ended without a choice, which must open nothing either.
    for (const Case& c : {Case{0, {settings}}, Case{1, {}}, Case{std::nullopt, {}}}) {
        launchSignedIn();
        workspace->microphone = PermissionStatus::Denied;
        workspace->opened.clear();
        alerts->shown.clear();
        alerts->answer = c.answer;

        startGesture();

        // Stops the test if no alert was shown, because front() below needs one.
        ASSERT_EQ(alerts->shown.size(), 1u);
        const Alert& a = alerts->shown.front();
        EXPECT_EQ(a.style, AlertStyle::Warning);
        EXPECT_EQ(a.message, "Microphone Access Needed");
        EXPECT_EQ(a.informativeText,
                  "Parlovo can't hear you — microphone access is turned off.\n\n"
                  "Enable it in System Settings → Privacy & Security → Microphone, then try again.");
        // The order matters: the answer is an index into this list, so swapped buttons would make
        // Cancel open the settings.
        EXPECT_EQ(a.buttons, (std::vector<std::string>{"Open System Settings", "Cancel"}));
        EXPECT_EQ(workspace->opened, c.opened);
        // The refusal comes before the capture is started, whatever the user answers.
        EXPECT_FALSE(capture->isCapturing());
    }
}

// On Linux the button opens the desktop's sound settings; with nothing to open, the alert
// offers no button that would do nothing.
TEST_F(Session, MicrophoneAlertOpensTheSoundSettingsOrOffersOnlyOK) {
    struct Case {
        const char* name;
        bool settingsInstalled;
        std::vector<std::string> buttons;
        int opened;
    };
    for (const Case& c : {Case{"settings installed", true, {"Open System Settings", "Cancel"}, 1},
                          Case{"none installed", false, {"OK"}, 0}}) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        // Has to be set before launchSignedIn, as the delegate receives its dependencies there.
        // With the settings URL empty, the button depends on whether openSoundSettings is set.
        customize = [&](AppDelegateDependencies& d) {
            d.microphoneSettingsURL.clear();
            if (c.settingsInstalled)
                d.openSoundSettings = [&opened] {
                    ++opened;
                    return true;
                };
        };
        launchSignedIn();
        workspace->microphone = PermissionStatus::Denied;
        alerts->shown.clear();
        // Index 0 in both cases. With the single OK button it stands for OK and must open nothing.
        alerts->answer = 0;

        startGesture();

        ASSERT_EQ(alerts->shown.size(), 1u);
        EXPECT_EQ(alerts->shown.front().buttons, c.buttons);
        EXPECT_EQ(opened, c.opened);
        EXPECT_TRUE(workspace->opened.empty());
    }
}

// A quit right after a start gesture: the start is still queued on the worker pool. The stop
// runs behind it, so the microphone ends up off, and the quit hears of it only then.
TEST_F(Session, QuitStopsTheCaptureBehindAQueuedStartThenReports) {
    launchSignedIn();
    // Goes straight to the delegate and runs no queued work afterwards, so the start is still
    // waiting when the quit comes.
    hotkeys->delegate()->hotkeyManagerDidStartRecording(RecordingMode::Long);  // the start is queued
    bool reported = false;
    // Starts with the value that would fail, so the check passes only if the callback really ran
    // and saw the microphone off.
    bool capturingWhenReported = true;

    // The stop is queued behind the start. If it overtook the start, the capture would begin after
    // the quit had been told that the microphone was off.
    app->stopCaptureForQuit([&] {
        reported = true;
        capturingWhenReported = capture->isCapturing();
    });
    clock->runUntilIdle();

    EXPECT_TRUE(reported);
    EXPECT_FALSE(capturingWhenReported);
    EXPECT_FALSE(capture->isCapturing());
}

TEST_F(Session, AQuitInThePauseBeforeThePasteStillSavesTheTranscriptOnce) {
    launchSignedIn();
    startGesture();
    tokenArrives();
    result("hello");
    stopGesture();
    close();

    // The save normally waits for the paste. A quit may leave no time for that, so the transcript
    // is saved here at once.
    app->stopCaptureForQuit([] {});
    EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"hello", 0}));

    // The paste still comes due. It must see that the transcript has been saved, or the history
    // would hold it twice.
    clock->advance(0.081);
    EXPECT_THAT(history->entries, ElementsAre(FakeTranscriptRecorder::Entry{"hello", 0}));
}

TEST_F(Session, FirstGestureAsksForTheMicrophoneAndTheNextOneRecords) {
    launchSignedIn();
    workspace->microphone = PermissionStatus::NotDetermined;

    startGesture();
    ASSERT_EQ(workspace->permissionRequests.size(), 1u);
    // Answers the prompt with yes. The answer is only logged: the gesture that caused the prompt
    // starts no recording, not even when access is granted.
    workspace->permissionRequests.front()(true);
    workspace->microphone = PermissionStatus::Authorized;
    EXPECT_EQ(phase(), Phase::Idle);
    EXPECT_TRUE(log.contains("Mic permission prompt result: true"));

    startGesture();
    EXPECT_EQ(phase(), Phase::Recording);
}

// ---------------------------------------------------------------------------------------------
// Preferences read at the start

TEST_F(Session, MicrophoneChoiceComesFromTheStoredDeviceId) {
    struct Case {
        std::optional<std::int64_t> stored;
        std::string expected;
    };
    // 4 294 967 295 is the largest value that fits 32 unsigned bits and is passed on unchanged.
    // One more, or a negative number, does not fit and falls back to device 0, as does a missing
    // setting. A plain conversion would turn -1 into 4 294 967 295, a device nobody chose.
    const std::vector<Case> cases = {
        {std::nullopt, "startCapture(device=0)"},
        {7, "startCapture(device=7)"},
        {4'294'967'295, "startCapture(device=4294967295)"},
        {4'294'967'296, "startCapture(device=0)"},
        {-1, "startCapture(device=0)"},
    };
    launchSignedIn();
    for (const auto& c : cases) {
        // Changed while the application runs, so the test also shows that the choice is read at
        // each start and not once at the launch.
        if (c.stored)
            defaults->setInt("audio.inputDeviceID", *c.stored);
        else
            defaults->remove("audio.inputDeviceID");
        // Without this, the call of an earlier case could satisfy the check, since several cases
        // expect device 0.
        capture->clearCalls();

        startGesture();

        EXPECT_TRUE(capture->called(c.expected)) << c.expected;
        stopGesture();
        close();
    }
}

TEST_F(Session, OverlayFollowsTheMouseEveryHalfSecondOnlyWhenAskedTo) {
    struct Case {
        std::optional<bool> followMouse;
        std::size_t followsInOneSecond;
    };
    for (const Case& c : {Case{true, 2}, Case{false, 0}, Case{std::nullopt, 0}}) {
        launchSignedIn();
        if (c.followMouse)
            defaults->setBool("overlay.followMouse", *c.followMouse);
        else
            defaults->remove("overlay.followMouse");
        startGesture();
        // Cleared after the start, so that only the ticks of the timer are counted.
        panel->clearCalls();

        clock->advance(0.49);
        const bool followedEarly = panel->called("followMouse");
        // 0.49 and 0.52 make 1.01 seconds, which takes in the ticks at 0.5 and 1.0 and gives the
        // expected two.
        clock->advance(0.52);
        stopGesture();
        clock->advance(2.0);  // no ticks after the stop

        const auto calls = panel->calls();
        EXPECT_FALSE(followedEarly);
        EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "followMouse")),
                  c.followsInOneSecond);
    }
}

// ---------------------------------------------------------------------------------------------
// Threads

TEST_F(Session, AudioKeepsCaptureOrderAcrossTheFlush) {
    launchSignedIn();
    startGesture();
    // Each chunk carries its 32-bit sequence number. The capture thread keeps going while
    // this thread flushes the buffer; 1000 chunks of 4 bytes stay far below the buffer's
    // limit, so nothing is dropped and every chunk must arrive once, in order.
    constexpr std::uint32_t kChunks = 1000;
    // Atomic, because the capture thread writes it while this thread waits on it.
    std::atomic<std::uint32_t> emitted{0};
    std::thread captureThread([&] {
        for (std::uint32_t i = 0; i < kChunks; ++i) {
            PCMChunk c(4);
            // The lowest byte comes first: 258 becomes 2, 1, 0, 0. The reading loop below puts the
            // number together in the same order.
            for (int b = 0; b < 4; ++b) c[b] = static_cast<std::uint8_t>(i >> (8 * b));
            capture->emitChunk(c);
            emitted = i + 1;
            std::this_thread::sleep_for(std::chrono::microseconds(20));  // spreads the chunks around the flush
        }
    });
    while (emitted < 100) std::this_thread::yield();
    // By now at least 100 chunks are out, so the flush has something to send while the capture
    // thread may still be adding more. This is the moment when a chunk could overtake the buffered
    // ones.
    tokenArrives();
    // Joined before the queue is run, so the last chunks have been handed over when runUntilIdle
    // looks for work.
    captureThread.join();
    clock->runUntilIdle();

    // The flush packs many chunks into one block, so the blocks are cut into groups of four bytes
    // again before the numbers are compared.
    std::vector<std::uint32_t> received;
    for (const auto& buffer : ws->sent())
        for (std::size_t i = 0; i + 3 < buffer.size(); i += 4)
            received.push_back(buffer[i] | (buffer[i + 1] << 8) | (buffer[i + 2] << 16) |
                               (std::uint32_t(buffer[i + 3]) << 24));
    std::vector<std::uint32_t> expected(kChunks);
    for (std::uint32_t i = 0; i < kChunks; ++i) expected[i] = i;
    // One comparison covers a lost chunk, one sent twice and two in the wrong order.
    EXPECT_EQ(received, expected);
}

TEST_F(Session, WaveformOfEachChunkReachesTheWaterfall) {
    launchSignedIn();
    startGesture();

    chunk(3200);
    chunk(1600);

    // Stops the test if a row is missing, because the lines below index into the list.
    ASSERT_EQ(overlay->waterfallView.rows.size(), 2u);
    // The expected levels equal the chunk size divided by 100 000, 0.016 for 1600 bytes and 0.032
    // for 3200, so each row can be traced to its chunk.
    EXPECT_EQ(overlay->waterfallView.rows[0], WaveformRow(28, 0.016f));  // newest first
    EXPECT_EQ(overlay->waterfallView.rows[1], WaveformRow(28, 0.032f));
}

TEST_F(Session, WorkScheduledBeforeTheDelegateWentAwayDoesNothing) {
    launchSignedIn();
    startGesture();
    tokenArrives();
    result("hello");
    stopGesture();
    close();                                // the paste is now 0.08 s away
    capture->emitChunk(PCMChunk(3200, 1));  // a waveform post is pending too

    // Destroys the delegate while a timer and a queued post still refer to its work. Both come due
    // in the next line and have to notice that it is gone, as running them would touch a destroyed
    // object.
    app.reset();
    clock->advance(1);

    EXPECT_THAT(clipboard->pasted, IsEmpty());
    EXPECT_THAT(overlay->waterfallView.rows, IsEmpty());
}

}  // namespace
}  // namespace parlovo::test
