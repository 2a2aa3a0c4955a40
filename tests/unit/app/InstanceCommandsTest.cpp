/*
 * Tests how command-line style arguments, passed to a running program, are turned into actions and
 * an answer. Each test calls handle(), whose result pairs an accepted flag with the text of a
 * refusal, and compares it with what the fixture's callbacks recorded. Those callbacks read and
 * write the fixture's fields, so a test steers the program's state by assigning to them. Work
 * queued on the virtual clock, such as quitting, needs runUntilIdle() before its effect can be
 * checked.
 */
#include "app/InstanceCommands.h"

#include <gtest/gtest.h>

#include <optional>

#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using Args = std::vector<std::string>;
using Command = InstanceCommands::DictationCommand;

struct InstanceCommandsFixture : ::testing::Test {
    test::LogCapture log;
    // Must stay above `commands`: members are initialised in declaration order, and services()
    // copies this pointer into the queue it hands over.
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::vector<std::string> done;
    std::vector<std::vector<std::string>> opened;
    std::vector<Command> ran;
    bool quitting = false;
    bool canDictate = true;
    bool commandFindsRecording = true;
    bool commandStarts = true;  // what the hotkey manager says the command would do now
    bool delivering = false;
    // Declared last so that every field the callbacks refer to already exists when services()
    // runs, and is still alive while this object is destroyed.
    InstanceCommands commands{services()};

    // The callbacks capture `this` and look the flags up when called, not when built. That is why
    // a test can change `quitting` or `delivering` after `commands` has been constructed.
    InstanceCommands::Services services() {
        InstanceCommands::Services s;
        s.mainQueue = clock;
        s.isQuitting = [this] { return quitting; };
        s.showPreferences = [this] { done.push_back("preferences"); };
        s.showHistoryWindow = [this] { done.push_back("history"); };
        s.quit = [this] { done.push_back("quit"); };
        s.openURLs = [this](const std::vector<std::string>& urls) { opened.push_back(urls); };
        s.canDictate = [this] { return canDictate; };
        // The command is noted before the result is returned, so a command that finds no recording
        // still appears in `ran`.
        s.runDictationCommand = [this](Command c) {
            ran.push_back(c);
            return commandFindsRecording;
        };
        s.dictationCommandStarts = [this](Command) { return commandStarts; };
        s.isDelivering = [this] { return delivering; };
        return s;
    }
};

TEST_F(InstanceCommandsFixture, WindowOptionsOpenTheirWindowAndAddressesGoToTheSignIn) {
    // Unknown options are accepted and ignored, as is an empty list. In the fourth case the two
    // addresses around "--unknown" arrive in a single openURLs call, in their order, hence one
    // inner list of two.
    const struct {
        Args args;
        std::vector<std::string> done;
        std::vector<std::vector<std::string>> opened;
    } cases[] = {
        {{"--preferences"}, {"preferences"}, {}},
        {{"--history"}, {"history"}, {}},
        {{}, {}, {}},
        {{"parlovo://auth/callback#a=1", "--unknown", "parlovo://auth/callback#b=2"},
         {},
         {{"parlovo://auth/callback#a=1", "parlovo://auth/callback#b=2"}}},
        {{"--unknown"}, {}, {}},
    };
    for (const auto& c : cases) {
        done.clear();
        opened.clear();

        const auto answer = commands.handle(c.args);
        clock->runUntilIdle();

        EXPECT_EQ(answer, (InstanceCommands::Answer{true, ""})) << testing::PrintToString(c.args);
        EXPECT_EQ(done, c.done) << testing::PrintToString(c.args);
        EXPECT_EQ(opened, c.opened) << testing::PrintToString(c.args);
    }
}

TEST_F(InstanceCommandsFixture, QuitIsAnsweredFirstAndRunsOnTheNextTurn) {
    const auto answer = commands.handle({"--quit"});
    // A copy taken before the clock runs: it shows that the answer is returned while quit hasn't
    // been called yet, leaving time for it to reach the sender.
    const auto doneBeforeTurn = done;
    clock->runUntilIdle();

    EXPECT_TRUE(answer.first);
    EXPECT_TRUE(doneBeforeTurn.empty());
    EXPECT_EQ(done, (std::vector<std::string>{"quit"}));
}

TEST_F(InstanceCommandsFixture, AQuittingProgramRefusesEveryMessage) {
    quitting = true;

    // One window option and one dictation command, because the refusal has to come ahead of both
    // kinds of handling.
    const auto preferences = commands.handle({"--preferences"});
    const auto dictation = commands.handle({"--dictation", "toggle"});
    clock->runUntilIdle();

    EXPECT_EQ(preferences, (InstanceCommands::Answer{false, "Parlovo is quitting"}));
    EXPECT_EQ(dictation, (InstanceCommands::Answer{false, "Parlovo is quitting"}));
    EXPECT_TRUE(done.empty());
    EXPECT_TRUE(ran.empty());
}

TEST_F(InstanceCommandsFixture, DictationCommandsRunByNameWhenSignedInAndSayWhyNot) {
    const struct {
        std::string name;
        bool canDictate;
        // Becomes the return value of runDictationCommand. With "release" and false, the command
        // does run but the answer is a refusal, unlike the last three cases, where nothing runs.
        bool findsRecording;
        InstanceCommands::Answer answer;
        std::optional<Command> ran;
    } cases[] = {
        {"toggle", true, true, {true, ""}, Command::Toggle},
        {"hold", true, true, {true, ""}, Command::Hold},
        {"release", true, true, {true, ""}, Command::Release},
        {"paste-again", true, true, {true, ""}, Command::PasteAgain},
        {"release", true, false, {false, "nothing to release — no matching recording"}, Command::Release},
        {"toggle", false, true, {false, "Parlovo is not signed in — sign in first"}, std::nullopt},
        {"stop", true, true, {false, "unknown dictation command: stop"}, std::nullopt},
        {"", true, true, {false, "unknown dictation command: "}, std::nullopt},
    };
    for (const auto& c : cases) {
        ran.clear();
        log.clear();
        canDictate = c.canDictate;
        commandFindsRecording = c.findsRecording;
        Args args{"--dictation"};
        // An empty name stands for "--dictation" given without a value; the expected answer then
        // ends right after the colon.
        if (!c.name.empty()) args.push_back(c.name);

        const auto answer = commands.handle(args);

        // No runUntilIdle() before these checks: dictation commands are expected to have run by
        // the time handle() returns, since the answer depends on their result.
        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(ran, c.ran ? std::vector<Command>{*c.ran} : std::vector<Command>{}) << c.name;
        // The log line is expected exactly when the command was accepted, so the flag of the
        // answer serves as the expected value.
        EXPECT_EQ(log.contains("Dictation command: " + c.name), c.answer.first) << c.name;
    }
}

// A command that starts something and waited too long for a busy main thread is answered
// "busy" and not carried out; stops, quits and addresses always are. While a dictation's
// text is still being delivered, windows and pastes are refused too (they would take the
// focus or land on top of it), recordings may start.
TEST_F(InstanceCommandsFixture, StartsThatCameLateOrDuringADeliveryAreAnsweredBusy) {
    // The cases fix the limit only loosely: 0.4 s is accepted and 3.0 s is refused, so it lies
    // somewhere between.
    const Seconds late{3.0}, inTime{0.4};
    const struct {
        const char* name;
        Args args;
        // No value means the sender didn't report a waiting time, which is treated as being in
        // time.
        std::optional<Seconds> waited;
        // Fed to dictationCommandStarts. It separates the toggle cases: after 3 s a toggle that
        // would start is refused, while one that would stop is carried out even after 30 s.
        bool starts;
        bool delivering;
        bool accepted;
        std::vector<std::string> done;
        std::vector<Command> ran;
    } cases[] = {
        {"preferences in time", {"--preferences"}, inTime, true, false, true, {"preferences"}, {}},
        {"preferences late", {"--preferences"}, late, true, false, false, {}, {}},
        {"history late", {"--history"}, late, true, false, false, {}, {}},
        {"preferences from a sender that does not say",
         {"--preferences"},
         std::nullopt,
         true,
         false,
         true,
         {"preferences"},
         {}},
        {"preferences during a delivery", {"--preferences"}, inTime, true, true, false, {}, {}},
        {"toggle that would start, late", {"--dictation", "toggle"}, late, true, false, false, {}, {}},
        {"toggle that would start, in time",
         {"--dictation", "toggle"},
         inTime,
         true,
         false,
         true,
         {},
         {Command::Toggle}},
        {"toggle that stops, however late",
         {"--dictation", "toggle"},
         Seconds{30},
         false,
         false,
         true,
         {},
         {Command::Toggle}},
        {"hold, late", {"--dictation", "hold"}, late, true, false, false, {}, {}},
        {"release, however late", {"--dictation", "release"}, Seconds{30}, false, false, true, {}, {Command::Release}},
        {"paste-again, late", {"--dictation", "paste-again"}, late, true, false, false, {}, {}},
        {"paste-again during a delivery", {"--dictation", "paste-again"}, inTime, true, true, false, {}, {}},
        {"a recording may start during a delivery",
         {"--dictation", "toggle"},
         inTime,
         true,
         true,
         true,
         {},
         {Command::Toggle}},
        {"quit, however late", {"--quit"}, Seconds{30}, true, true, true, {"quit"}, {}},
        {"addresses, however late", {"parlovo://auth/callback?code=1"}, Seconds{30}, true, true, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        done.clear();
        ran.clear();
        opened.clear();
        log.clear();
        commandStarts = c.starts;
        delivering = c.delivering;

        const auto answer = commands.handle(c.args, c.waited);
        // Run for refused cases too, so that an action wrongly queued for a later turn would show
        // up in `done`.
        clock->runUntilIdle();

        EXPECT_EQ(answer.first, c.accepted) << answer.second;
        if (!c.accepted) {
            EXPECT_NE(answer.second.find("busy"), std::string::npos) << answer.second;
            // A late toggle gives "Instance command refused: dictation toggle came 3.0 s late
            // (Parlovo was busy)", while a window option keeps its dashes. The 3.0 is fixed text,
            // so a new case refused for lateness has to use `late` as its waiting time.
            EXPECT_TRUE(log.contains(
                "Instance command refused: " +
                std::string(c.args[0] == "--dictation" ? "dictation " + c.args[1] : c.args[0]) +
                (c.delivering ? " while a transcript is being delivered" : " came 3.0 s late (Parlovo was busy)")));
        }
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(ran, c.ran);
        // rfind with position 0 matches at the start alone, making this a prefix test: a case that
        // begins with an address expects one openURLs call, the others none.
        EXPECT_EQ(opened.size(), c.args[0].rfind("parlovo:", 0) == 0 ? 1u : 0u);
    }
}

}  // namespace
}  // namespace parlovo
