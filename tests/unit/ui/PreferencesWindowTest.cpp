/*
 * Drives the real preferences window through its widgets and checks what it shows, what it stores
 * and what it tells the hotkey manager. A test first fills the fixture's store, devices, account
 * or desktop shortcuts, then calls shown(), which hands them to a new controller and opens its
 * window. After that it finds widgets by object name, clicks them or sends key events, and reads
 * back labels, store keys and recorded calls. Time passes only when a test runs or advances the
 * virtual clock, so a gesture that is settled by waiting stays open until then.
 */
#include "ui/preferences/PreferencesWindowController.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <map>

#include "fakes/FakeHotkeyManager.h"
#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "ui/preferences/DictionaryEditorController.h"

namespace parlovo {
namespace {

// X keycodes (evdev + 8) of the keys the tests press.
constexpr quint32 kXCtrlL = 37, kXAltL = 64, kXSuperL = 133, kXQ = 24, kXF5 = 71, kX6 = 15, kX7 = 16, kXEsc = 9;

// Members are destroyed in reverse order, so the controller, declared after the dictionary, the
// manager and the folder it is given, goes before them even without the reset in TearDown.
class PreferencesWindowTest : public ::testing::Test {
protected:
    QApplication& app = test::qtTestApp();
    test::LogCapture log;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::shared_ptr<MemoryUserDefaults> store = std::make_shared<MemoryUserDefaults>();
    // The rules get a store of their own, so checks such as store->keys().empty() look at the
    // window's settings alone.
    CustomDictionary dictionary{std::make_shared<MemoryUserDefaults>()};
    test::FakeHotkeyManager manager;
    std::vector<AudioInputDevice> devices;
    // Left as it is, the account has no e-mail address, and the window then has no emailLabel at
    // all.
    AccountSnapshot account;
    // Every address the controller asks to open, in order; nothing is really opened.
    std::vector<std::string> opened;
    test::TempDir handOff;
    std::unique_ptr<PreferencesWindowController> controller;
    DesktopShortcutSetup* desktopShortcuts = nullptr;  // GNOME: the desktop's own shortcuts

    void TearDown() override {
        // The controller has to go first: it may still post deletions of its widgets, which the
        // next line then carries out.
        controller.reset();
        // No event loop runs in a test, and Qt keeps deleteLater() requests until one does.
        // Sending them here keeps widgets of one test from living on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // shown() copies this function into the services, so it has to be set before that call.
    std::function<std::vector<std::string>()> unwatchable;  // set: a desktop of chords only

    // Builds a fresh controller and window from the fixture's present state. A test may call it
    // again, as the microphone test does for each stored device; the earlier controller is then
    // replaced, and widget pointers taken from its window must not be used any more.
    PreferencesWindowController& shown() {
        PreferencesWindowController::Services s;
        s.unwatchableGestures = unwatchable;
        s.defaults = store;
        s.mainQueue = clock;
        s.workers = std::make_shared<test::VirtualWorkerPool>(*clock);
        // This and the account function read the fixture when they are called, not when the
        // services are filled in, so a later change to the field is seen by the next call.
        s.listInputDevices = [this] { return devices; };
        s.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
        s.account = [this] { return account; };
        s.dashboardURL = "https://parlovo.app/dashboard/";
        s.handOffFolder = handOff.path();
        s.dictionary = &dictionary;
        s.platform = KeyboardPlatform::Linux;
        s.desktopShortcuts = desktopShortcuts;
        controller = std::make_unique<PreferencesWindowController>(std::move(s));
        // The manager records the calls it gets, which lets the capture tests check the order of
        // pause, reloadConfig and resume.
        controller->setHotkeyManager(&manager);
        controller->showWindow();
        // A capture takes keys only while its window is the active one, so without this line the
        // key tests would record nothing.
        QApplication::setActiveWindow(controller->window());  // as the user's click would
        // The worker pool runs on the same virtual clock, so the device list is fetched and handed
        // back only when the clock runs.
        clock->runUntilIdle();                                // the microphone list
        return *controller;
    }

    // Returns null when the open window has no child of that type and name, which is how a test
    // checks that a widget was not built. The window itself must be open.
    template <typename T>
    T* find(const char* name) const {
        return controller->window()->findChild<T*>(name);
    }
    // The label must exist, since the result of find() is used unchecked.
    QString text(const char* label) const { return find<QLabel>(label)->text(); }

    // A physical key as the X11 platform delivers it.
    void key(quint32 xKeycode, bool press, QObject* target = nullptr) {
        // The event carries no Qt key, no modifiers and no text, just the native scan code. The
        // controller therefore has to recognise the key from that number and follow held modifiers
        // by itself.
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, xKeycode, 0, 0);
        // sendEvent delivers the event before it returns, so the labels can be checked on the next
        // line without running an event loop.
        QCoreApplication::sendEvent(target ? target : controller->window(), &event);
    }
    void tap(quint32 xKeycode, QObject* target = nullptr) {
        // To hold a key, as for Super+Q, a test calls key() with true alone and presses the other
        // keys in between.
        key(xKeycode, true, target);
        key(xKeycode, false, target);
    }
};

TEST_F(PreferencesWindowTest, AnEmptyStoreShowsTheDefaults) {
    shown();
    EXPECT_EQ(controller->window()->windowTitle(), QString::fromUtf8("Parlovo \u2014 Preferences"));
    EXPECT_EQ(controller->window()->size(), QSize(480, 690));
    EXPECT_EQ(text("longHotkeyLabel"), "Double-tap Ctrl");
    EXPECT_EQ(text("shortHotkeyLabel"), "Hold Right Alt");
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "English");
    EXPECT_EQ(find<QComboBox>("languagePopup")->count(), 20);
    EXPECT_EQ(find<QComboBox>("micPopup")->currentText(), "Built-in Microphone (Default)");
    EXPECT_FALSE(find<QCheckBox>("fillerWordsCheckbox")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("followMouseCheckbox")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("liveInsertionCheckbox")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("pauseMediaCheckbox")->isChecked());
    EXPECT_TRUE(find<QLabel>("conflictLabel")->isHidden());
    EXPECT_EQ(find<QLabel>("emailLabel"), nullptr);
    // Without an e-mail line the dashboard button moves up to y 136 (top 530 in a 690 window).
    EXPECT_EQ(find<QPushButton>("dashboardButton")->geometry(), QRect(40, 530, 160, 24));
    // Showing a default must not write it, or a later change of that default would never reach
    // this user.
    EXPECT_TRUE(store->keys().empty());
}

// GNOME's custom shortcuts as a map; `refuse` makes every set-up fail.
class FakeDesktopShortcuts : public DesktopShortcuts {
public:
    std::map<Action, std::string> bound;
    bool refuse = false;
    std::optional<std::string> binding(Action a) override {
        auto it = bound.find(a);
        return it == bound.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    Result<std::string> setUp(Action a) override {
        // A refusal leaves the map as it was, so binding() goes on reporting the action as
        // unbound.
        if (refuse) return Result<std::string>::failure("every chord is taken");
        // The assignment yields the stored string, which becomes the successful result.
        // ToggleDictation gets the chord with d, which the window shows as Ctrl+Alt+D; the other
        // action gets the one with v.
        return bound[a] = a == Action::ToggleDictation ? "<Control><Alt>d" : "<Control><Alt>v";
    }
    Status remove(Action a) override {
        bound.erase(a);
        return success();
    }
};

TEST_F(PreferencesWindowTest, OnGnomeTheCheckboxSetsUpAndRemovesTheDesktopsShortcuts) {
    FakeDesktopShortcuts gnome;
    // The set-up writes to the same store as the window, which is why the test can read its
    // desktopShortcuts key there.
    DesktopShortcutSetup setup(gnome, *store);
    desktopShortcuts = &setup;
    shown();
    auto* checkbox = find<QCheckBox>("desktopShortcutsCheckbox");
    ASSERT_NE(checkbox, nullptr);
    EXPECT_EQ(checkbox->text(), "Set up a keyboard shortcut");
    EXPECT_EQ(text("holdToTalkLabel"), "Hold-to-talk is not possible on GNOME 43.");
    EXPECT_TRUE(find<QPushButton>("longChangeButton")->isHidden());

    checkbox->click();
    // One click binds both actions, starting a dictation and pasting the last one.
    EXPECT_EQ(gnome.bound.size(), 2u);
    EXPECT_EQ(store->getBool("desktopShortcuts"), true);
    EXPECT_EQ(text("desktopShortcutsLabel").toStdString(),
              "Ctrl+Alt+D starts or stops a dictation; Ctrl+Alt+V pastes the last one again "
              "(change them in GNOME's keyboard settings).");

    checkbox->click();
    EXPECT_TRUE(gnome.bound.empty());
    // Switching off stores false and does not remove the key, so a deliberate "off" stays distinct
    // from a setting never touched.
    EXPECT_EQ(store->getBool("desktopShortcuts"), false);
    EXPECT_EQ(text("desktopShortcutsLabel"), "No keyboard shortcut is set up.");
}

TEST_F(PreferencesWindowTest, ASetUpThatFailsLeavesTheCheckboxOffAndSaysWhy) {
    FakeDesktopShortcuts gnome;
    gnome.refuse = true;
    DesktopShortcutSetup setup(gnome, *store);
    desktopShortcuts = &setup;
    shown();

    find<QCheckBox>("desktopShortcutsCheckbox")->click();

    // The click itself has already ticked the box, so the controller has to take the tick back
    // when the set-up fails.
    EXPECT_FALSE(find<QCheckBox>("desktopShortcutsCheckbox")->isChecked());
    EXPECT_EQ(text("desktopShortcutsLabel"), "Not set up: every chord is taken");
    // Passes both for a stored false and for a key that was never written.
    EXPECT_NE(store->getBool("desktopShortcuts"), true);
}

TEST_F(PreferencesWindowTest, WhereOnlyKeyCombinationsWorkTheWindowSaysSoWhileAGestureIsNotOne) {
    std::vector<std::string> gestures = {"The long gesture (Double-tap Ctrl) is a double tap"};
    // The controller holds a copy of this function, but the copy still refers to the local list,
    // so clearing the list below changes the next answer.
    unwatchable = [&] { return gestures; };
    shown();
    EXPECT_TRUE(find<QLabel>("conflictLabel")->isVisibleTo(controller->window()));
    EXPECT_EQ(text("conflictLabel"), "Only key combinations work here, e.g. Ctrl+Alt+D");
    // The label gives the general rule, while the reason for the particular gesture goes into its
    // tooltip.
    EXPECT_EQ(find<QLabel>("conflictLabel")->toolTip().toStdString(), gestures[0]);

    gestures.clear();  // the user records a chord: both gestures are chords now
    find<QPushButton>("longChangeButton")->click();
    tap(kXAltL);
    tap(kXF5);
    EXPECT_EQ(text("longHotkeyLabel"), "Alt+Key96");
    // The notice has to be worked out again after a capture is saved, not just when the window is
    // built.
    EXPECT_FALSE(find<QLabel>("conflictLabel")->isVisibleTo(controller->window()));
}

TEST_F(PreferencesWindowTest, MicrophoneListSelectsTheStoredDeviceWhenPresent) {
    devices = {{11, "USB Microphone", false}, {22, "Headset", true}};
    struct Case {
        std::int64_t stored;
        QString selected;
    };
    // The third field of a device marks it as Bluetooth, which adds the suffix: 22 is shown as
    // "Headset (Bluetooth)". No device has the number 99, so the default entry is shown for it.
    const Case cases[] = {{22, "Headset (Bluetooth)"}, {11, "USB Microphone"}, {99, "Built-in Microphone (Default)"}};
    for (const auto& c : cases) {
        store->setInt("audio.inputDeviceID", c.stored);
        shown();
        auto* mic = find<QComboBox>("micPopup");
        // Two devices plus the default entry, which comes first.
        EXPECT_EQ(mic->count(), 3);
        EXPECT_EQ(mic->currentText(), c.selected) << c.stored;
        EXPECT_EQ(store->getInt("audio.inputDeviceID"), c.stored);  // a missing device is not forgotten
    }
}

TEST_F(PreferencesWindowTest, ChoicesAndCheckboxesWriteTheirKeysAtOnce) {
    devices = {{11, "USB Microphone", false}};
    store->setInt("audio.inputDeviceID", 11);
    shown();

    auto* mic = find<QComboBox>("micPopup");
    mic->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it itself.
    Q_EMIT mic->activated(0);
    // Going back to the default entry is stored as 0, not by removing the key.
    EXPECT_EQ(store->getInt("audio.inputDeviceID"), 0);

    auto* language = find<QComboBox>("languagePopup");
    const int german = language->findText("German");
    language->setCurrentIndex(german);
    Q_EMIT language->activated(german);
    EXPECT_EQ(store->getString("com.parlovo.app.language"), "de");

    const std::vector<std::pair<const char*, const char*>> checkboxes = {
        {"fillerWordsCheckbox", "transcription.fillerWords"},
        {"followMouseCheckbox", "overlay.followMouse"},
        {"liveInsertionCheckbox", "delivery.liveInsertion"},
        {"pauseMediaCheckbox", "audio.pauseMedia"}};
    for (const auto& [name, key] : checkboxes) {
        find<QCheckBox>(name)->click();
        EXPECT_EQ(store->getBool(key), true) << key;
        // The second click shows that unticking stores an explicit false.
        find<QCheckBox>(name)->click();
        EXPECT_EQ(store->getBool(key), false) << key;
    }
}

TEST_F(PreferencesWindowTest, StoredValuesAreShownWhenTheWindowIsBuilt) {
    store->setString("com.parlovo.app.language", "fr");
    store->setBool("transcription.fillerWords", true);
    store->setBool("overlay.followMouse", true);
    store->setBool("delivery.liveInsertion", true);
    store->setBool("audio.pauseMedia", true);
    // Only the display texts are stored here, no key codes, and the labels show them as they
    // stand.
    store->setString("hotkey.long.display", "Ctrl+Space");
    store->setString("hotkey.short.display", "Hold 6+7");
    account.email = "ada@example.com";
    shown();
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "French");
    EXPECT_TRUE(find<QCheckBox>("fillerWordsCheckbox")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("followMouseCheckbox")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("liveInsertionCheckbox")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("pauseMediaCheckbox")->isChecked());
    EXPECT_EQ(text("longHotkeyLabel"), "Ctrl+Space");
    EXPECT_EQ(text("shortHotkeyLabel"), "Hold 6+7");
    EXPECT_EQ(text("emailLabel"), "Email: ada@example.com");
    // With the e-mail line above it the button sits 25 pixels lower than without: 555 against 530.
    EXPECT_EQ(find<QPushButton>("dashboardButton")->geometry(), QRect(40, 555, 160, 24));
}

TEST_F(PreferencesWindowTest, ShowingAnOpenWindowOnlyBringsItForward) {
    shown();
    QWidget* first = controller->window();
    store->setString("com.parlovo.app.language", "fr");  // chosen in the tray menu meanwhile
    controller->showWindow();
    EXPECT_EQ(controller->window(), first);
    // An open window keeps the values it was built with; the language stored in the meantime shows
    // up only after closing and reopening.
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "English");

    first->close();
    // The controller forgets the window as soon as it is closed, without waiting for its deferred
    // deletion, so the next showWindow() builds a new one.
    EXPECT_EQ(controller->window(), nullptr);
    controller->showWindow();
    EXPECT_EQ(find<QComboBox>("languagePopup")->currentText(), "French");
}

TEST_F(PreferencesWindowTest, LongCaptureFromWindowKeysSavesAndReloads) {
    shown();
    auto* change = find<QPushButton>("longChangeButton");
    change->click();
    EXPECT_EQ(change->text(), "Press keys...");
    EXPECT_FALSE(change->isEnabled());
    // Both buttons are locked during a capture, so a second one cannot be started from the window
    // while the first is running.
    EXPECT_FALSE(find<QPushButton>("shortChangeButton")->isEnabled());

    // Alt is already released when F5 goes down, but the clock has not moved, so the capture still
    // joins the two into a combination.
    tap(kXAltL);
    tap(kXF5);
    EXPECT_EQ(text("longHotkeyLabel"), "Alt+Key96");
    // The store holds the application's own key codes, not X keycodes: F5 arrives as 71 and is
    // saved as 96.
    EXPECT_EQ(store->getInt("hotkey.long.comboKey"), 96);
    // The hotkeys are paused while keys are recorded, and the new configuration is loaded before
    // they resume, so the old gesture does not come back into force in between.
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "reloadConfig", "resume"}));
    EXPECT_EQ(change->text(), "Change");
    EXPECT_TRUE(change->isEnabled());

    change->click();
    tap(kXCtrlL);
    // A single tap of a modifier could still be the start of a combination, as with Alt and F5
    // above. Only when this time has passed without another key does it become a double-tap
    // gesture.
    clock->advance(0.5);
    EXPECT_EQ(text("longHotkeyLabel"), "Double-tap Ctrl");
    // Two key codes are saved although only the left Ctrl key was tapped.
    EXPECT_EQ(store->getIntArray("hotkey.long.keyCodes"), (std::vector<std::int64_t>{59, 62}));
}

TEST_F(PreferencesWindowTest, ReservedShortcutIsRefusedInRed) {
    shown();
    find<QPushButton>("longChangeButton")->click();
    // Super stays down while Q is tapped, which is what makes this a combination with a held
    // modifier.
    key(kXSuperL, true);
    tap(kXQ);
    auto* conflict = find<QLabel>("conflictLabel");
    EXPECT_FALSE(conflict->isHidden());
    EXPECT_EQ(conflict->text(), "Conflicts with system hotkey Super+Q");
    EXPECT_TRUE(conflict->styleSheet().contains("rgba(255, 77, 77, 1.000)")) << conflict->styleSheet().toStdString();
    EXPECT_FALSE(store->has("hotkey.long.type"));
    // A refusal ends the capture, so the user can start again at once without cancelling.
    EXPECT_TRUE(find<QPushButton>("longChangeButton")->isEnabled());
}

TEST_F(PreferencesWindowTest, ShortCaptureShowsHintsAndConsumesEveryKey) {
    shown();
    QLineEdit probe;  // another field of the application
    find<QPushButton>("shortChangeButton")->click();
    auto* conflict = find<QLabel>("conflictLabel");
    EXPECT_EQ(conflict->text(), "Press first key, then second key (e.g. 6 then 7)");

    QTest::keyClicks(&probe, "abc");  // consumed, not typed
    tap(kX6, &probe);
    // The letters sent before were not taken as the first key either; the pair starts with 6.
    EXPECT_EQ(conflict->text(), "6 + ...");
    // Tapping 6 once more does not complete the pair with itself: the capture goes on waiting for
    // a different key, and the result below is 6 and 7.
    tap(kX6);
    tap(kX7);
    EXPECT_EQ(text("shortHotkeyLabel"), "Hold 6+7");
    // Again the application's own codes: X keycodes 15 and 16 are saved as 22 and 26.
    EXPECT_EQ(store->getInt("hotkey.short.key1"), 22);
    EXPECT_EQ(store->getInt("hotkey.short.key2"), 26);
    EXPECT_EQ(store->getBool("hotkey.short.isModifier"), false);
    EXPECT_FALSE(conflict->isHidden());  // the hint stays
    // Hints use this colour; a refusal turns the same label red.
    EXPECT_TRUE(conflict->styleSheet().contains("rgba(102, 204, 179, 0.800)")) << conflict->styleSheet().toStdString();
    EXPECT_EQ(probe.text(), "");

    QTest::keyClicks(&probe, "ok");  // no capture: keys reach the field again
    EXPECT_EQ(probe.text(), "ok");
}

TEST_F(PreferencesWindowTest, ACaptureTakesNoKeysWhileAnotherWindowIsActive) {
    shown();
    QLineEdit other;  // another window of the application, say the history's search field
    other.show();
    find<QPushButton>("shortChangeButton")->click();

    // From here on the capture is still running, but its window is no longer the active one.
    QApplication::setActiveWindow(&other);
    QTest::keyClicks(&other, "67");
    tap(kX6, &other);
    tap(kX7, &other);

    EXPECT_EQ(other.text(), "67");
    // Losing the focus only suspends the capture; it neither ends nor cancels it.
    EXPECT_TRUE(controller->capture().isCapturing());
    EXPECT_FALSE(store->has("hotkey.short.key1"));
}

TEST_F(PreferencesWindowTest, EscapeAndClosingTheWindowCancelACaptureWithoutSaving) {
    shown();
    find<QPushButton>("shortChangeButton")->click();
    tap(kX6);
    tap(kXEsc);
    EXPECT_TRUE(find<QPushButton>("shortChangeButton")->isEnabled());

    find<QPushButton>("longChangeButton")->click();
    // Ctrl is still down when the window closes, so the capture is interrupted in the middle of a
    // gesture.
    key(kXCtrlL, true);
    controller->window()->close();
    // Runs well past the 0.5 seconds after which a lone modifier tap is accepted, so a timer left
    // over from the closed window would show up as a stored key.
    clock->advance(1);
    EXPECT_FALSE(controller->capture().isCapturing());
    EXPECT_TRUE(store->keys().empty());
    // The first pair comes from Escape, the second from closing. Both ways must resume the
    // manager, or the hotkeys would stay off.
    EXPECT_EQ(manager.calls(), (std::vector<std::string>{"pause", "resume", "pause", "resume"}));  // nothing reloaded

    controller->showWindow();
    EXPECT_EQ(text("longHotkeyLabel"), "Double-tap Ctrl");
    EXPECT_EQ(find<QPushButton>("longChangeButton")->text(), "Change");
}

TEST_F(PreferencesWindowTest, AReopenedWindowDoesNotShowTheLastWindowsHint) {
    shown();
    find<QPushButton>("shortChangeButton")->click();
    tap(kX6);
    ASSERT_EQ(text("conflictLabel"), "6 + ...");

    controller->window()->close();
    // Carries out the deletion of the old window first, so that the label looked up below can
    // belong only to the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller->showWindow();

    EXPECT_TRUE(find<QLabel>("conflictLabel")->isHidden());
    EXPECT_EQ(text("conflictLabel"), "");
}

TEST_F(PreferencesWindowTest, DashboardOpensThroughAPrivatePageAndLogsNoToken) {
    account = {"ada@example.com", "access-123", "refresh-456"};
    shown();
    find<QPushButton>("dashboardButton")->click();
    ASSERT_EQ(opened.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix: the address is a local page in the hand-off folder.
    EXPECT_EQ(opened[0].rfind("file://" + handOff.path() + "/dashboard-", 0), 0u) << opened[0];
    EXPECT_EQ(opened[0].find("access-123"), std::string::npos);
    // The log was capturing from the start of the test, so this covers building the window as well
    // as the click.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("access-123"), std::string::npos) << line;
        EXPECT_EQ(line.find("refresh-456"), std::string::npos) << line;
    }
}

TEST_F(PreferencesWindowTest, DictionaryButtonOpensTheSheetAndDoneClearsIt) {
    dictionary.setRules({{"kube", "Kubernetes"}});
    shown();
    find<QPushButton>("dictionaryButton")->click();
    ASSERT_NE(controller->dictionaryEditor(), nullptr);
    auto* sheet = controller->dictionaryEditor()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), controller->window());
    // Window modality blocks the preferences window alone while the sheet is open.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    sheet->findChild<QPushButton*>("doneButton")->click();
    // Done drops the editor, so the sheet pointer must not be used after this click.
    EXPECT_EQ(controller->dictionaryEditor(), nullptr);
    // Opening the sheet and closing it without an edit leaves the rules as they were.
    EXPECT_EQ(dictionary.rules(), (std::vector<Rule>{{"kube", "Kubernetes"}}));
}

}  // namespace
}  // namespace parlovo
