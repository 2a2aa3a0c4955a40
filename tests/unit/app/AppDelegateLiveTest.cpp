// "Type as I speak": what lands in the window while the user speaks and at the stop,
// against what the same dictation types at the end without it.
#include <gmock/gmock.h>

#include <algorithm>

#include "base/Names.h"
#include "recognition/CompiledRule.h"
#include "recognition/CustomDictionary.h"
#include "recognition/TranscriptAssemblerImpl.h"
#include "unit/app/AppDelegateFixture.h"

namespace parlovo::test {
namespace {

// SetUp makes kEditor both the remembered application and the front one. Its second field, Editor,
// is the name the overlay test expects in the waiting text.
const AppIdentity kEditor{"TextTarget", "Editor", 7};
const AppIdentity kOther{"XTerm", "Other", 9};

// A row is a script of these steps, which play() turns into fixture calls. FocusAway,
// FailDeliveries and HoldDeliveries change how the clipboard fake answers, and the change lasts
// until a later step sets something else.
enum class Do {
    Interim,
    Final,
    Stop,
    Close,
    FocusAway,  // the user focuses another window: live deliveries find it unfocused
    FocusBack,  // the remembered window is focused again (and the focus is looked at)
    FailDeliveries,
    HoldDeliveries,  // live deliveries stay out until Release
    ReleaseUntyped,  // the one out comes back untyped (the focus had moved)
};

// The text is read for Interim and Final alone, so the other steps leave it empty.
struct Step {
    Do what;
    std::string text = {};
};

// The steps must include a Stop, which is where liveAtStop gets filled, and a Close, without which
// no transcript reaches the history. The name becomes part of the gtest name, so it must be unique
// and free of spaces.
struct LiveRow {
    const char* name;
    std::vector<Rule> rules;
    std::vector<Step> steps;
    // What has landed live when the stop gesture comes.
    std::string liveBeforeStop;
};

void PrintTo(const LiveRow& row, std::ostream* os) { *os << row.name; }

// Runs the delegate with the real TranscriptAssemblerImpl, so the text that lands depends on real
// joining, rule matching and punctuation repair. Window focus, delivery and time remain fakes that
// play() steers.
class Live : public AppDelegateFixture {
protected:
    // The assembler's lambda returns whatever this member holds when it is called, so a test can
    // swap the rules after SetUp has launched the application. It is declared before realAssembler
    // and therefore initialised first.
    std::shared_ptr<const CompiledRules> rules = CustomDictionary::compile({});
    std::shared_ptr<TranscriptAssemblerImpl> realAssembler =
        std::make_shared<TranscriptAssemblerImpl>([this] { return rules; });

    // The customize hook has to be in place before launchSignedIn, or the delegate would be built
    // without the real assembler. The remembered and the front application start out equal, so
    // live deliveries begin with the focus where it belongs.
    void SetUp() override {
        customize = [this](AppDelegateDependencies& d) { d.transcriptAssembler = realAssembler; };
        defaults->setBool(names::kLiveInsertionKey, true);
        tracker->saved = kEditor;
        workspace->front = kEditor;
        launchSignedIn();
    }

    // Live parts come first because the end delivery waits for them. The pieces are joined with no
    // separator, so a space that is missing or doubled between a live part and the rest shows up
    // in the comparison.
    std::string landed() const {
        std::string all;
        for (const auto& part : clipboard->live) all += part;
        for (const auto& part : clipboard->pasted) all += part;
        return all;
    }
    static std::string joined(const std::vector<std::string>& parts) {
        std::string all;
        for (const auto& part : parts) all += part;
        return all;
    }

    void play(const Step& step) {
        switch (step.what) {
            case Do::Interim:
                result(step.text, false);
                break;
            case Do::Final:
                result(step.text, true);
                break;
            case Do::Stop:
                // Taken before the gesture, so that nothing the stop itself sets off can count as
                // live text.
                liveAtStop = joined(clipboard->live);
                stopGesture();
                break;
            case Do::Close:
                close();
                // The end delivery is due kPasteDelaySeconds after the close. Without moving the
                // clock, clipboard->pasted would still lack the rest.
                clock->advance(AppDelegate::kPasteDelaySeconds);
                break;
            case Do::FocusAway:
                workspace->front = kOther;
                // The front application and the delivery result change together: the first is what
                // the delegate can look up, the second is what a live delivery attempt reports
                // back.
                clipboard->liveResult = DeliveryResult::notFocused("TextTarget is not focused");
                break;
            case Do::FocusBack:
                workspace->front = kEditor;
                clipboard->liveResult = DeliveryResult::delivered();
                // Text that found the window unfocused is tried again by a poll. The result is
                // already set back to delivered here, so one poll interval is enough for the
                // waiting text to land.
                clock->advance(AppDelegate::kLiveFocusPollSeconds);
                break;
            case Do::FailDeliveries:
                // Unlike notFocused, after which the text waits for the window, notDelivered ends
                // live typing for the recording and leaves the rest to the end delivery.
                clipboard->liveResult = DeliveryResult::notDelivered("typing failed: refused");
                break;
            case Do::HoldDeliveries:
                clipboard->holdLive = true;
                break;
            case Do::ReleaseUntyped:
                clipboard->holdLive = false;
                // Set before the release, so that the delivery still out comes back with this
                // result and its text counts as not typed.
                clipboard->liveResult = DeliveryResult::notFocused("TextTarget is not focused");
                while (!clipboard->heldLive.empty()) clipboard->releaseLive();
                // The answer of the released delivery is handled first. The end delivery was held
                // back by it, so the paste pause has to pass after that, although the row's Close
                // step already moved the clock once.
                clock->runUntilIdle();
                clock->advance(AppDelegate::kPasteDelaySeconds);
                break;
        }
    }

    std::string liveAtStop;
};

class LiveInsertion : public Live, public ::testing::WithParamInterface<LiveRow> {};

// The end-of-dictation text is what the history keeps; the end delivery alone would type
// a space and then that text.
TEST_P(LiveInsertion, WhatLandsIsExactlyWhatTheEndWouldHaveTyped) {
    const LiveRow& row = GetParam();
    // Replaced after the launch but before the recording starts, so the whole dictation is
    // assembled with the row's rules.
    rules = CustomDictionary::compile(row.rules);
    startGesture(RecordingMode::Long);
    tokenArrives();

    for (const auto& step : row.steps) play(step);

    // An assertion that stops the test, because front() on an empty history would be undefined.
    ASSERT_EQ(history->entries.size(), 1u);
    const std::string endText = history->entries.front().text;
    // In FocusAwayUntilTheStop, " Start right here." lands live and " More words now." at the end.
    // Together they equal a space plus the history text, with nothing lost, repeated or joined
    // wrongly.
    EXPECT_EQ(landed(), " " + endText);
    EXPECT_EQ(liveAtStop, row.liveBeforeStop);
    EXPECT_EQ(clipboard->stored, " " + endText) << "paste-again holds the whole text once";
    EXPECT_TRUE(clipboard->heldLive.empty());
}

const Step stop{Do::Stop};
const Step closed{Do::Close};

// The rows differ in why text is still missing at the stop. In EmptyFinal the interim "four" is
// withdrawn by an empty final and never lands. In RuleSpanningTwoSegments the live part ends in a
// space, so the end delivery must begin with "every" and add no second space. In
// StopInTheMiddleOfASegment an interim that arrives after the stop replaces the earlier one, and
// "and the second half" is what the end types.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LiveInsertion,
    ::testing::Values(
        LiveRow{
            "SeveralFinals",
            {},
            {{Do::Final, "Hello there."}, {Do::Final, "How are you today?"}, {Do::Final, "Fine thanks."}, stop, closed},
            " Hello there. How are you today? Fine thanks."},
        LiveRow{"InterimReplaced",
                {},
                {{Do::Interim, "so the"},
                 {Do::Interim, "so the plan"},
                 {Do::Final, "So the plan is set."},
                 {Do::Interim, "and then"},
                 {Do::Final, "And then we go."},
                 stop,
                 closed},
                " So the plan is set. And then we go."},
        LiveRow{"EmptyFinal",
                {},
                {{Do::Final, "One two three."},
                 {Do::Interim, "four"},
                 {Do::Final, ""},
                 {Do::Final, "Five six."},
                 stop,
                 closed},
                " One two three. Five six."},
        LiveRow{
            "RuleSpanningTwoSegments",
            {{"open ai", "OpenAI"}},
            {{Do::Final, "We use open"}, {Do::Final, "ai every day."}, {Do::Final, "It helps a lot."}, stop, closed},
            // A rule holds back as much text as its longest match could still reach.
            " We use OpenAI "},
        LiveRow{"PunctuationRepairAtABoundary",
                // The rule's output puts a capital right after a full stop: the repair then
                // inserts a space there, across the join of the two segments.
                {{"dot net", ".NET"}},
                {{Do::Final, "We build on asp dot"},
                 {Do::Final, "net Core today."},
                 {Do::Final, "And ship it."},
                 stop,
                 closed},
                " We build on asp . NET "},
        LiveRow{"StopInTheMiddleOfASegment",
                {},
                {{Do::Final, "First part is done."},
                 {Do::Interim, "and the second"},
                 stop,
                 {Do::Interim, "and the second half"},
                 closed},
                " First part is done."},
        LiveRow{"FocusMovesAwayAndBack",
                {},
                {{Do::Final, "Start right here."},
                 {Do::FocusAway},
                 {Do::Final, "More words now."},
                 {Do::Final, "Even more."},
                 {Do::FocusBack},
                 {Do::Final, "The last one."},
                 stop,
                 closed},
                " Start right here. More words now. Even more. The last one."},
        LiveRow{"FocusAwayUntilTheStop",
                {},
                {{Do::Final, "Start right here."}, {Do::FocusAway}, {Do::Final, "More words now."}, stop, closed},
                " Start right here."},
        LiveRow{"DeliveryFails",
                {},
                {{Do::Final, "Alpha beta gamma."},
                 {Do::FailDeliveries},
                 {Do::Final, "Delta epsilon zeta."},
                 {Do::Final, "Eta theta."},
                 stop,
                 closed},
                " Alpha beta gamma."},
        LiveRow{"StopWhileALiveDeliveryIsOutAndComesBackUntyped",
                {},
                {{Do::Final, "One two three."},
                 {Do::HoldDeliveries},
                 {Do::Final, "Four five six."},
                 stop,
                 closed,
                 {Do::ReleaseUntyped}},
                " One two three."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Live, WhileTheWindowIsNotFocusedTheOverlaySaysTheTextWaits) {
    startGesture(RecordingMode::Long);
    tokenArrives();
    // The focus moves once the recording is running, so the remembered window stays kEditor while
    // another one is in front.
    workspace->front = kOther;
    clipboard->liveResult = DeliveryResult::notFocused("TextTarget is not focused");
    result("Some words here.");
    EXPECT_THAT(overlay->lastShown(), ::testing::HasSubstr("Text waiting for Editor"));

    workspace->front = kEditor;
    clipboard->liveResult = DeliveryResult::delivered();
    // Getting the focus back triggers nothing by itself; the waiting text goes out at the next
    // focus poll.
    clock->advance(AppDelegate::kLiveFocusPollSeconds);

    EXPECT_EQ(joined(clipboard->live), " Some words here.");
    // Once the text has landed, the waiting notice gives way to the plain transcript.
    EXPECT_EQ(overlay->lastShown(), "Some words here.");
}

TEST_F(Live, AFailedDeliveryStopsItForTheRecordingWithOneMessage) {
    startGesture(RecordingMode::Long);
    tokenArrives();
    clipboard->liveResult = DeliveryResult::notDelivered("typing failed: refused");
    result("First words here.");
    // Deliveries would succeed again from here on. What keeps the second and third results from
    // landing live is therefore the delegate's own decision to stop, not the fake.
    clipboard->liveResult = DeliveryResult::delivered();
    result("Second words here.");
    result("Third words here.");

    EXPECT_THAT(clipboard->live, ::testing::IsEmpty());
    const auto calls = journal->calls();
    // rfind with position 0 tests for a prefix. A count of one means the failed attempt was not
    // repeated. The calls of the end delivery, pasteText and pasteTextOnlyInto, do not match this
    // prefix.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("clipboard.pasteTextInto", 0) == 0; }),
              1);
    const auto lines = log.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("Type as I speak stopped") != std::string::npos; }),
        1);
    // Two more results arrived after the failure, and the message is still part of what the
    // overlay shows.
    EXPECT_THAT(overlay->lastShown(), ::testing::HasSubstr("Typing failed — the rest follows at the end"));
}

// After live typing, the dictation is logged as pasted only once what followed at the end
// was delivered too (at once when nothing was left); the history keeps it once either way.
TEST_F(Live, TheDictationIsLoggedPastedOnlyOnceItsRestWasDelivered) {
    struct Case {
        const char* name;
        bool restLeft;
        DeliveryResult restResult;
        bool pasted;
    };
    // In the last case the end delivery would fail if it were asked for. Logging the dictation as
    // pasted there proves that no end delivery was needed.
    const std::vector<Case> cases = {
        {"rest delivered", true, DeliveryResult::delivered(), true},
        {"rest reached no window", true, DeliveryResult::notDelivered("no window has the keyboard focus"), false},
        {"all of it live", false, DeliveryResult::notDelivered("not asked"), true},
    };
    for (const auto& c : cases) {
        // One application serves the three cases, so what the previous case left in the fakes is
        // removed before the next recording.
        history->entries.clear();
        clipboard->pasted.clear();
        clipboard->result = c.restResult;
        log.clear();

        startGesture(RecordingMode::Long);
        tokenArrives();
        result("Hello there.");
        // An interim at the close is not typed live: the end delivers it.
        result("How are you?", !c.restLeft);
        stopGesture();
        close();
        clock->advance(AppDelegate::kPasteDelaySeconds);

        EXPECT_EQ(clipboard->pasted.empty(), !c.restLeft) << c.name;
        // 25 is the length of the whole dictation: 12 for "Hello there.", a space, and 12 for "How
        // are you?". The part typed live is counted, the leading space is not.
        EXPECT_EQ(log.contains("Transcript pasted: 25 characters"), c.pasted) << c.name;
        EXPECT_EQ(log.contains("Transcript not delivered: no window has the keyboard focus"), !c.pasted) << c.name;
        ASSERT_EQ(history->entries.size(), 1u) << c.name;
        EXPECT_EQ(history->entries.front().text, "Hello there. How are you?") << c.name;
    }
}

// A live part still being typed at the stop holds the end delivery back: until both are
// done the program is busy delivering (a paste-again would land in the middle of them).
TEST_F(Live, TheProgramIsBusyDeliveringWhileTheLastLivePartIsStillOut) {
    // Set before the recording starts, so the first live part is already kept out and is still
    // unanswered at the stop and the close.
    clipboard->holdLive = true;
    startGesture(RecordingMode::Long);
    tokenArrives();
    result("Hello there.");
    stopGesture();
    close();
    // Read before the release below, while the live part has no answer yet.
    const bool whileLivePartOut = app->isDelivering();
    clipboard->holdLive = false;
    while (!clipboard->heldLive.empty()) clipboard->releaseLive();
    // The released part's answer has to be handled before the paste pause can lead to the end of
    // the delivery.
    clock->runUntilIdle();
    clock->advance(AppDelegate::kPasteDelaySeconds);

    EXPECT_TRUE(whileLivePartOut);
    EXPECT_FALSE(app->isDelivering());
    EXPECT_TRUE(log.contains("Transcript pasted: 12 characters"));
}

// Each row turns live typing off by one condition alone: the setting is off in a long recording,
// or the recording is short with the setting on.
struct OffRow {
    const char* name;
    bool setting;
    RecordingMode mode;
};
void PrintTo(const OffRow& row, std::ostream* os) { *os << row.name; }

class WithoutLiveInsertion : public Live, public ::testing::WithParamInterface<OffRow> {};

// A short recording delivers at the release: typing while the gesture's key is held
// would combine with it.
TEST_P(WithoutLiveInsertion, TheWholeTextIsDeliveredAtTheEnd) {
    const OffRow& row = GetParam();
    // Overrides the true that SetUp stored. The application is already running, so the setting has
    // to be read after the launch for the SettingOff row to hold.
    defaults->setBool(names::kLiveInsertionKey, row.setting);
    startGesture(row.mode);
    tokenArrives();
    result("Hello there.");
    result("How are you?");
    stopGesture();
    close();
    clock->advance(AppDelegate::kPasteDelaySeconds);

    const auto calls = journal->calls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c) { return c.rfind("clipboard.pasteTextInto", 0) == 0; }));
    // The two finals arrive as one piece with a single leading space, in one delivery.
    EXPECT_THAT(clipboard->pasted, ::testing::ElementsAre(" Hello there. How are you?"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WithoutLiveInsertion,
                         ::testing::Values(OffRow{"SettingOff", false, RecordingMode::Long},
                                           OffRow{"ShortRecording", true, RecordingMode::Short}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlovo::test
