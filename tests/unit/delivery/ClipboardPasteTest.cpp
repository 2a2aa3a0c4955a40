/*
 * Exercises the clipboard route of text delivery on a virtual clock: the manager saves what the
 * clipboard holds, writes the transcript, presses the paste chord and later puts the saved content
 * back. The restore is due 0.2 s after the first read that follows the keystroke, or 5.0 s after
 * the paste if no read comes; a user paste or a quit brings it forward. `runUntilIdle` runs queued
 * work without moving time, while `advance` also lets deadlines pass. The tests at the end cover
 * the hand-over at exit.
 */
#include <gtest/gtest.h>

#include "DeliveryFixture.h"

namespace parlovo::test {
namespace {

class ClipboardPaste : public DeliveryFixture {
protected:
    // The manager already exists when SetUp runs, so this setting works only because it is looked
    // up at delivery time, not when the manager is created.
    void SetUp() override { defaults.setBool("forceClipboardPaste", true); }

    const ClipboardItem userItem = item({{"text/plain", "user text"}, {"text/html", "<b>user</b>"}});
    // Holds bytes such as 0x00 and 0xFF, which a round trip through C strings or text conversion
    // would cut short or change.
    const ClipboardItem pngItem = [] {
        ClipboardItem i;
        i.representations.emplace_back(
            "image/png", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF});
        return i;
    }();
};

TEST_F(ClipboardPaste, WritesTheTranscriptPressesCtrlVAndRestoresShortlyAfterTheTargetReadsIt) {
    clipboard.externalWrite({userItem});

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    EXPECT_EQ(synth.chords, (std::vector<FakeKeyboardSynth::Chord>{{9, ModifierFlag::Control}}));
    // The pause is recorded, not slept, so it takes no virtual time and does not eat into the
    // restore deadlines below.
    EXPECT_EQ(sleeps.back(), std::chrono::milliseconds(80));

    clock.advance(1.5);  // a slow target: still ours
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    // This read comes after the keystroke, so it counts as the target's and starts the 0.2 s wait:
    // 0.199 s later the transcript must still be there, at 0.201 s it must be gone. Only about 1.7
    // s have passed by then, so the 5.0 s ceiling cannot be what restored it.
    clipboard.readByAnotherApplication();
    clock.advance(0.199);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    clock.advance(0.002);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)",
                         "Snapshotted user clipboard (1 items)", "Restored user clipboard (1 items)"}));
    const auto timings = debugLog();  // real milliseconds: only their shape is fixed
    ASSERT_EQ(timings.size(), 2u);
    // `rfind(prefix, 0) == 0` is a starts-with test; the rest of the line holds a measured time
    // that differs from run to run.
    EXPECT_EQ(timings[0].rfind("Clipboard read (text/plain;charset=utf-8) ", 0), 0u) << timings[0];
    EXPECT_EQ(timings[1].rfind("Restoring the clipboard ", 0), 0u) << timings[1];
}

TEST_F(ClipboardPaste, TargetThatNeverReadsGetsTheUserClipboardBackAtTheCeiling) {
    clipboard.externalWrite({userItem});

    manager->pasteText("hello");
    // `advance` also runs the queued paste, at time zero. With no read at all, 4.999 s is just
    // inside the 5.0 s ceiling and 5.001 s just past it.
    clock.advance(4.999);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    clock.advance(0.002);

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
}

// A clipboard manager saves each new content the moment it appears, before our keystroke:
// that read is not the target's.
TEST_F(ClipboardPaste, ReadBeforeThePasteKeystrokeDoesNotEndTheWait) {
    clipboard.externalWrite({userItem});
    clipboard.readOnWrite = true;

    manager->pasteText("hello");
    // One second is well past the 0.2 s that follow a counted read and well short of the 5.0 s
    // ceiling, so a transcript still in place means the early read was ignored.
    clock.advance(1);

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
}

// Someone reading the clipboard again and again (a clipboard tool polling) must not keep
// the transcript there: the first read after the keystroke sets the time.
TEST_F(ClipboardPaste, LaterReadsDoNotPutTheRestoreOff) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.runUntilIdle();

    clipboard.readByAnotherApplication();
    // The first read sets the restore for 0.2 s. If the second, at 0.15 s, restarted the wait, it
    // would be due at 0.35 s and the check at 0.25 s would still find the transcript.
    clock.advance(0.15);
    clipboard.readByAnotherApplication();
    clock.advance(0.1);

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
}

TEST_F(ClipboardPaste, ReadAfterTheRestoreFindsTheUserContentAndChangesNothing) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.runUntilIdle();
    clipboard.readByAnotherApplication();
    clock.advance(1);
    // A copy of the write history taken after the restore; comparing it later also catches a
    // rewrite of identical content, which a look at the items alone would miss.
    const auto writes = clipboard.writes;

    clipboard.readByAnotherApplication();  // a late second reader
    // Goes past the 5.0 s ceiling of the paste as well, so a ceiling timer that still wrote after
    // the early restore would show up here.
    clock.advance(6);

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(clipboard.writes, writes);
}

TEST_F(ClipboardPaste, TerminalGetsCtrlShiftV) {
    workspace.frontmost = FakeWorkspace::app("kitty");
    manager->pasteText("ls");
    clock.runUntilIdle();
    EXPECT_EQ(synth.chords, (std::vector<FakeKeyboardSynth::Chord>{{9, ModifierFlag::Control | ModifierFlag::Shift}}));
}

// The pastes are 0.3 s apart. The check at 5.299 s lies beyond the first one's ceiling (5.0 s) but
// before the second's (5.3 s), so the older deadline must not remove the newer transcript.
TEST_F(ClipboardPaste, SecondPasteDuringTheDelayKeepsTheFirstSnapshotAndRestoresOnce) {
    workspace.frontmost = FakeWorkspace::app("kitty");
    clipboard.externalWrite({userItem});

    manager->pasteText("first");
    clock.advance(0.3);
    manager->pasteText("second");
    clock.advance(4.999);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("second")});
    clock.advance(0.002);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    // Leaves time for a stray second restore, which would add a line to the log compared below.
    clock.advance(5);

    // The second paste logs no new snapshot. Saving at that point would take "first" for the
    // user's content and bring it back in place of `userItem`.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Paste route: clipboard (terminal:true forced:true), restore once read (at most 5.0s)",
                         "Snapshotted user clipboard (1 items)",
                         "Paste route: clipboard (terminal:true forced:true), restore once read (at most 5.0s)",
                         "Clipboard still holds our transcript; keeping prior snapshot",
                         "Restored user clipboard (1 items)",
                     }));
}

TEST_F(ClipboardPaste, ExternalWriteDuringTheDelayIsLeftAloneAndTheSnapshotDropped) {
    clipboard.externalWrite({userItem});
    const ClipboardItem copied = item({{"text/plain", "copied meanwhile"}});

    manager->pasteText("hello");
    clock.advance(0.1);
    clipboard.externalWrite({copied});
    clock.advance(5);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{copied});
    EXPECT_EQ(log().back(), "Restore skipped: external clipboard write detected");

    // The dropped snapshot is not restored by a later paste: that one saves `copied`.
    manager->pasteText("again");
    // Past the ceiling again, so what is found here was put back by the second paste's restore; a
    // surviving old snapshot would show as `userItem`.
    clock.advance(6);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{copied});
}

TEST_F(ClipboardPaste, UserPasteDuringTheDelayRestoresAtOnceAndTheTimerDoesNothingMore) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.advance(0.1);

    notifications.post("com.parlovo.userDidPressCmdV");
    // No time passes here, so the restore at 0.1 s comes from the notification and not from a
    // deadline.
    clock.runUntilIdle();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    const auto writesAfterRestore = clipboard.writes;
    clock.advance(1);

    EXPECT_EQ(clipboard.writes, writesAfterRestore);
    EXPECT_EQ(log().back(), "Restored user clipboard (1 items)");
}

TEST_F(ClipboardPaste, UserPasteWithNothingPendingChangesNothing) {
    clipboard.externalWrite({userItem});
    notifications.post("com.parlovo.userDidPressCmdV");
    clock.advance(1);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    // With no paste before it there is no snapshot, and the notification must not even reach the
    // code that logs a restore or a skipped one.
    EXPECT_TRUE(log().empty());
}

// An empty clipboard is a state to bring back too: the snapshot has 0 items, and the restore
// clears instead of writing, or the transcript would stay behind.
TEST_F(ClipboardPaste, EmptyClipboardComesBackEmpty) {
    manager->pasteText("hello");
    clock.advance(6);
    EXPECT_TRUE(clipboard.items().empty());
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)",
                         "Snapshotted user clipboard (0 items)", "Cleared clipboard on restore (nothing was saved)"}));
}

TEST_F(ClipboardPaste, MultiTypeItemsComeBackByteExactInOrder) {
    clipboard.externalWrite({userItem, pngItem});
    manager->pasteText("hello");
    clock.advance(6);
    EXPECT_EQ(clipboard.items(), (std::vector<ClipboardItem>{userItem, pngItem}));
    EXPECT_EQ(log().back(), "Restored user clipboard (2 items)");
}

TEST_F(ClipboardPaste, SettlesOnlyAfterTheRestore) {
    clipboard.externalWrite({userItem});
    std::vector<std::string> seen;
    manager->pasteText("hello");
    // The callback looks at the clipboard at the moment it runs, so being called before the
    // restore is recorded as "early". One entry in `seen` also means it ran just once.
    manager->notifyWhenSettled(
        [&] { seen.push_back(clipboard.items() == std::vector<ClipboardItem>{userItem} ? "restored" : "early"); });

    clock.advance(4.9);
    EXPECT_TRUE(seen.empty());
    clock.advance(0.2);
    EXPECT_EQ(seen, std::vector<std::string>{"restored"});
}

TEST_F(ClipboardPaste, PendingRestoreDoesNothingOnceTheManagerIsGone) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.runUntilIdle();
    manager.reset();
    clock.advance(1);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
}

TEST_F(ClipboardPaste, WritesWithoutClearingFirstAndRestoresWithoutClearing) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.advance(6);
    EXPECT_EQ(clipboard.clears, 0);  // a clear leaves a moment with no owner
    // `externalWrite` is not recorded in `writes`, so this list is the manager's own: one write
    // for the transcript and one for the restore.
    EXPECT_EQ(clipboard.writes, (std::vector<std::vector<ClipboardItem>>{{transcriptItem("hello")}, {userItem}}));
}

TEST_F(ClipboardPaste, WriteThatDoesNotTakeHoldTypesTheTextInsteadOfPasting) {
    clipboard.externalWrite({userItem});
    // Set only after the user's content is in place, so that the manager's write is the one
    // refused.
    clipboard.refuseWrites = true;

    manager->pasteText("rm -rf build");
    clock.advance(1);

    EXPECT_TRUE(synth.chords.empty());  // Ctrl+V would paste the user's own clipboard
    EXPECT_EQ(synth.chunks, std::vector<std::u16string>{u"rm -rf build"});
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    // Nothing of ours reached the clipboard, so no restore is logged. "rm -rf build" is 12
    // characters, each one UTF-16 unit.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)",
                         "Snapshotted user clipboard (1 items)", "Clipboard write did not take hold; typing instead",
                         "Injection complete (12 UTF-16 units)"}));
}

TEST_F(ClipboardPaste, CopyWhoseChangeWentUnnoticedIsNeverOverwritten) {
    clipboard.externalWrite({userItem});
    const ClipboardItem copied = item({{"text/plain", "copied just before the restore"}});

    manager->pasteText("hello");
    clock.advance(4.9);
    // The fake's change count does not move for this copy, so comparing counts alone would miss it
    // and the restore due at 5.0 s would overwrite it.
    clipboard.externalWrite({copied}, /*counted=*/false);
    clock.advance(0.2);

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{copied});
    EXPECT_EQ(log().back(), "Restore skipped: external clipboard write detected");
}

TEST_F(ClipboardPaste, ReleasesHeldModifiersBeforeThePasteChord) {
    synth.restingHeld = {"Alt"};  // Ctrl+Alt+V is not a paste
    manager->pasteText("hello");
    clock.runUntilIdle();
    // The order matters: a release after the chord would let the held Alt become part of it.
    EXPECT_EQ(synth.journal, (std::vector<std::string>{"release", "chord"}));
}

TEST_F(ClipboardPaste, PutsTheCleanedTextOnTheClipboard) {
    // The escape character is dropped and "\r\n" becomes "\n", while "[201~" stays as harmless
    // text. With its escape character that sequence would end a bracketed paste in a terminal.
    manager->pasteText("echo \x1b[201~ok\r\n");
    clock.runUntilIdle();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("echo [201~ok\n")});
}

// Gives the exit tests a suite name of their own while keeping the forced clipboard route.
class QuitAfterPaste : public ClipboardPaste {};

TEST_F(QuitAfterPaste, RunsTheWaitingRestoreAtOnceAndHandsTheUserClipboardOn) {
    clipboard.externalWrite({userItem});
    manager->pasteText("hello");
    clock.advance(0.1);  // restore still waiting
    bool done = false;

    manager->prepareForQuit([&] { done = true; });
    // Time stands still at 0.1 s, so the quit itself must trigger the restore. It has to come
    // before the hand-over, or the keeper would receive the transcript.
    clock.runUntilIdle();

    EXPECT_TRUE(done);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(keeper.kept, std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(log().back(), "Clipboard handed to a background owner (process 4242)");
}

TEST_F(QuitAfterPaste, HandsOnOnlyWhatWeOwn) {
    // The parts whose state differs between cases, built anew for each one so that logs and kept
    // items do not carry over; the clock, queue, workspace and settings are shared.
    struct World {
        FakeClipboard clipboard;
        FakeClipboardKeeper keeper;
        FakeKeyboardSynth synth;
        std::shared_ptr<FakeSystemLog> log = std::make_shared<FakeSystemLog>();
    };
    // `arrange` runs before the quit, `kept` is what the keeper must have been given, and an empty
    // `lastLog` stands for no log line at all.
    struct Case {
        const char* name;
        std::function<void(World&, ClipboardManagerImpl&)> arrange;
        std::vector<ClipboardItem> kept;
        std::string lastLog;
    };
    const ClipboardItem user = userItem;
    const ClipboardItem other = item({{"text/plain", "someone else's"}});
    const std::vector<Case> cases = {
        {"never touched the clipboard",
         [&](World& w, ClipboardManagerImpl&) { w.clipboard.externalWrite({user}); },
         {},
         ""},
        {"another application copied after our restore",
         [&](World& w, ClipboardManagerImpl& m) {
             w.clipboard.externalWrite({user});
             m.pasteText("x");
             // Lets the restore run at its ceiling first, so the copy that follows replaces
             // content we owned and there is nothing left to hand on.
             clock.advance(6);
             w.clipboard.externalWrite({other});
         },
         {},
         "Restored user clipboard (1 items)"},
        {"clipboard manager saves it",
         [&](World& w, ClipboardManagerImpl& m) {
             w.keeper.outcome = ClipboardKeeper::Outcome::ClipboardDaemon;
             w.clipboard.externalWrite({user});
             // The clock is not run here, so the quit is asked for right behind the paste. The
             // paste still goes through and is restored first; had it been dropped, `kept` would
             // be empty as in the first case.
             m.pasteText("x");
         },
         {user},
         "Clipboard left to the clipboard manager"},
        {"no owner could be started",
         [&](World& w, ClipboardManagerImpl& m) {
             w.keeper.fail = true;
             w.clipboard.externalWrite({user});
             m.pasteText("x");
         },
         {user},
         "Clipboard not kept after exit: no owner started"},
    };
    for (const auto& c : cases) {
        // Declared before the manager, and so destroyed after it, because the manager works on
        // these fakes.
        World w;
        auto m = ClipboardManagerImpl::create(
            {w.synth, w.clipboard, workspace, defaults, deliveryQueue, notifications, w.log, [](auto) {}, &w.keeper});
        c.arrange(w, *m);

        // An empty callback is accepted: the hand-over does not depend on someone waiting for it.
        m->prepareForQuit({});
        clock.runUntilIdle();

        EXPECT_EQ(w.keeper.kept, c.kept) << c.name;
        const auto lines = w.log->messages("clipboard");
        EXPECT_EQ(lines.empty() ? "" : lines.back(), c.lastLog) << c.name;
    }
}

TEST_F(QuitAfterPaste, DeliveriesAskedForAfterwardsAreDropped) {
    manager->prepareForQuit({});
    manager->pasteText("late");
    clock.runUntilIdle();
    EXPECT_TRUE(synth.chunks.empty());
    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(log(), std::vector<std::string>{"Delivery dropped: quitting"});
}

}  // namespace
}  // namespace parlovo::test
