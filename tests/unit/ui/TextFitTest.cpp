// Every label, button and checkbox of every window shows its whole text at the window's
// size, with the desktop's default font and with a larger one: a clipped "Press keys..."
// read "ress keys." to a user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <functional>

#include "fakes/FakeClipboard.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"
#include "ui/history/HistoryWindowController.h"
#include "ui/onboarding/WelcomeWindowController.h"
#include "ui/preferences/DictionaryEditorController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/signin/LoginWindowController.h"

namespace parlovo {
namespace {

// The width a button's text needs and the width its style leaves for it.
std::pair<int, int> buttonWidths(QAbstractButton* button) {
    // Measured with the button's own font metrics, so a larger font raises the need while the room
    // stays what the layout gave.
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    // The 4 stands for the gap in pixels between icon and text.
    const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    if (auto* box = qobject_cast<QCheckBox*>(button)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        // The style knows how much the tick box itself takes up, so the room for the text is asked
        // from it and not assumed.
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // QRect::right() is the last pixel inside, hence the + 1. The style's rectangle may reach
        // past the widget, so it is cut at the widget's edge: with a width of 200 and contents
        // from 20 to 219, min(219, 199) - 20 + 1 leaves 180.
        return {textWidth + iconWidth, std::min(contents.right(), box->width() - 1) - contents.left() + 1};
    }
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // initFrom() fills in only what all widgets share, such as size, state and font, so flatness
    // has to be added by hand for the style to see the button as it is drawn.
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->isFlat())
        option.features |= QStyleOptionButton::Flat;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {textWidth + iconWidth, contents.width()};
}

// What is cut off in `window`: one line per label, button or checkbox whose text needs more
// room than it has, or that reaches past its parent.
std::vector<std::string> clippedTexts(QWidget* window, const std::string& where) {
    // Texts and sizes changed just before the call take effect here, so the loop measures the
    // finished layout.
    QCoreApplication::processEvents();
    std::vector<std::string> clipped;
    auto report = [&](QWidget* w, const QString& text, const std::string& what) {
        clipped.push_back(where + ": \"" + text.toStdString() + "\" (" + w->metaObject()->className() + " " +
                          w->objectName().toStdString() + ") " + what);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // isVisibleTo() asks whether the widget would be seen if the window were, so hidden
        // labels, such as a conflict label without a message, are skipped.
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        const QRect inParent = w->geometry();
        // A widget's geometry is given in its parent's coordinates, so it is compared with the
        // parent's rect(), which starts at 0, 0.
        const bool outside = w->parentWidget() && !w->parentWidget()->rect().contains(inParent);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            // Style sheets set fonts when a widget is polished; measuring earlier could use the
            // wrong font.
            label->ensurePolished();
            if (label->wordWrap()) {
                // A wrapping label adapts to its width by adding lines, so what can run out is the
                // height.
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    report(w, label->text(),
                           "needs " + std::to_string(needed) + " px of height, has " + std::to_string(label->height()));
            } else {
                // For a single line the size hint holds the text width together with the label's
                // margins.
                const int needed = label->sizeHint().width();
                if (needed > label->width())
                    report(w, label->text(),
                           "needs " + std::to_string(needed) + " px, has " + std::to_string(label->width()));
            }
            // Checked separately from the size, so one widget can give two lines: its text may fit
            // its box while the box hangs over the edge.
            if (outside) report(w, label->text(), "reaches past its parent");
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Buttons that show only an icon have no text to cut off.
            if (button->text().isEmpty()) continue;
            button->ensurePolished();
            const auto [needed, has] = buttonWidths(button);
            if (needed > has)
                report(w, button->text(), "needs " + std::to_string(needed) + " px, has " + std::to_string(has));
            if (outside) report(w, button->text(), "reaches past its parent");
        }
    }
    return clipped;
}

// Each test runs once per font setting, given as the parameter. The setting changes the font of
// the whole application, so it has to be in place before a test builds its window and be undone
// afterwards.
class TextFitTest : public ::testing::TestWithParam<const char*> {
protected:
    QApplication& app = test::qtTestApp();
    test::LogCapture log;
    // Initialised after app, which it needs, and before SetUp() changes the font, so it holds the
    // original one.
    QFont desktopFont = QApplication::font();

    void SetUp() override {
        // The parameter is a char pointer; turning it into a string compares the characters and
        // not the addresses.
        if (std::string(GetParam()) == "large") {
            // Our windows keep their layouts' pixel sizes and take the desktop's family: a
            // wider family counts there, a larger size where a widget inherits it.
            QFont large = desktopFont;
            // A desktop font of 10 points becomes 15.
            large.setPointSizeF(desktopFont.pointSizeF() * 1.5);
            // Widens every character's advance by a tenth, so a text of 100 pixels takes about 110
            // even where a widget sets its own pixel size.
            large.setLetterSpacing(QFont::PercentageSpacing, 110);
            QApplication::setFont(large);
        }
    }
    void TearDown() override {
        // The application font is shared by the whole process and would otherwise carry over into
        // the tests that follow.
        QApplication::setFont(desktopFont);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Names the window and font in a report, for example "preferences (large font)".
    std::string where(const char* window) const { return std::string(window) + " (" + GetParam() + " font)"; }
};

TEST_P(TextFitTest, PreferencesWindowInEveryCaptureState) {
    auto clock = std::make_shared<test::VirtualClock>();
    auto store = std::make_shared<MemoryUserDefaults>();
    CustomDictionary dictionary(std::make_shared<MemoryUserDefaults>());
    PreferencesWindowController::Services s;
    s.defaults = store;
    s.mainQueue = clock;
    s.workers = std::make_shared<test::VirtualWorkerPool>(*clock);
    s.listInputDevices = [] { return std::vector<AudioInputDevice>{{11, "USB Microphone", false}}; };
    s.openURL = [](const std::string&) { return true; };
    s.account = [] { return AccountSnapshot{"ada.lovelace@example.com", "a", "r"}; };
    s.dashboardURL = "https://parlovo.app/dashboard/";
    s.dictionary = &dictionary;
    s.platform = KeyboardPlatform::Linux;
    PreferencesWindowController preferences(std::move(s));
    preferences.showWindow();
    clock->runUntilIdle();
    // The resting window is measured first; the lines of all later states are added to the same
    // list, so one run reports everything that is cut off.
    std::vector<std::string> clipped = clippedTexts(preferences.window(), where("preferences"));

    // Each entry is a name for the report and a function that brings the window into that state.
    // The functions only run in the loop below, and each starts its own capture.
    const std::vector<std::pair<const char*, std::function<void()>>> states = {
        {"waiting for the long hotkey", [&] { preferences.startCaptureLong(); }},
        {"waiting for the quick hotkey", [&] { preferences.startCaptureShort(); }},
        {"first quick key taken",
         [&] {
             preferences.startCaptureShort();
             // One key of the pair is given and the second is left out, so the window stays at the
             // hint for a half-finished pair.
             preferences.capture().handleFlagsChanged(61, 0x80000);
         }},
        {"reserved shortcut refused",
         [&] {
             preferences.startCaptureLong();
             preferences.capture().handleFlagsChanged(55, 0x100000);
             // The refusal puts a message into the conflict label, a different text from the
             // waiting hints and so one to be measured separately.
             preferences.capture().handleKeyDown(12);
         }},
        {"typing combination refused",
         [&] {
             preferences.startCaptureLong();
             preferences.capture().handleFlagsChanged(56, 0x20000);
             preferences.capture().handleKeyDown(2);
         }},
        {"quick typing combination refused",
         [&] {
             preferences.startCaptureShort();
             preferences.capture().handleFlagsChanged(60, 0x20000);
             preferences.capture().handleKeyDown(43);
         }},
    };
    for (const auto& [name, enter] : states) {
        enter();
        for (auto& line : clippedTexts(preferences.window(), where("preferences") + ", " + name))
            clipped.push_back(line);
        // Ends a capture still waiting for keys, so the next state starts from a window at rest.
        preferences.cancelCapture();
    }

    preferences.openDictionaryEditor();
    ASSERT_NE(preferences.dictionaryEditor(), nullptr);
    // The sheet is passed as the window itself, so its widgets are judged against the sheet and
    // reported under "dictionary".
    for (auto& line : clippedTexts(preferences.dictionaryEditor()->sheet(), where("dictionary")))
        clipped.push_back(line);

    // Comparing with an empty list, instead of testing for emptiness, makes a failure print every
    // clipped text.
    EXPECT_EQ(clipped, std::vector<std::string>{});
}

TEST_P(TextFitTest, SignInWindowInBothModes) {
    test::VirtualClock clock;
    auto http = std::make_shared<test::FakeHttpClient>();
    AuthManager auth{http, "http://127.0.0.1:9", "anon-key", "https://example.com/callback"};
    LoginWindowController::Services s;
    // The services hold plain pointers to the manager and the clock; both are declared before the
    // login window and so outlive it.
    s.authManager = &auth;
    s.mainQueue = &clock;
    s.isLoggedIn = [] { return false; };
    s.openURL = [](const std::string&) {};
    s.terminate = [] {};
    s.googleSignInStarted = [] { return SignInCoordinator::BrowserSignIn{"state", "challenge"}; };
    s.signupURL = "https://example.com/signup/";
    LoginWindowController login(s);
    login.showWindow();
    std::vector<std::string> clipped = clippedTexts(login.window(), where("sign-in"));
    login.actionButton()->click();  // nothing typed: the status line asks for both
    for (auto& line : clippedTexts(login.window(), where("sign-in, nothing typed"))) clipped.push_back(line);
    // The button that switches to sign-up is found by the start of its text, so the two have to
    // change together.
    for (auto* button : login.window()->findChildren<QPushButton*>())
        if (button->text().startsWith("Don't have an account")) button->click();
    for (auto& line : clippedTexts(login.window(), where("sign-up"))) clipped.push_back(line);

    EXPECT_EQ(clipped, std::vector<std::string>{});
}

TEST_P(TextFitTest, WelcomeWindow) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    WelcomeWindowController welcome(defaults, OnboardingHotkeys{});
    welcome.showWindow();

    EXPECT_EQ(clippedTexts(welcome.window(), where("welcome")), std::vector<std::string>{});
}

TEST_P(TextFitTest, HistoryWindowWithTranscripts) {
    test::TempDir dir;
    test::VirtualClock mainQueue;
    auto notifications = std::make_shared<QueueNotifications>(mainQueue);
    double now = 760000000.0;
    TranscriptHistory history(TranscriptHistory::Config{std::make_shared<test::FakeCredentialStore>(), notifications,
                                                        dir.path() + "/history.enc", [&now] { return now; }});
    for (const char* t : {"Ship it.", "Can we move our one-on-one to 3 pm tomorrow?"}) {
        history.addTranscript(t, Seconds{3.0});
        // Gives the two entries different timestamps, which togglePin() needs to tell them apart.
        now += 2600;
    }
    // Pins one of the two entries, so the window is measured with a pinned and an unpinned one.
    history.togglePin(history.history()[0].timestamp);
    // Runs the queued change notifications before the window is created.
    mainQueue.runUntilIdle();
    HistoryWindowController window(HistoryWindowController::Services{
        &history, notifications, std::make_shared<test::FakeClipboard>(), [&now] { return now; }, "en_US"});
    window.showWindow();

    EXPECT_EQ(clippedTexts(window.window(), where("history")), std::vector<std::string>{});
}

// The last argument turns the parameter into the test's name suffix, as in "WelcomeWindow/large".
// GoogleTest accepts only letters, digits and underscores there, and the names must differ, so a
// new setting needs a plain word.
INSTANTIATE_TEST_SUITE_P(Fonts, TextFitTest, ::testing::Values("default", "large"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace parlovo
