/*
 * Exercises StatusMenuController through a view that records what it is told to show. Each setMenu
 * call appends a copy of the menu, so menus.back() is the current one and a rebuild shows up as a
 * new entry. The services read and write the fixture's own history and language, which lets a test
 * change the state behind the controller and then look at the next menu, the log or the reported
 * problems.
 */
#include "app/StatusMenuController.h"

#include <gtest/gtest.h>

#include "fakes/FakeClipboardManager.h"
#include "fakes/FakeDeepgramWebSocket.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

// Writes into vectors owned by the fixture, so the records can be read without reaching the view
// inside the controller. Both pointers must be set before the first call, which makeView does.
struct RecordingView : StatusItemView {
    std::vector<std::vector<MenuItem>>* menus;
    std::vector<std::string>* events;
    void setIcon(StatusIcon icon) override { events->push_back(std::string("icon ") + statusIconSymbolName(icon)); }
    void setTinted(bool tinted) override { events->push_back(tinted ? "tint" : "plain"); }
    void setMenu(const std::vector<MenuItem>& items) override { menus->push_back(items); }
};

class StatusMenuControllerTest : public ::testing::Test {
protected:
    StatusMenuControllerTest() {
        StatusMenuController::Services s;
        s.mainQueue = clock;
        s.clipboardManager = clipboard;
        s.deepgramWebSocket = connection;
        // The callback for a chosen item is ignored here; tests call perform() on the controller
        // directly.
        s.makeView = [this](std::function<void(const MenuItem&)>) {
            ++viewsMade;
            auto v = std::make_unique<RecordingView>();
            v->menus = &menus;
            v->events = &events;
            return v;
        };
        s.email = [] { return std::optional<std::string>("ada@example.com"); };
        s.history = [this] { return history; };
        s.clearHistory = [this] { history.clear(); };
        s.languages = [] { return std::vector<LanguageChoice>{{"en", "English"}, {"de", "German"}}; };
        s.currentLanguage = [this] { return language; };
        s.setCurrentLanguage = [this](const std::string& c) { language = c; };
        s.openURL = [this](const std::string& u) { opened.push_back(u); };
        s.showDeliveryProblem = [this](const std::string& m) { problems.push_back(m); };
        s.supportEmail = "help@example.com";
        controller = std::make_unique<StatusMenuController>(s);
        // Done here so that each test starts with a view and a first menu already in place.
        controller->setupStatusItem();
    }

    test::LogCapture log;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::shared_ptr<test::FakeClipboardManager> clipboard = std::make_shared<test::FakeClipboardManager>();
    std::shared_ptr<test::FakeDeepgramWebSocket> connection = std::make_shared<test::FakeDeepgramWebSocket>();
    std::vector<RecentTranscript> history{{"now", "newest"}, {"1m ago", "older"}};
    std::string language = "en";
    std::vector<std::vector<MenuItem>> menus;
    std::vector<std::string> events;
    std::vector<std::string> opened;
    std::vector<std::string> problems;
    int viewsMade = 0;
    // Declared last so that it is destroyed first, while the vectors its services and view refer
    // to still exist.
    std::unique_ptr<StatusMenuController> controller;
};

TEST_F(StatusMenuControllerTest, RecentItemPastesTheEntryNowAtItsPositionWithoutASpace) {
    controller->pasteHistoryItem(1);
    history.pop_back();  // deleted in the history window since the menu was built
    // Only position 0 is left by now, so position 1 must neither paste nor log; the single "older"
    // and the single log line come from the first call.
    controller->pasteHistoryItem(1);

    EXPECT_EQ(clipboard->pasted, (std::vector<std::string>{"older"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Pasting history item 1"}));
}

TEST_F(StatusMenuControllerTest, RecentItemThatReachedNoWindowIsReportedSo) {
    clipboard->result = DeliveryResult::notDelivered("no window has the keyboard focus");

    controller->pasteHistoryItem(0);
    // Lets queued work run before the log and the problems are read.
    clock->runUntilIdle();

    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"Pasting history item 0",
                                        "History item 0 not delivered: no window has the keyboard focus"}));
    // The user gets a general message, while the precise reason goes only to the log.
    EXPECT_EQ(problems, (std::vector<std::string>{"Couldn't paste into this window"}));
}

TEST_F(StatusMenuControllerTest, ChoosingALanguageStoresItTellsTheConnectionAndTicksIt) {
    // A copy, not a reference: perform() leads to another push_back on menus, which may move its
    // elements. Index 3 is the language submenu, and 1 is German in the order of the languages
    // service.
    MenuItem german = menus.back()[3].submenu[1];
    controller->perform(german);

    EXPECT_EQ(language, "de");
    EXPECT_EQ(connection->language, "de");
    EXPECT_TRUE(menus.back()[3].submenu[1].checked);
    EXPECT_TRUE(log.contains("Language set to: de"));
}

TEST_F(StatusMenuControllerTest, ClearHistoryRebuildsAndSetupIsOnce) {
    controller->clearHistory();
    // A second setup must not make another view, hence viewsMade stays 1 below.
    controller->setupStatusItem();

    EXPECT_EQ(menus.back()[2].submenu[0].title, "No transcripts yet");
    EXPECT_EQ(viewsMade, 1);
    EXPECT_EQ(events.front(), "icon mic.fill");
}

TEST_F(StatusMenuControllerTest, EmailSupportOpensTheMailProgramAndFlashRunsOnTheClock) {
    controller->emailSupport();
    controller->flashStatusItem();
    // Long enough for the whole flash, whose three tinted ticks are counted below.
    clock->advance(3);

    // Fatal on purpose, because the next line reads opened[0].
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 tests for a prefix, so the text of the mail body is left open.
    EXPECT_EQ(opened[0].rfind("mailto:help@example.com?subject=Parlovo%20support&body=", 0), 0u);
    EXPECT_EQ(std::count(events.begin(), events.end(), "tint"), 3);
}

}  // namespace
}  // namespace parlovo
