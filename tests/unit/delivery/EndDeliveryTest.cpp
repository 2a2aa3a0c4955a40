// A dictation's end delivery goes only into the window remembered at its start: another
// known window with the focus (one of ours above all) gets nothing, while a focus that
// cannot be known is delivered into as before.
#include <gtest/gtest.h>

#include "DeliveryFixture.h"

namespace parlovo::test {
namespace {

using Outcome = DeliveryResult::Outcome;

const AppIdentity kTerminal{"XTerm", "xterm", 7};
const AppIdentity kKitty{"kitty", "Terminal", 8};
const AppIdentity kPreferences{"parlovo", "Parlovo Preferences", 9};

struct EndDeliveryRow {
    const char* name;
    AppIdentity target;
    std::optional<AppIdentity> focusedWhenQueued;
    std::optional<AppIdentity> focusedWhenRun;
    // The window manager hands the focus to this one after the delivery queue has paused
    // this many times (none: the focus stays).
    std::optional<std::pair<int, AppIdentity>> focusLater;
    Outcome expected;
    std::vector<std::u16string> typed;
    std::size_t clipboardWrites;
};

void PrintTo(const EndDeliveryRow& row, std::ostream* os) { *os << row.name; }

class EndDelivery : public DeliveryFixture, public ::testing::WithParamInterface<EndDeliveryRow> {};

TEST_P(EndDelivery, GoesOnlyIntoTheRememberedWindow) {
    const auto& row = GetParam();
    workspace.frontmost = row.focusedWhenQueued;
    int pauses = 0;
    onSleep = [&] {
        if (row.focusLater && ++pauses == row.focusLater->first) workspace.frontmost = row.focusLater->second;
    };
    std::optional<DeliveryResult> result;

    manager->pasteTextOnlyInto(" Hello", row.target, [&](const DeliveryResult& r) { result = r; });
    workspace.frontmost = row.focusedWhenRun;
    clock.advance(3);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, row.expected) << result->reason;
    EXPECT_EQ(synth.chunks, row.typed);
    EXPECT_EQ(clipboard.writes.size(), row.clipboardWrites);
    EXPECT_EQ(synth.chords.size(), row.clipboardWrites) << "one paste keystroke per clipboard write";
    if (row.expected == Outcome::NotFocused) {
        EXPECT_NE(result->reason.find("has the focus, not " + row.target.name), std::string::npos) << result->reason;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndDelivery,
    ::testing::Values(
        EndDeliveryRow{"Focused", kTerminal, kTerminal, kTerminal, {}, Outcome::Delivered, {u" Hello"}, 0},
        EndDeliveryRow{
            "OurPreferencesOpenedMeanwhile", kTerminal, kTerminal, kPreferences, {}, Outcome::NotFocused, {}, 0},
        EndDeliveryRow{"AnotherApplication", kTerminal, kKitty, kKitty, {}, Outcome::NotFocused, {}, 0},
        EndDeliveryRow{"AnotherWindowOfTheSameApplication",
                       kTerminal,
                       kTerminal,
                       AppIdentity{"XTerm", "xterm", 70},
                       {},
                       Outcome::NotFocused,
                       {},
                       0},
        // Activated a little after it was asked: waited for, then typed.
        EndDeliveryRow{"TheActivationTakesHoldLate",
                       kTerminal,
                       kPreferences,
                       kPreferences,
                       std::pair<int, AppIdentity>{3, kTerminal},
                       Outcome::Delivered,
                       {u" Hello"},
                       0},
        EndDeliveryRow{"TheActivationNeverTakesHold",
                       kTerminal,
                       kPreferences,
                       kPreferences,
                       std::pair<int, AppIdentity>{1000, kTerminal},
                       Outcome::NotFocused,
                       {},
                       0},
        // Where the focused window cannot be known, as before: the back-ends decide.
        EndDeliveryRow{"FocusUnknown", kTerminal, std::nullopt, std::nullopt, {}, Outcome::Delivered, {u" Hello"}, 0},
        // A back-end that names windows by application only (no window id): the same one.
        EndDeliveryRow{"TargetWithoutWindowId",
                       AppIdentity{"XTerm", "xterm", 0},
                       kTerminal,
                       kTerminal,
                       {},
                       Outcome::Delivered,
                       {u" Hello"},
                       0},
        // The route is the target's: a terminal that pastes by key gets the clipboard.
        EndDeliveryRow{"TerminalTargetByClipboard", kKitty, kPreferences, kKitty, {}, Outcome::Delivered, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class EndDeliveryTyping : public DeliveryFixture {};

// Typing a long text takes a while: a window that takes the focus meanwhile (the user opens
// the preferences from the tray) gets none of the rest.
TEST_F(EndDeliveryTyping, StopsWhenAnotherWindowTakesTheFocusMidway) {
    workspace.frontmost = kTerminal;
    onSleep = [&] { workspace.frontmost = kPreferences; };  // after the first chunk's pause
    std::optional<DeliveryResult> result;

    manager->pasteTextOnlyInto(std::string(50, 'a'), kTerminal, [&](const DeliveryResult& r) { result = r; });
    clock.advance(3);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, Outcome::NotDelivered);
    EXPECT_EQ(result->reason, "Parlovo Preferences (parlovo) took the focus while the text was typed");
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{std::u16string(20, u'a')}));
}

}  // namespace
}  // namespace parlovo::test
