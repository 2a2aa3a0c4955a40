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
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::vector<std::string> done;
    std::vector<std::vector<std::string>> opened;
    std::vector<Command> ran;
    bool quitting = false;
    bool canDictate = true;
    bool commandFindsRecording = true;
    InstanceCommands commands{services()};

    InstanceCommands::Services services() {
        InstanceCommands::Services s;
        s.mainQueue = clock;
        s.isQuitting = [this] { return quitting; };
        s.showPreferences = [this] { done.push_back("preferences"); };
        s.showHistoryWindow = [this] { done.push_back("history"); };
        s.quit = [this] { done.push_back("quit"); };
        s.openURLs = [this](const std::vector<std::string>& urls) { opened.push_back(urls); };
        s.canDictate = [this] { return canDictate; };
        s.runDictationCommand = [this](Command c) {
            ran.push_back(c);
            return commandFindsRecording;
        };
        return s;
    }
};

TEST_F(InstanceCommandsFixture, WindowOptionsOpenTheirWindowAndAddressesGoToTheSignIn) {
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
    const auto doneBeforeTurn = done;
    clock->runUntilIdle();

    EXPECT_TRUE(answer.first);
    EXPECT_TRUE(doneBeforeTurn.empty());
    EXPECT_EQ(done, (std::vector<std::string>{"quit"}));
}

TEST_F(InstanceCommandsFixture, AQuittingProgramRefusesEveryMessage) {
    quitting = true;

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
        if (!c.name.empty()) args.push_back(c.name);

        const auto answer = commands.handle(args);

        EXPECT_EQ(answer, c.answer) << c.name;
        EXPECT_EQ(ran, c.ran ? std::vector<Command>{*c.ran} : std::vector<Command>{}) << c.name;
        EXPECT_EQ(log.contains("Dictation command: " + c.name), c.answer.first) << c.name;
    }
}

}  // namespace
}  // namespace parlovo
