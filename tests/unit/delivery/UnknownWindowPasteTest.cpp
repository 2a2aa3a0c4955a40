#include <gtest/gtest.h>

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
    std::vector<std::string> failures;
    const ClipboardItem userItem = item({{"text/plain", "user text"}, {"text/html", "<b>user</b>"}});
    const ClipboardItem userSelection = item({{"text/plain", "selected words"}});

    void SetUp() override {
        synth.typable = false;
        clipboard.reads = 0;
        primary.reads = 0;
        clipboard.externalWrite({userItem});
        primary.externalWrite({userSelection});
        manager->setPrimarySelection(&primary);
        manager->setDeliveryFailedHandler([this](const std::string& m) { failures.push_back(m); });
    }
    // The window pastes on `chord` from `source` (the clipboard, or the primary selection
    // as terminals do on Shift+Insert).
    void windowPastes(const Chord& chord, FakeClipboard& source) {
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
        clock.advance(1);
    }
}

TEST_F(UnknownWindowPaste, AWindowThatReadsNothingOnShiftInsertGetsCtrlV) {
    windowPastes(kCtrlV, clipboard);  // GTK 4

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_EQ(synth.chords, (std::vector<Chord>{kShiftInsert, kCtrlV}));
}

TEST_F(UnknownWindowPaste, WhereReadsCannotBeSeenOnlyCtrlVIsPressed) {
    clipboard.reads.reset();

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_EQ(synth.chords, std::vector<Chord>{kCtrlV});
}

TEST_F(UnknownWindowPaste, BothSelectionsHoldTheTextUntilTheRestoreAndComeBackAfterwards) {
    windowPastes(kShiftInsert, primary);

    manager->pasteText("hello");
    clock.runUntilIdle();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{transcriptItem("hello")});
    clock.advance(0.6);  // an unknown window may be a terminal: its delay

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{userSelection});
}

TEST_F(UnknownWindowPaste, ARefusedChordRestoresAtOnceAndSaysSo) {
    synth.chordFailure = "remote input was not allowed";

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_EQ(synth.chords, std::vector<Chord>{kShiftInsert});
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
    EXPECT_EQ(primary.items(), std::vector<ClipboardItem>{userSelection});
    EXPECT_EQ(failures,
              std::vector<std::string>{"Not pasted: remote input was not allowed — the text is kept for paste-again"});
}

TEST_F(UnknownWindowPaste, AClipboardThatCannotBeSetIsAFailureNotTyping) {
    clipboard.refuseWrites = true;

    manager->pasteText("hello");
    clock.runUntilIdle();

    EXPECT_TRUE(synth.chunks.empty());
    EXPECT_TRUE(synth.chords.empty());
    ASSERT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace parlovo::test
