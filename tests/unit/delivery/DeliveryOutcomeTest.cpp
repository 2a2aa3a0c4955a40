/*
 * Checks the result a delivery hands to its callback, together with what was really sent. The
 * tests choose the typing or the clipboard route through a setting, make the keyboard fake
 * unreachable or failing, and compare outcome and reason. They also cover what a failure must
 * leave behind: an untouched or restored clipboard, and a stored transcript that can be pasted
 * again.
 */
#include <gtest/gtest.h>

#include <optional>

#include "DeliveryFixture.h"

namespace parlovo::test {
namespace {

// What each delivery reports: Delivered only when a back-end that reaches the focused
// window sent the text; otherwise the reason, and nothing sent.
class DeliveryOutcome : public DeliveryFixture {
protected:
    // Returns nullopt if the callback has not run once the queue is idle. No time passes, so a
    // paste must report its result without waiting for the clipboard restore. The callback writes
    // to a local variable, so it must not run after this returns.
    std::optional<DeliveryResult> deliver(const std::string& text) {
        std::optional<DeliveryResult> result;
        manager->pasteText(text, [&](const DeliveryResult& r) { result = r; });
        clock.runUntilIdle();
        return result;
    }
    const ClipboardItem userItem = item({{"text/plain", "user text"}});
};

TEST_F(DeliveryOutcome, EachRouteReportsWhetherTheTextWasSent) {
    struct Case {
        const char* name;
        bool clipboardRoute;
        bool unreachable;
        bool failTyping;
        bool failChord;
        DeliveryResult::Outcome outcome;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"typed", false, false, false, false, DeliveryResult::Outcome::Delivered, ""},
        {"pasted", true, false, false, false, DeliveryResult::Outcome::Delivered, ""},
        {"typing, no window", false, true, false, false, DeliveryResult::Outcome::NotDelivered,
         "no window has the keyboard focus"},
        {"paste, no window", true, true, false, false, DeliveryResult::Outcome::NotDelivered,
         "no window has the keyboard focus"},
        {"typing refused", false, false, true, false, DeliveryResult::Outcome::NotDelivered,
         "typing failed: typing refused"},
        {"chord refused", true, false, false, true, DeliveryResult::Outcome::NotDelivered,
         "paste keystroke failed: chord refused"},
    };
    for (const auto& c : cases) {
        // One manager and one set of fakes serve all rows, so each switch is set every time, also
        // to false or nullopt; otherwise a failure from one row would leak into the next.
        defaults.setBool("forceClipboardPaste", c.clipboardRoute);
        synth.unreachable =
            c.unreachable ? std::optional<std::string>("no window has the keyboard focus") : std::nullopt;
        synth.failTyping = c.failTyping;
        synth.failChord = c.failChord;

        const auto result = deliver("hello");

        // Stops here if no result came, because the next lines dereference it.
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->outcome, c.outcome) << c.name;
        EXPECT_EQ(result->reason, c.reason) << c.name;
    }
}

TEST_F(DeliveryOutcome, UnreachableWindowGetsNothingAndTheClipboardIsUntouched) {
    workspace.frontmost = std::nullopt;
    synth.unreachable = "the focused window is not an X11 window";
    defaults.setBool("forceClipboardPaste", true);
    clipboard.externalWrite({userItem});
    // Taken after the user's copy. An equal count later also rules out a write followed by a
    // restore, which comparing the items would not notice.
    const auto countBefore = clipboard.changeCount();

    const auto result = deliver("hello");

    EXPECT_FALSE(result->wasDelivered());
    EXPECT_TRUE(synth.chunks.empty());
    EXPECT_TRUE(synth.chords.empty());
    EXPECT_EQ(clipboard.changeCount(), countBefore);
    ASSERT_EQ(synth.reachAskedFor.size(), 1u);
    EXPECT_FALSE(synth.reachAskedFor[0].has_value());  // the frontmost window as the workspace saw it
    EXPECT_EQ(log().back(), "Not delivered: the focused window is not an X11 window");
}

TEST_F(DeliveryOutcome, FailedPasteChordPutsTheUserClipboardBackAtOnce) {
    defaults.setBool("forceClipboardPaste", true);
    clipboard.externalWrite({userItem});
    synth.failChord = true;

    // Without a keystroke no target will read the transcript, so waiting for a read would leave it
    // there until the 5.0 s ceiling.
    manager->pasteText("hello");
    clock.runUntilIdle();  // runs queued work without advancing the clock

    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{userItem});
}

TEST_F(DeliveryOutcome, StoredTranscriptStaysForPasteAgainAfterAFailedDelivery) {
    manager->storeTranscript(" hello");
    synth.unreachable = "no window has the keyboard focus";
    std::optional<DeliveryResult> first;
    manager->pasteStoredTranscript([&](const DeliveryResult& r) { first = r; });
    clock.runUntilIdle();
    // Only the window becomes reachable again; the transcript is not stored a second time, so the
    // retry depends on the failed attempt having kept it.
    synth.unreachable.reset();

    std::optional<DeliveryResult> again;
    manager->pasteStoredTranscript([&](const DeliveryResult& r) { again = r; });
    clock.runUntilIdle();

    EXPECT_FALSE(first->wasDelivered());
    EXPECT_TRUE(again->wasDelivered());
    // A single chunk shows that the first attempt typed nothing, and the leading space shows that
    // the stored text is sent as it was given.
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{u" hello"}));
}

}  // namespace
}  // namespace parlovo::test
