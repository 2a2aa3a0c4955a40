/*
 * Drives the paste path for a window that cannot be typed into and whose application is unknown,
 * so the outcome has to be inferred from clipboard reads. The manager puts the text on both
 * selections, sends Shift+Insert, and sends Ctrl+V only if nothing read after the first chord.
 * Fakes stand in for the keyboard, the two selections and the clock, and a test scripts the window
 * by making a fake selection report a read. After the outcome the tests advance the clock to see
 * the user's own content come back. Table cases share one fixture, so each must leave both
 * selections restored for the next.
 */
#include <gtest/gtest.h>

#include <optional>

#include "DeliveryFixture.h"

namespace parlovo::test {
namespace {

using Chord = FakeKeyboardSynth::Chord;
const Chord kShiftInsert{0x72, ModifierFlag::Shift};
const Chord kCtrlV{9, ModifierFlag::Control};

// A native Wayland window on GNOME: no typing reaches it, its application is unknown, and
// whether it pasted shows only in the reads of what we put on the clipboard.
class UnknownWindowPaste : public DeliveryFixture {
protected:
    FakeClipboard primary;
    const ClipboardItem userItem = item({{"text/plain", "user text"}, {"text/html", "<b>user</b>"}});
    const ClipboardItem userSelection = item({{"text/plain", "selected words"}});

    // The user's content goes in first, because every restore is checked against it. The clipboard
    // item has two formats, so a restore that kept only the plain text would fail.
    void SetUp() override {
        synth.typable = false;
        clipboard.externalWrite({userItem});
        primary.externalWrite({userSelection});
        manager->setPrimarySelection(&primary);
    }
    // `primary` goes before the fixture's manager.
    void TearDown() override { manager->setPrimarySelection(nullptr); }
    // Runs a paste to its end on the fake clock. The callback writes into a local, so it has to
    // fire before runUntilIdle returns; if it never fires the result stays empty, hence the
    // ASSERT_TRUE(result) in the callers.
    std::optional<DeliveryResult> deliver(const std::string& text) {
        std::optional<DeliveryResult> result;
        manager->pasteText(text, [&](const DeliveryResult& r) { result = r; });
        clock.runUntilIdle();
        return result;
    }
    // The window pastes on `chord` from `source` (the clipboard, or the primary selection
    // as terminals do on Shift+Insert).
    void windowPastes(const Chord& chord, FakeClipboard& source) {
        // Replaces any earlier handler, so a window reacts to one chord at a time. The source is
        // held by reference and must outlive the paste.
        synth.onChord = [chord, &source](const Chord& c) {
            if (c == chord) source.readByAnotherApplication();
        };
    }
};

TEST_F(UnknownWindowPaste, AWindowThatPastesOnShiftInsertGetsNoSecondChord) {
    const struct {
        const char* window;
        bool fromPrimary;
    } cases[] = {{"GTK 3, Qt, Chromium", false}, {"a terminal", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        synth.chords.clear();
        windowPastes(kShiftInsert, c.fromPrimary ? primary : clipboard);

        manager->pasteText("hello");
        clock.runUntilIdle();

        EXPECT_EQ(synth.chords, std::vector<Chord>{kShiftInsert});
        EXPECT_TRUE(synth.chunks.empty());
        // Lets the restore that follows the read happen, so the second case does not start with
        // "hello" still on the selections.
        clock.advance(1);
    }
}

TEST_F(UnknownWindowPaste, AWindowThatReadsNothingOnShiftInsertGetsCtrlV) {
    // Shift+Insert reaches this window too, but the handler ignores it, and that silence is what
    // brings on the second chord.
    windowPastes(kCtrlV, clipboard);  // GTK 4

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_EQ(synth.chords, (std::vector<Chord>{kShiftInsert, kCtrlV}));
}

TEST_F(UnknownWindowPaste, OnlyAWindowThatReadsAfterCtrlVMakesItADelivery) {
    const struct {
        const char* window;
        std::optional<double> readsAfterSeconds;  // after Ctrl+V; none: no window reads
        DeliveryResult::Outcome outcome;
    } cases[] = {
        {"GTK 4", 0.0, DeliveryResult::Outcome::Delivered},
        {"a slow GTK 4", 0.5, DeliveryResult::Outcome::Delivered},
        {"no text field, or no window", std::nullopt, DeliveryResult::Outcome::NotDelivered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        synth.chords.clear();
        // Empty until Ctrl+V is sent, so the sleeps that follow Shift+Insert are not counted.
        std::optional<double> slept;  // since Ctrl+V
        synth.onChord = [&](const Chord& chord) {
            if (chord == kCtrlV) slept = 0;
        };
        onSleep = [&] {
            if (!slept || !c.readsAfterSeconds) return;
            const double before = *slept;
            *slept += std::chrono::duration<double>(sleeps.back()).count();
            // Fires once, on the sleep that crosses the mark. With 0.5 and sleeps of 0.2 s, the
            // step from 0.4 to 0.6 reads and the next, from 0.6, does not. With 0.0 the first
            // sleep after Ctrl+V reads, since before is 0 and slept is above it.
            if (before <= *c.readsAfterSeconds && *slept > *c.readsAfterSeconds) clipboard.readByAnotherApplication();
        };

        const auto result = deliver("hello");

        EXPECT_EQ(synth.chords, (std::vector<Chord>{kShiftInsert, kCtrlV}));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->reason,
                  c.readsAfterSeconds ? "" : "no window read the clipboard after Shift+Insert and Ctrl+V");
        clock.advance(10);  // the next case starts from the user's clipboard
    }
}

TEST_F(UnknownWindowPaste, AfterAPasteNothingReadTheSelectionsHoldTheTextUntilALateReadOrTheCeiling) {
    // A window slower than the wait must get our text, not the user's; nothing is lost
    // either way.
    const struct {
        const char* reader;
        std::optional<double> readsAtSeconds;  // after the delivery gave up
        double restoredBySeconds;
    } cases[] = {
        {"a window slower than the wait", 1.0, 1.0 + ClipboardManagerImpl::kRestoreAfterReadSeconds.count()},
        {"none", std::nullopt, ClipboardManagerImpl::kRestoreCeilingSeconds.count()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reader);
        const auto result = deliver("hello");
        ASSERT_FALSE(result->wasDelivered());
        if (c.readsAtSeconds) {
            clock.advance(*c.readsAtSeconds);
            clipboard.readByAnotherApplication();
        }

        // Stops 0.05 s short of the expected restore; the 0.1 s step further down ends 0.05 s past
        // it. For the late reader 1.0 s has already gone by, so it is subtracted: what remains is
        // the after-read delay minus 0.05.
        clock.advance(c.restoredBySeconds - c.readsAtSeconds.value_or(0) - 0.05);
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
        EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
        clock.advance(0.1);
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
        EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{userSelection});
    }
}

TEST_F(UnknownWindowPaste, BothSelectionsHoldTheTextUntilTheRestoreAndComeBackAfterwards) {
    // Only the primary selection is read here, yet the clipboard must be restored as well.
    windowPastes(kShiftInsert, primary);

    manager->pasteText("hello");
    clock.runUntilIdle();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    clock.advance(0.3);  // the restore follows the first read, of either selection

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{userSelection});
}

TEST_F(UnknownWindowPaste, ARefusedChordRestoresAtOnceAndSaysSo) {
    synth.failChord = true;  // the user refused the portal's consent

    const auto result = deliver("hello");

    // The refused chord is still recorded, and no Ctrl+V follows it. The selections are checked
    // without advancing the clock further, so the restore cannot be waiting for a read or the
    // ceiling.
    EXPECT_EQ(synth.chords, std::vector<Chord>{kShiftInsert});
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{userSelection});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->wasDelivered());
    EXPECT_EQ(result->reason, "paste keystroke failed: chord refused");
}

TEST_F(UnknownWindowPaste, AClipboardThatCannotBeSetIsAFailureNotTyping) {
    // Set after SetUp, whose own writes had to succeed. With no text on the clipboard a chord
    // would paste the user's old content, so none may be sent.
    clipboard.refuseWrites = true;

    const auto result = deliver("hello");

    EXPECT_TRUE(synth.chunks.empty());
    EXPECT_TRUE(synth.chords.empty());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->wasDelivered());
    EXPECT_EQ(result->reason, "the clipboard could not be set");
}

}  // namespace
}  // namespace parlovo::test
