/*
 * Drives the welcome window through its real widgets and checks what the user sees and what
 * closing it leaves behind. The fixture wires a controller to in-memory defaults, a captured log
 * and a delegate that records its calls; helpers then find cards, key caps and labels by object
 * name. The closing tests look at the seen flag, the delegate calls and the log. Tests without a
 * window cover the splitting of gesture names and the reading of stored ones, and the last test
 * swaps in desktop shortcuts held in a map.
 */
#include "ui/onboarding/WelcomeWindowController.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <map>

#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

class RecordingDelegate : public WelcomeWindowControllerDelegate {
public:
    void welcomeWindowDidRequestPreferences() override { calls.push_back("preferences"); }
    // The call is recorded before onFinish runs, because onFinish may destroy the controller that
    // is calling.
    void welcomeWindowDidFinish() override {
        calls.push_back("finish");
        if (onFinish) onFinish();
    }
    std::vector<std::string> calls;
    std::function<void()> onFinish;
};

struct WelcomeWindowTest : ::testing::Test {
    QApplication& app = test::qtTestApp();
    test::LogCapture log;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    RecordingDelegate delegate;

    // The delegate is set before the window is shown. The controller gets a plain pointer to it,
    // so it has to go before the fixture does, which a local variable in the test body ensures.
    std::unique_ptr<WelcomeWindowController> shown(OnboardingHotkeys hotkeys = {}) {
        auto controller = std::make_unique<WelcomeWindowController>(defaults, std::move(hotkeys));
        controller->setDelegate(&delegate);
        controller->showWindow();
        return controller;
    }

    // Cards share the object name "card" and are told apart by their cardName property. Null means
    // the page has no such card, which the GNOME test relies on.
    static QWidget* card(WelcomeWindowController& c, const char* name) {
        for (auto* frame : c.page()->findChildren<QFrame*>("card"))
            if (frame->property("cardName").toString() == name) return frame;
        return nullptr;
    }
    // findChildren follows the object tree, not the layout, so the caps are sorted by x to read
    // left to right as on screen.
    static std::vector<QFrame*> caps(QWidget* card) {
        auto list = card->findChildren<QFrame*>("keyCap");
        std::vector<QFrame*> out(list.begin(), list.end());
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        return out;
    }
    static QStringList capTexts(QWidget* card) {
        QStringList texts;
        for (auto* cap : caps(card)) texts << cap->findChild<QLabel*>("keyCapText")->text();
        return texts;
    }
    static QStringList labelTexts(QWidget* card) {
        QStringList texts;
        for (auto* label : card->findChildren<QLabel*>())
            if (label->objectName() != "keyCapText" && !label->text().isEmpty()) texts << label->text();
        return texts;
    }
};

TEST(WelcomeBadgeTexts, SplitsDisplayNamesIntoKeyCaps) {
    struct Case {
        std::string display;
        std::vector<std::string> caps;
    };
    // The prefix "Double-tap " goes and the rest is doubled unsplit, so "Right Alt" stays one cap;
    // without the prefix a plus sign splits, and other names stay whole.
    const Case cases[] = {
        {"Double-tap Ctrl", {"Ctrl", "Ctrl"}},
        {"Double-tap Right Alt", {"Right Alt", "Right Alt"}},
        {"Ctrl+Shift+D", {"Ctrl", "Shift", "D"}},
        {"Hold Right Alt", {"Hold Right Alt"}},
        {"Double-tapCtrl", {"Double-tapCtrl"}},  // the space belongs to the prefix
        {"F5", {"F5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WelcomeWindowController::badgeTexts(c.display), c.caps) << c.display;
}

TEST_F(WelcomeWindowTest, DefaultGesturesShowTwoCtrlCapsAndOneRightAltCap) {
    auto controller = shown();

    EXPECT_EQ(capTexts(card(*controller, "B")), (QStringList{"Ctrl", "Ctrl"}));
    EXPECT_EQ(capTexts(card(*controller, "C")), (QStringList{"Right Alt"}));
    EXPECT_TRUE(labelTexts(card(*controller, "B")).contains("Double-tap Ctrl to start. Tap again to stop."));
    EXPECT_TRUE(labelTexts(card(*controller, "C")).contains("Hold Right Alt to record. Release to stop."));
    EXPECT_EQ(controller->window()->windowTitle(), "Welcome to Parlovo");
    EXPECT_EQ(controller->window()->findChild<QScrollArea*>()->verticalScrollBar()->value(), 0);  // the page's top
}

TEST_F(WelcomeWindowTest, ACombinationShowsOneCapPerKeyEightApartOnOneBaseline) {
    auto controller = shown({"Ctrl+Shift+D", "Hold Right Alt"});

    const auto keys = caps(card(*controller, "B"));

    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(capTexts(card(*controller, "B")), (QStringList{"Ctrl", "Shift", "D"}));
    EXPECT_EQ(keys[0]->x(), 16);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        // right() is the last pixel inside the cap, so 1 leads to the first one outside and 8 is
        // the gap: a cap at 16 that is 40 wide has right() 55, and the next starts at 64.
        EXPECT_EQ(keys[i]->x(), keys[i - 1]->geometry().right() + 1 + 8);
        EXPECT_EQ(keys[i]->geometry().bottom(), keys[0]->geometry().bottom());
    }
    // bottom() is likewise the last row inside: 82 - 44 = 38, so the caps end on row 37.
    EXPECT_EQ(keys[0]->geometry().bottom() + 1, 82 - 44);  // bottom 44 above the card's bottom
}

// The short card shows one cap: "Hold Right Alt" loses its first word there, while a name without
// that word is kept whole and not split at the plus, unlike on the long card.
TEST_F(WelcomeWindowTest, AShortGestureWithoutHoldKeepsItsNameOnTheCap) {
    auto controller = shown({"Double-tap Ctrl", "Ctrl+Space"});

    EXPECT_EQ(capTexts(card(*controller, "C")), (QStringList{"Ctrl+Space"}));
    EXPECT_TRUE(labelTexts(card(*controller, "C")).contains("Ctrl+Space to record. Release to stop."));
}

TEST_F(WelcomeWindowTest, EveryWayOutCompletesOnceSetsTheFlagAndLogs) {
    struct Case {
        const char* name;
        std::function<void(WelcomeWindowController&)> close;
    };
    const Case cases[] = {
        {"close button", [](WelcomeWindowController& c) { c.window()->close(); }},
        {"Get Started",
         [](WelcomeWindowController& c) { c.window()->findChild<QPushButton*>("getStartedButton")->click(); }},
        {"Return",
         [](WelcomeWindowController& c) {
             QApplication::setActiveWindow(c.window());
             // The key goes to the window itself, not to a button, so this covers the window's own
             // handling of Return.
             QTest::keyClick(c.window(), Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        // The cases share one fixture, so flag, calls and log are cleared each time; otherwise a
        // pass could come from the case before.
        defaults->remove(WelcomeWindowController::kSeenKey);
        delegate.calls.clear();
        log.clear();
        auto controller = shown();

        c.close(*controller);

        EXPECT_EQ(defaults->getBool(WelcomeWindowController::kSeenKey), true) << c.name;
        EXPECT_EQ(delegate.calls, (std::vector<std::string>{"finish"})) << c.name;
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Onboarding complete \u2014 menu bar icon flashed"}))
            << c.name;
        EXPECT_EQ(controller->window(), nullptr) << c.name;
    }
}

TEST_F(WelcomeWindowTest, TheDelegateMayReleaseTheControllerWhenTheWindowCloses) {
    auto controller = shown();
    // The controller is destroyed inside its own callback, with the button's click still on the
    // stack.
    delegate.onFinish = [&] { controller.reset(); };

    controller->window()->findChild<QPushButton*>("getStartedButton")->click();
    // No event loop runs here, so deletions queued with deleteLater are carried out by hand, while
    // the test can still fail on them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(controller, nullptr);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"finish"}));
}

TEST_F(WelcomeWindowTest, WithoutADelegateClosingOnlySetsTheFlag) {
    WelcomeWindowController controller(defaults, {});
    controller.showWindow();

    controller.window()->close();

    EXPECT_EQ(defaults->getBool(WelcomeWindowController::kSeenKey), true);
    // Without a delegate the flag is stored but the completion line is not logged.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WelcomeWindowTest, OpenPreferencesAsksTheDelegateAndLeavesTheWindowOpen) {
    auto controller = shown();

    controller->window()->findChild<QPushButton*>("openPreferencesButton")->click();

    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"preferences"}));
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(defaults->has(WelcomeWindowController::kSeenKey));
}

TEST_F(WelcomeWindowTest, ShowingAgainReusesTheOpenWindow) {
    auto controller = shown();
    QWidget* first = controller->window();

    controller->showWindow();

    EXPECT_EQ(controller->window(), first);
}

TEST(OnboardingHotkeys, ReadsTheStoredDisplayNamesWithDefaults) {
    MemoryUserDefaults defaults;
    // Read while the store is empty, so it holds the built-in names; the later read falls back
    // field by field.
    const auto fallback = OnboardingHotkeys::fromDefaults(defaults);
    defaults.setString("hotkey.long.display", "Ctrl+Shift+D");
    defaults.setInt("hotkey.short.display", 3);  // wrong type reads as absent

    const auto stored = OnboardingHotkeys::fromDefaults(defaults);

    EXPECT_EQ(fallback.longDisplay, "Double-tap Ctrl");
    EXPECT_EQ(fallback.shortDisplay, "Hold Right Alt");
    EXPECT_EQ(stored.longDisplay, "Ctrl+Shift+D");
    EXPECT_EQ(stored.shortDisplay, "Hold Right Alt");
}

}  // namespace
}  // namespace parlovo

namespace parlovo {
namespace {

// GNOME's custom shortcuts as a map.
class MapDesktopShortcuts : public DesktopShortcuts {
public:
    std::map<Action, std::string> bound;
    std::optional<std::string> binding(Action a) override {
        auto it = bound.find(a);
        return it == bound.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Result<std::string> setUp(Action a) override {
        return bound[a] = a == Action::ToggleDictation ? "<Control><Alt>d" : "<Control><Alt>v";
    }
    Status remove(Action a) override {
        bound.erase(a);
        return success();
    }
};

TEST_F(WelcomeWindowTest, OnGnomeTheGestureCardsGiveWayToTheShortcutSetUp) {
    MapDesktopShortcuts gnome;
    // The setup and its map come before the controller, so they outlive it.
    DesktopShortcutSetup setup(gnome, *defaults);
    auto controller = std::make_unique<WelcomeWindowController>(defaults, OnboardingHotkeys{});
    controller->setDesktopShortcuts(&setup);
    controller->showWindow();
    EXPECT_EQ(card(*controller, "C"), nullptr);
    auto* button = controller->page()->findChild<QPushButton*>("desktopShortcutsButton");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(controller->page()->findChild<QLabel*>("holdToTalkLabel")->text(),
              "Hold-to-talk is not possible on GNOME 43.");

    button->click();

    // One click binds two actions, and the label then starts with the first one in readable form.
    EXPECT_EQ(gnome.bound.size(), 2u);
    EXPECT_EQ(defaults->getBool("desktopShortcuts"), true);
    EXPECT_TRUE(controller->page()->findChild<QLabel*>("desktopShortcutsLabel")->text().startsWith("Ctrl+Alt+D"));
    EXPECT_FALSE(button->isEnabled());
}

}  // namespace
}  // namespace parlovo
