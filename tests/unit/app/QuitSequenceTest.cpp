/*
 * Drives QuitSequence against fakes that write to one shared journal, so a test can compare the
 * exact order of steps across its collaborators. The fixture keeps the completion callbacks of the
 * capture and the clipboard instead of calling them; a test gives the answers itself by calling
 * captureStopped and clipboardHandedOn, once the sequence has reached that step. The main queue is
 * a virtual clock, so the capture's deadline passes only when a test advances it. Both ways in are
 * covered: quit(), which waits for answers, and eventLoopDidEnd(), which doesn't.
 */
#include "app/QuitSequence.h"

#include <gtest/gtest.h>

#include "fakes/CallJournal.h"
#include "fakes/FakeDeepgramWebSocket.h"
#include "fakes/FakeHotkeyManager.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using Calls = std::vector<std::string>;

// The quit's collaborators, each step written to one journal; the capture and the clipboard
// answer only when the test says so.
struct QuitFixture : ::testing::Test {
    test::LogCapture log;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::shared_ptr<test::CallJournal> journal = std::make_shared<test::CallJournal>();
    std::shared_ptr<test::FakeHotkeyManager> hotkeys = std::make_shared<test::FakeHotkeyManager>(journal);
    std::shared_ptr<test::FakeDeepgramWebSocket> ws = std::make_shared<test::FakeDeepgramWebSocket>(journal);
    std::function<void()> captureStopped;
    std::function<void()> clipboardHandedOn;
    bool connectionsEnd = true;
    // Must stay below the clock, hotkeys and ws: members are built in declaration order, and
    // services() copies those pointers while this one is being built.
    QuitSequence quit{services()};

    QuitSequence::Services services() {
        QuitSequence::Services s;
        s.mainQueue = clock;
        s.hotkeyManager = hotkeys;
        s.deepgramWebSocket = ws;
        s.stopCapture = [this](std::function<void()> stopped) {
            journal->record("capture.stop");
            captureStopped = std::move(stopped);
        };
        s.stopCaptureNow = [this] { journal->record("capture.stopNow"); };
        s.waitForConnectionsToEnd = [this](std::chrono::milliseconds budget) {
            // The budget is part of the entry, so the expected "network.wait(2500ms)" pins the
            // length of the wait as well as its place.
            journal->record("network.wait(" + std::to_string(budget.count()) + "ms)");
            return connectionsEnd;
        };
        s.prepareClipboard = [this](std::function<void()> done) {
            journal->record("clipboard.prepareForQuit");
            clipboardHandedOn = std::move(done);
        };
        s.endEventLoop = [this] { journal->record("app.quit"); };
        return s;
    }
};

TEST_F(QuitFixture, StepsRunInOrderEachWaitingForTheOneBeforeAndOnlyOnce) {
    quit.quit();
    quit.quit();  // the tray and a signal at once
    clock->runUntilIdle();
    const Calls beforeCapture = journal->calls();
    // The clock isn't moved before the next snapshot, so the network wait and the clipboard step
    // have to run inside this call.
    captureStopped();
    const Calls beforeClipboard = journal->calls();
    clipboardHandedOn();
    const Calls beforeTurn = journal->calls();
    clock->runUntilIdle();
    clock->advance(QuitSequence::kCaptureBudget * 2);  // the capture's deadline no longer fires

    EXPECT_EQ(beforeCapture, (Calls{"hotkeys.stop", "ws.disconnect", "capture.stop"}));
    EXPECT_EQ(beforeClipboard, (Calls{"hotkeys.stop", "ws.disconnect", "capture.stop", "network.wait(2500ms)",
                                      "clipboard.prepareForQuit"}));
    EXPECT_EQ(beforeTurn.size(), 5u);  // the loop ends on the main thread's next turn
    EXPECT_EQ(journal->calls().back(), "app.quit");
    EXPECT_EQ(journal->calls().size(), 6u);
    EXPECT_TRUE(quit.isQuitting());
    EXPECT_TRUE(log.contains("Quitting"));
    EXPECT_FALSE(log.contains("Quit: the capture did not stop in time"));
}

TEST_F(QuitFixture, ACaptureThatNeverAnswersEndsTheWaitAfterItsBudget) {
    quit.quit();
    // Stops 10 ms short of the budget; the next advance of 20 ms lands 10 ms past it, so the
    // deadline is bracketed from both sides.
    clock->advance(QuitSequence::kCaptureBudget - Seconds{0.01});
    const bool waitedBefore = journal->contains("network.wait(2500ms)");
    clock->advance(Seconds{0.02});
    captureStopped();  // too late: the steps ran already
    clipboardHandedOn();
    clock->runUntilIdle();

    EXPECT_FALSE(waitedBefore);
    EXPECT_TRUE(log.contains("Quit: the capture did not stop in time"));
    // Comparing the whole list shows that the late answer added no second network wait or
    // clipboard step.
    EXPECT_EQ(journal->calls(), (Calls{"hotkeys.stop", "ws.disconnect", "capture.stop", "network.wait(2500ms)",
                                       "clipboard.prepareForQuit", "app.quit"}));
}

TEST_F(QuitFixture, AConnectionStillOpenAfterItsBudgetIsLoggedAndTheQuitGoesOn) {
    connectionsEnd = false;
    quit.quit();
    captureStopped();
    clipboardHandedOn();
    clock->runUntilIdle();

    EXPECT_TRUE(log.contains("Quit: the recognition connection did not close in time"));
    EXPECT_EQ(journal->calls().back(), "app.quit");
}

TEST_F(QuitFixture, AnEventLoopEndedByTheSessionRunsTheStepsAtOnceAndOnlyOnce) {
    quit.eventLoopDidEnd();
    quit.quit();
    quit.eventLoopDidEnd();
    clock->advance(QuitSequence::kCaptureBudget * 2);

    // With the loop already over, the capture is stopped by the variant without a callback, and
    // neither the clipboard step nor app.quit appears. The later calls and the advanced clock add
    // nothing.
    EXPECT_EQ(journal->calls(), (Calls{"hotkeys.stop", "ws.disconnect", "capture.stopNow", "network.wait(2500ms)"}));
    EXPECT_TRUE(quit.isQuitting());
}

TEST_F(QuitFixture, AnEventLoopEndingAfterAFinishedQuitChangesNothing) {
    quit.quit();
    captureStopped();
    clipboardHandedOn();
    clock->runUntilIdle();
    // Emptied so that whatever is recorded from here on can only come from eventLoopDidEnd().
    journal->clear();

    quit.eventLoopDidEnd();

    EXPECT_TRUE(journal->calls().empty());
}

}  // namespace
}  // namespace parlovo
