// Deliveries made while the user still speaks: only into the window they are meant for,
// checked when the delivery queue gets to them; the outcome says whether anything landed.
#include <gtest/gtest.h>

#include "DeliveryFixture.h"
#include "delivery/LiveTranscript.h"

namespace parlovo::test {
namespace {

using Outcome = DeliveryResult::Outcome;

const AppIdentity kEditor{"TextTarget", "Editor", 7};
const AppIdentity kKitty{"kitty", "Terminal", 8};

struct LiveDeliveryRow {
    const char* name;
    AppIdentity target;
    std::optional<AppIdentity> focusedWhenQueued;
    std::optional<AppIdentity> focusedWhenRun;
    bool typingFails;
    Outcome expected;
    std::vector<std::u16string> typed;
    std::size_t clipboardWrites;
};

void PrintTo(const LiveDeliveryRow& row, std::ostream* os) { *os << row.name; }

class LiveDelivery : public DeliveryFixture, public ::testing::WithParamInterface<LiveDeliveryRow> {};

TEST_P(LiveDelivery, TypesOnlyIntoItsWindow) {
    const auto& row = GetParam();
    workspace.frontmost = row.focusedWhenQueued;
    synth.failTyping = row.typingFails;
    std::optional<Outcome> outcome;

    manager->pasteTextInto(" Hello ", row.target, [&](const DeliveryResult& r) { outcome = r.outcome; });
    workspace.frontmost = row.focusedWhenRun;
    clock.advance(3);

    EXPECT_EQ(outcome, row.expected);
    EXPECT_EQ(synth.chunks, row.typed);
    EXPECT_EQ(clipboard.writes.size(), row.clipboardWrites);
    EXPECT_EQ(synth.chords.size(), row.clipboardWrites) << "one paste keystroke per clipboard write";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveDelivery,
    ::testing::Values(
        LiveDeliveryRow{"Focused", kEditor, kEditor, kEditor, false, Outcome::Delivered, {u" Hello "}, 0},
        LiveDeliveryRow{"FocusMovedBeforeTheQueueGotToIt", kEditor, kEditor, kKitty, false, Outcome::NotFocused, {}, 0},
        LiveDeliveryRow{"AnotherWindowOfTheSameApplication",
                        kEditor,
                        kEditor,
                        AppIdentity{"TextTarget", "Editor 2", 70},
                        false,
                        Outcome::NotFocused,
                        {},
                        0},
        LiveDeliveryRow{"NothingFocused", kEditor, std::nullopt, std::nullopt, false, Outcome::NotFocused, {}, 0},
        // The route is the target's: a terminal gets the paste even when queued elsewhere.
        LiveDeliveryRow{"TerminalByClipboard", kKitty, kEditor, kKitty, false, Outcome::Delivered, {}, 1},
        LiveDeliveryRow{"TypingFails", kEditor, kEditor, kEditor, true, Outcome::NotDelivered, {u" Hello "}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

class LiveDeliveryReach : public DeliveryFixture {};

// The focused window is the one meant, but no back-end reaches it: nothing is sent, and
// the result says why (the live text is then left to the end delivery).
TEST_F(LiveDeliveryReach, AWindowNoBackEndReachesGetsNothingAndTheReason) {
    workspace.frontmost = kEditor;
    synth.unreachable = "the focused window is not an X11 window";
    std::optional<DeliveryResult> result;

    manager->pasteTextInto(" Hello ", kEditor, [&](const DeliveryResult& r) { result = r; });
    clock.advance(3);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, DeliveryResult::Outcome::NotDelivered);
    EXPECT_EQ(result->reason, "the focused window is not an X11 window");
    EXPECT_TRUE(synth.chunks.empty());
    EXPECT_TRUE(clipboard.writes.empty());
}

// New dictionary rules in the middle of a recording can change text already typed: no
// correction is ever sent; live delivery stops and the end types what follows the part
// the two texts share.
TEST(LiveTranscriptText, StopsWhenTheStableTextNoLongerStartsWithWhatWasDelivered) {
    LiveTranscript live;
    ASSERT_TRUE(live.update("we use open ai daily"));
    EXPECT_EQ(live.takeReady(), " we use open ai ");
    live.deliveryDidFinish(true);

    EXPECT_FALSE(live.update("we use OpenAI daily and more"));
    EXPECT_EQ(live.takeReady(), "");
    EXPECT_EQ(live.rest("we use OpenAI daily and more"), "OpenAI daily and more");
}

TEST(LiveTranscriptText, AnUntypedDeliveryIsReadyAgainWithWhatCameMeanwhile) {
    LiveTranscript live;
    live.update("One two three.");
    EXPECT_EQ(live.takeReady(), " One two ");
    live.update("One two three. Four five.");
    EXPECT_EQ(live.takeReady(), "") << "one delivery at a time";
    live.deliveryDidFinish(false);
    EXPECT_EQ(live.takeReady(), " One two three. Four ");
    live.deliveryDidFinish(true);
    EXPECT_EQ(live.rest("One two three. Four five. Six"), "five. Six");
}

}  // namespace
}  // namespace parlovo::test
