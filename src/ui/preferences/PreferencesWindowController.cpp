/*
 * Builds the preferences window on demand and ties its controls to the settings model, the hotkey
 * capture and the services. Controls take their first values from the model, and a change by the
 * user goes through a slot straight back to it, with no separate save. The capture reports through
 * a callback, from which applyCaptureState() refreshes the hotkey rows. Closing the window cancels
 * a capture and drops the window, so the next showWindow() builds a fresh one, while the
 * controller, model and capture live on. Work that ends later therefore has to check what still
 * exists.
 */
#include "ui/preferences/PreferencesWindowController.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>
#include <utility>

#include "base/DiagnosticLog.h"
#include "recognition/LanguageManager.h"
#include "ui/Style.h"
#include "ui/preferences/DictionaryEditorController.h"
#include "ui/preferences/HotkeyCaptureKeyFilter.h"

namespace parlovo {

namespace {

using namespace style;

const QColor kHintColor = rgba(0.4, 0.8, 0.7, 0.8);
const QColor kRefusalColor = rgba(1.0, 0.3, 0.3);
const QColor kNoteColor = rgba(0.4, 0.54, 0.51, 0.7);

// Passed to fromBottom() with the frames below, whose y counts up from the bottom edge: the
// Hotkeys heading at 640 is near the top, the note at 20 near the bottom.
constexpr int H = PreferencesWindowController::kHeight;
constexpr int kMargin = 40;  // the right margin of the widest rows (the message line)
// Used both as the button's text and for measuring in build(), so the width always fits the words
// shown.
const QString kPressKeysTitle = "Press keys...";
const QString kChordsOnlyNote = "Only key combinations work here, e.g. Ctrl+Alt+D";

// One entry per line with no line break after the last, so an empty list gives an empty string.
QString joinedLines(const std::vector<std::string>& lines) {
    QStringList out;
    for (const auto& l : lines) out << QString::fromStdString(l);
    return out.join('\n');
}

// The top-level window: reports its closing to the controller, whatever closed it.
class PreferencesWindow : public QWidget {
public:
    PreferencesWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {}
    // Captures the controller, so the controller clears it before it goes away itself.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // Taken out of the member before the call: a second close event finds nothing to run, and
        // the local copy keeps the function alive until it returns.
        auto handler = std::exchange(onClose, nullptr);
        if (handler) handler();
    }
};

QPushButton* makeButton(const QString& title, QRect frame, const QFont& font, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setGeometry(frame);
    styleRoundedButton(button, font);
    return button;
}

QComboBox* makePopup(QRect frame, QWidget* parent) {
    auto* popup = new QComboBox(parent);
    popup->setGeometry(frame);
    popup->setFont(systemFont(13));
    // The drop-down list needs its own rule, as it is a separate view. One arg() call fills both
    // places marked %1.
    popup->setStyleSheet(QString("QComboBox { color: %1; background-color: rgba(255, 255, 255, 0.10);"
                                 " border: 1px solid rgba(255, 255, 255, 0.18); border-radius: 6px; padding: 2px 8px; }"
                                 "QComboBox QAbstractItemView { color: %1; background-color: rgb(30, 30, 38);"
                                 " selection-background-color: rgba(61, 255, 217, 0.35); }")
                             .arg(css(kOffWhite)));
    return popup;
}

}  // namespace

// The model and the capture are set up from services_, not from the parameter, which has been
// moved from by then. This relies on services_ being declared before both, because members are
// initialised in the order of their declaration.
PreferencesWindowController::PreferencesWindowController(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      model_(services_.defaults),
      capture_(HotkeyCapture::Services{services_.defaults, services_.mainQueue, services_.platform}) {
    // The filter gets a function rather than a pointer, because windows come and go while the
    // filter lives as long as the controller. When the answer is null, the filter lets the keys
    // pass.
    keyFilter_ = new HotkeyCaptureKeyFilter(
        capture_, [this] { return window(); }, this);
    capture_.setOnChange([this] { applyCaptureState(); });
}

PreferencesWindowController::~PreferencesWindowController() {
    // Removed first, so that the cancel below cannot call back into a controller that is being
    // destroyed.
    capture_.setOnChange(nullptr);
    capture_.cancelCapture();
    // Left to its parent, the filter would be deleted in the QObject destructor, which runs after
    // the members are gone.
    delete keyFilter_;  // before the capture it reads
    keyFilter_ = nullptr;
    if (auto* w = static_cast<PreferencesWindow*>(window_.data())) {
        // The window survives until the event loop deletes it, longer than this object, so its
        // handler must not be left pointing here.
        w->onClose = nullptr;
        w->hide();
        w->deleteLater();
    }
}

void PreferencesWindowController::setHotkeyManager(HotkeyManager* manager) { capture_.setHotkeyManager(manager); }

void PreferencesWindowController::showWindow() {
    // An open window is only brought to the front, with its controls as they are. After a close,
    // window_ is null and a new one is built.
    if (!window_) build();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

QLabel* PreferencesWindowController::sectionLabel(const QString& text, int y) {
    auto* label = makeLabel(text, fromBottom(30, y, 300, 18, H), boldMonospacedFont(13), kTeal, window_);
    label->setObjectName("sectionLabel");
    return label;
}

QLabel* PreferencesWindowController::descLabel(const QString& text, int y) {
    auto* label = makeLabel(text, fromBottom(40, y, 300, 18, H), systemFont(12), kOffWhite, window_);
    // The caption rows share this name: build() finds the two gesture captions through it, and the
    // e-mail row replaces it with its own.
    label->setObjectName("descLabel");
    return label;
}

void PreferencesWindowController::build() {
    auto* window = new PreferencesWindow();
    window->setObjectName("preferencesWindow");
    window->setWindowTitle(QString::fromUtf8("Parlovo \u2014 Preferences"));
    window->setFixedSize(kWidth, kHeight);
    applyDarkPalette(window);
    window->onClose = [this] { windowWillClose(); };
    if (auto* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // Set before the first row, because sectionLabel(), descLabel() and buildDesktopShortcuts()
    // use it as the parent of what they make.
    window_ = window;

    // Hotkeys.
    sectionLabel("Hotkeys", 640);
    // The gesture rows are made in this case too and hidden at the end, since applyCaptureState()
    // writes to their labels and buttons without checking for null.
    if (services_.desktopShortcuts) buildDesktopShortcuts();
    descLabel("Long Recording:", 610);
    longHotkeyLabel_ = makeLabel({}, fromBottom(180, 610, 170, 18, H), boldMonospacedFont(12), kTeal, window);
    longHotkeyLabel_->setObjectName("longHotkeyLabel");
    longChangeButton_ = makeButton("Change", fromBottom(360, 607, 70, 24, H), systemFont(11), window);
    longChangeButton_->setObjectName("longChangeButton");
    connect(longChangeButton_, &QPushButton::clicked, this, &PreferencesWindowController::startCaptureLong);

    descLabel("Quick Recording:", 580);
    shortHotkeyLabel_ = makeLabel({}, fromBottom(180, 580, 170, 18, H), boldMonospacedFont(12), kTeal, window);
    shortHotkeyLabel_->setObjectName("shortHotkeyLabel");
    shortChangeButton_ = makeButton("Change", fromBottom(360, 577, 70, 24, H), systemFont(11), window);
    shortChangeButton_->setObjectName("shortChangeButton");
    connect(shortChangeButton_, &QPushButton::clicked, this, &PreferencesWindowController::startCaptureShort);
    // Both titles must fit: "Press keys..." is wider than the button's frame in most fonts.
    for (QPushButton* button : {longChangeButton_.data(), shortChangeButton_.data()})
        widenToFit(button, {"Change", kPressKeysTitle}, kWidth - kMargin);

    // One line for both refusals and hints; applyCaptureState() sets its colour, text and
    // visibility.
    conflictLabel_ = makeLabel({}, fromBottom(40, 556, 400, 16, H), systemFont(11), kRefusalColor, window);
    conflictLabel_->setObjectName("conflictLabel");
    conflictLabel_->hide();

    // Transcription.
    sectionLabel("Transcription", 526);
    descLabel("Language:", 496);
    languagePopup_ = makePopup(fromBottom(160, 494, 200, 28, H), window);
    languagePopup_->setObjectName("languagePopup");
    const std::string storedLanguage = model_.languageCode();
    for (const auto& language : LanguageManager::availableLanguages())
        languagePopup_->addItem(QString::fromStdString(language.name), QString::fromStdString(language.code));
    // Gives -1 for a stored code that is not in the list. The popup then shows its first entry,
    // and the setting stays as it is until the user picks a language.
    const int languageIndex = languagePopup_->findData(QString::fromStdString(storedLanguage));
    if (languageIndex >= 0) languagePopup_->setCurrentIndex(languageIndex);
    // activated: the user's choice only, never the selection made here.
    connect(languagePopup_, &QComboBox::activated, this, &PreferencesWindowController::languageChanged);

    descLabel("Microphone:", 466);
    micPopup_ = makePopup(fromBottom(160, 464, 270, 28, H), window);
    micPopup_->setObjectName("micPopup");
    const auto defaultItem = PreferencesModel::defaultMicItem();
    // Added at once, so the popup has an entry before the devices arrive. The id is held as uint,
    // which micChanged() reads back with toUInt().
    micPopup_->addItem(QString::fromStdString(defaultItem.title), QVariant::fromValue<uint>(defaultItem.id));
    // Remembered for appendMicrophones(), which can select the device only once the list has come
    // in.
    savedInputDeviceID_ = model_.inputDeviceID();
    connect(micPopup_, &QComboBox::activated, this, &PreferencesWindowController::micChanged);
    // The devices are listed through the workers and come back through the main queue, because
    // widgets may be touched only on the GUI thread. If one of the three services is missing, the
    // popup keeps just the default entry.
    if (services_.workers && services_.listInputDevices && services_.mainQueue) {
        // The controller may be gone before the list is ready. The worker's part therefore uses
        // only its own copies of the function and the queue, and the posted part tests the token
        // before it touches `this`.
        auto alive = alive_.token();
        auto list = services_.listInputDevices;
        auto mainQueue = services_.mainQueue;
        services_.workers->run([this, alive, list, mainQueue] {
            auto devices = list();
            mainQueue->post([this, alive, devices = std::move(devices)] {
                if (alive) appendMicrophones(devices);
            });
        });
    }

    fillerWordsCheckbox_ =
        makeCheckbox(QString::fromUtf8("Include filler words (\u201Cum\u201D, \u201Cuh\u201D) \u2014 English only"),
                     fromBottom(40, 436, 360, 20, H), model_.fillerWords(), window);
    fillerWordsCheckbox_->setObjectName("fillerWordsCheckbox");
    widenToFit(fillerWordsCheckbox_, {fillerWordsCheckbox_->text()}, kWidth - kMargin);
    // Connected after the box got its stored value, so building the window writes nothing back to
    // the settings. The other checkboxes follow the same order.
    connect(fillerWordsCheckbox_, &QCheckBox::toggled, this, &PreferencesWindowController::fillerWordsToggled);

    descLabel("Custom Dictionary:", 406);
    dictionaryButton_ =
        makeButton(QString::fromUtf8("Edit\u2026"), fromBottom(180, 403, 90, 24, H), systemFont(11), window);
    dictionaryButton_->setObjectName("dictionaryButton");
    connect(dictionaryButton_, &QPushButton::clicked, this, &PreferencesWindowController::openDictionaryEditor);

    // Dictation.
    sectionLabel("Dictation", 356);
    liveInsertionCheckbox_ = makeCheckbox("Type as I speak (long recordings)", fromBottom(40, 326, 360, 20, H),
                                          model_.liveInsertion(), window);
    liveInsertionCheckbox_->setObjectName("liveInsertionCheckbox");
    connect(liveInsertionCheckbox_, &QCheckBox::toggled, this, &PreferencesWindowController::liveInsertionToggled);
    pauseMediaCheckbox_ =
        makeCheckbox("Pause media while dictating", fromBottom(40, 296, 360, 20, H), model_.pauseMedia(), window);
    pauseMediaCheckbox_->setObjectName("pauseMediaCheckbox");
    connect(pauseMediaCheckbox_, &QCheckBox::toggled, this, &PreferencesWindowController::pauseMediaToggled);

    // Overlay.
    sectionLabel("Overlay", 246);
    followMouseCheckbox_ =
        makeCheckbox("Follow mouse across monitors", fromBottom(40, 216, 300, 20, H), model_.followMouse(), window);
    followMouseCheckbox_->setObjectName("followMouseCheckbox");
    widenToFit(followMouseCheckbox_, {followMouseCheckbox_->text()}, kWidth - kMargin);
    connect(followMouseCheckbox_, &QCheckBox::toggled, this, &PreferencesWindowController::followMouseToggled);

    // Account.
    sectionLabel("Account", 166);
    const AccountSnapshot account = services_.account ? services_.account() : AccountSnapshot{};
    // The button takes the row at 136 unless an e-mail address needs it; then it moves 25 pixels
    // down to 111.
    int dashboardY = 136;
    if (account.email && !account.email->empty()) {
        descLabel(QString::fromStdString("Email: " + *account.email), 136)->setObjectName("emailLabel");
        dashboardY = 111;
    }
    auto* dashboard = makeButton("Open Dashboard", fromBottom(40, dashboardY, 160, 24, H), systemFont(13), window);
    dashboard->setObjectName("dashboardButton");
    connect(dashboard, &QPushButton::clicked, this, &PreferencesWindowController::openDashboard);

    launchAtLoginCheckbox_ =
        makeCheckbox("Start Parlovo at login", fromBottom(40, 72, 300, 20, H), model_.launchAtLogin(), window);
    launchAtLoginCheckbox_->setObjectName("launchAtLoginCheckbox");
    connect(launchAtLoginCheckbox_, &QCheckBox::toggled, this, &PreferencesWindowController::launchAtLoginToggled);

    auto* note = makeLabel("Your transcripts are encrypted on-device and never stored on our servers.",
                           fromBottom(40, 20, 400, 30, H), systemFont(10), kNoteColor, window);
    note->setObjectName("noteLabel");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    if (services_.desktopShortcuts) {
        // No key watching here: the rows of the two gestures would promise what cannot work.
        for (QWidget* w : std::initializer_list<QWidget*>{longHotkeyLabel_, longChangeButton_, shortHotkeyLabel_,
                                                          shortChangeButton_})
            w->hide();
        // The captions are not kept in members, so they are found by object name and text. The two
        // strings must stay equal to those given to descLabel() above.
        for (QLabel* label : window->findChildren<QLabel*>("descLabel"))
            if (label->text() == "Long Recording:" || label->text() == "Quick Recording:") label->hide();
    }

    capture_.refreshDisplays();
    // A new window starts with the message line hidden, not with the last window's hint.
    capture_.clearMessage();
    // Called directly, so the rows are filled even if the capture reported no change just now.
    applyCaptureState();
}

// Relies on build() having checked that the service is set. The checkbox at 610 and the
// description at 578 take the place of the two gesture rows, which build() hides afterwards.
void PreferencesWindowController::buildDesktopShortcuts() {
    DesktopShortcutSetup& setup = *services_.desktopShortcuts;
    desktopShortcutsCheckbox_ =
        makeCheckbox("Set up a keyboard shortcut", fromBottom(40, 610, 300, 20, H), setup.isOn(), window_);
    desktopShortcutsCheckbox_->setObjectName("desktopShortcutsCheckbox");
    connect(desktopShortcutsCheckbox_, &QCheckBox::toggled, this,
            &PreferencesWindowController::desktopShortcutsToggled);
    desktopShortcutsLabel_ = makeLabel(QString::fromStdString(setup.describe()), fromBottom(40, 578, 400, 30, H),
                                       systemFont(11), kOffWhite, window_);
    desktopShortcutsLabel_->setObjectName("desktopShortcutsLabel");
    desktopShortcutsLabel_->setWordWrap(true);
    desktopShortcutsLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* hold = makeLabel("Hold-to-talk is not possible on GNOME 43.", fromBottom(40, 556, 400, 16, H), systemFont(11),
                           kNoteColor, window_);
    hold->setObjectName("holdToTalkLabel");
}

void PreferencesWindowController::desktopShortcutsToggled() {
    if (!services_.desktopShortcuts || !desktopShortcutsCheckbox_) return;
    DesktopShortcutSetup& setup = *services_.desktopShortcuts;
    // The box has already flipped when this slot runs, so its new state is what the user wants.
    Status st = desktopShortcutsCheckbox_->isChecked() ? setup.turnOn() : setup.turnOff();
    if (!st.ok()) {
        // Without the blocker, setting the box back would emit toggled and run this slot again,
        // asking for the opposite change.
        const QSignalBlocker quiet(desktopShortcutsCheckbox_);
        // Reads the real state instead of undoing the click, so the box agrees with the setup
        // after a failure.
        desktopShortcutsCheckbox_->setChecked(setup.isOn());
        desktopShortcutsLabel_->setText(QString::fromStdString("Not set up: " + st.error()));
        return;
    }
    desktopShortcutsLabel_->setText(QString::fromStdString(setup.describe()));
}

void PreferencesWindowController::appendMicrophones(const std::vector<AudioInputDevice>& devices) {
    // The window may have been closed while the devices were being listed.
    if (!micPopup_) return;
    for (const auto& item : PreferencesModel::deviceItems(devices)) {
        // Appended last, so its index is count() - 1: after the default entry and one device, the
        // second device makes the count 3 and gets index 2. Selecting it in code does not emit
        // activated, so micChanged() does not run.
        micPopup_->addItem(QString::fromStdString(item.title), QVariant::fromValue<uint>(item.id));
        // A stored device that is gone leaves the first item selected and the setting as it is.
        if (static_cast<std::int64_t>(item.id) == savedInputDeviceID_)
            micPopup_->setCurrentIndex(micPopup_->count() - 1);
    }
}

void PreferencesWindowController::windowWillClose() {
    // A capture left running would keep both Change buttons of the next window disabled until it
    // ended.
    capture_.cancelCapture();
    // Deleted later, because this runs inside the window's own closeEvent().
    if (auto* w = window_.data()) w->deleteLater();
    // Cleared now rather than when the deletion happens, so a showWindow() in between builds a new
    // window instead of raising the one about to go.
    window_ = nullptr;
}

void PreferencesWindowController::applyCaptureState() {
    // The callback is installed before the first window and stays after a close. A set window_
    // also vouches for the labels and buttons used below, which is why build() turns to the
    // capture only once they exist.
    if (!window_) return;
    const auto& state = capture_.state();
    longHotkeyLabel_->setText(QString::fromStdString(state.longDisplay));
    shortHotkeyLabel_->setText(QString::fromStdString(state.shortDisplay));
    const bool running = state.running.has_value();
    longChangeButton_->setText(running && *state.running == CaptureTarget::Long ? kPressKeysTitle : "Change");
    shortChangeButton_->setText(running && *state.running == CaptureTarget::Short ? kPressKeysTitle : "Change");
    // Both buttons are off while either capture runs, so a click cannot start a second one; only
    // the row being captured shows the prompt.
    longChangeButton_->setEnabled(!running);
    shortChangeButton_->setEnabled(!running);
    // Any kind other than a hint is shown in the refusal colour.
    const QColor color = state.messageKind == CaptureMessageKind::Hint ? kHintColor : kRefusalColor;
    conflictLabel_->setStyleSheet(QString("color: %1; background: transparent;").arg(css(color)));
    conflictLabel_->setText(QString::fromStdString(state.messageText));
    conflictLabel_->setVisible(state.messageVisible);
    // Double taps and held modifiers cannot be watched on Wayland: the chord forms can.
    if (!state.messageVisible && services_.unwatchableGestures && !services_.unwatchableGestures().empty()) {
        // The capture's own message has priority. This note fills the line only when there is
        // none, and returns on the next update after the message has gone.
        conflictLabel_->setStyleSheet(QString("color: %1; background: transparent;").arg(css(kHintColor)));
        conflictLabel_->setText(kChordsOnlyNote);
        conflictLabel_->setToolTip(joinedLines(services_.unwatchableGestures()));
        conflictLabel_->setVisible(true);
    } else {
        // Clears the note's tooltip, which would otherwise remain on the capture's messages.
        conflictLabel_->setToolTip({});
    }
}

void PreferencesWindowController::startCaptureLong() {
    // The filter ignores keys while no capture runs, so it can miss the release of a key it saw go
    // down. Resetting before the start keeps such a key out of the new capture.
    keyFilter_->reset();
    capture_.startCaptureLong();
}

void PreferencesWindowController::startCaptureShort() {
    keyFilter_->reset();
    capture_.startCaptureShort();
}

void PreferencesWindowController::cancelCapture() { capture_.cancelCapture(); }

void PreferencesWindowController::languageChanged() {
    if (!languagePopup_ || languagePopup_->currentIndex() < 0) return;
    const QVariant code = languagePopup_->currentData();
    // An entry without data yields an invalid variant, whose text is empty; it must not be stored
    // as a language code.
    if (code.typeId() != QMetaType::QString) return;
    model_.setLanguageCode(code.toString().toStdString());
}

void PreferencesWindowController::micChanged() {
    // Stays 0, and is stored as 0, when there is no popup or no selection.
    std::uint32_t id = 0;
    if (micPopup_ && micPopup_->currentIndex() >= 0) id = micPopup_->currentData().toUInt();
    model_.setInputDeviceID(id);
    // Keeps a late device list from undoing the choice: appendMicrophones() compares with this
    // value, not with the one read when the window was built.
    savedInputDeviceID_ = id;
}

void PreferencesWindowController::fillerWordsToggled() {
    if (fillerWordsCheckbox_) model_.setFillerWords(fillerWordsCheckbox_->isChecked());
}

void PreferencesWindowController::launchAtLoginToggled() {
    if (!launchAtLoginCheckbox_) return;
    model_.setLaunchAtLogin(launchAtLoginCheckbox_->isChecked());
    // Called after the model has the new value, so a listener that reads the setting finds the
    // change.
    if (services_.launchAtLoginChanged) services_.launchAtLoginChanged();
}

void PreferencesWindowController::liveInsertionToggled() {
    if (liveInsertionCheckbox_) model_.setLiveInsertion(liveInsertionCheckbox_->isChecked());
}

void PreferencesWindowController::pauseMediaToggled() {
    if (pauseMediaCheckbox_) model_.setPauseMedia(pauseMediaCheckbox_->isChecked());
}

void PreferencesWindowController::followMouseToggled() {
    if (followMouseCheckbox_) model_.setFollowMouse(followMouseCheckbox_->isChecked());
}

void PreferencesWindowController::openDictionaryEditor() {
    if (!window_ || !services_.dictionary) return;
    // At most one editor is current: one left from an earlier click is discarded, and its unsaved
    // working copy with it.
    if (dictionaryEditor_) dictionaryEditor_->deleteLater();
    auto* editor = new DictionaryEditorController(*services_.dictionary, this);
    dictionaryEditor_ = editor;
    // Becomes null when the controller is destroyed, unlike a captured `this`.
    QPointer<PreferencesWindowController> self(this);
    editor->presentSheet(window_, [self, editor] {
        // The editor is a child of the controller and goes with it, so without the controller
        // neither may be touched.
        if (!self) return;
        // Cleared only if it still points to this editor, as a later click may have put another in
        // its place.
        if (self->dictionaryEditor_ == editor) self->dictionaryEditor_ = nullptr;
        // Deleted later, because this callback is run from the editor's own done().
        editor->deleteLater();
    });
}

void PreferencesWindowController::openDashboard() {
    // Asked again at the click, so a change of account since the window was built is taken into
    // account; without the service an empty snapshot is used.
    const AccountSnapshot account = services_.account ? services_.account() : AccountSnapshot{};
    DashboardHandOff handOff({services_.mainQueue, services_.handOffFolder, services_.openURL});
    // The address carries the session: never logged.
    switch (handOff.open(services_.dashboardURL, account)) {
        case DashboardHandOff::Outcome::Opened:
            break;
        case DashboardHandOff::Outcome::InsecureAddress:
            v2log("Preferences: the dashboard address is not a secure web address — nothing opened");
            break;
        case DashboardHandOff::Outcome::NoPrivateFolder:
            v2log("Preferences: no private folder for the dashboard page in " + services_.handOffFolder +
                  " — nothing opened");
            break;
        case DashboardHandOff::Outcome::NotOpened:
            v2log("Preferences: the dashboard could not be opened");
            break;
    }
}

}  // namespace parlovo
