#pragma once
// The one preferences window: the two hotkeys (re-recorded by HotkeyCapture), the
// recognition language, the microphone, filler words, the custom dictionary (through
// DictionaryEditorController), whether the overlay follows the mouse, and the account's
// web dashboard. Every control writes its setting the moment it changes; there is no Save.
//
// Created once by the application and kept; showWindow() builds the window when there is
// none (closing it drops it, so the next one shows current values). GUI thread only. The
// microphone list is read on a worker and comes back through the MainQueue; it does nothing
// once the controller is gone.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "base/SerialQueue.h"
#include "base/SharedTypes.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/KeyTables.h"
#include "platform/UserDefaults.h"
#include "preferences/DashboardHandOff.h"
#include "preferences/DesktopShortcutSetup.h"
#include "preferences/HotkeyCapture.h"
#include "preferences/PreferencesModel.h"
#include "recognition/CustomDictionary.h"

namespace parlovo {

class DictionaryEditorController;
class HotkeyCaptureKeyFilter;

class PreferencesWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<UserDefaults> defaults;  // required
        std::shared_ptr<MainQueue> mainQueue;    // required
        std::shared_ptr<WorkerPool> workers;     // required: the microphone list is read there
        // The microphones (AudioCaptureManagerImpl::availableInputDevices); blocks briefly.
        std::function<std::vector<AudioInputDevice>()> listInputDevices;
        // Opens an address in the default browser (Workspace::openURL).
        std::function<bool(const std::string&)> openURL;
        // The cached session (SessionManager: email and tokens), read when needed.
        std::function<AccountSnapshot()> account;
        std::string dashboardURL;  // DeploymentSettings::dashboardURL
        // Called after "launchAtLogin" changed, to bring the autostart entry in step.
        std::function<void()> launchAtLoginChanged;
        std::string handOffFolder;               // private folder for the dashboard's hand-off page
        CustomDictionary* dictionary = nullptr;  // not owned; outlives the controller
        // Where the desktop lets only key combinations be gestures (KDE Plasma on Wayland):
        // the gestures of the configuration in effect that cannot be watched. Unset
        // elsewhere; while it names any, the window says so under the hotkeys.
        std::function<std::vector<std::string>()> unwatchableGestures;
        KeyboardPlatform platform = currentKeyboardPlatform();
        // Where the desktop's own shortcuts replace key watching (GNOME on Wayland): the
        // hotkeys section offers "Set up a keyboard shortcut" instead. Not owned; null
        // elsewhere.
        DesktopShortcutSetup* desktopShortcuts = nullptr;
    };

    static constexpr int kWidth = 480;
    static constexpr int kHeight = 690;

    explicit PreferencesWindowController(Services services, QObject* parent = nullptr);
    ~PreferencesWindowController() override;

    // The running manager, reloaded after a new hotkey is saved; not owned, may be null.
    void setHotkeyManager(HotkeyManager* manager);

    // Builds the window if there is none, brings it to the front and activates it.
    void showWindow();
    QWidget* window() const { return window_; }

    // Control actions.
    void startCaptureLong();
    void startCaptureShort();
    void cancelCapture();
    void languageChanged();
    void micChanged();
    void fillerWordsToggled();
    void followMouseToggled();
    void liveInsertionToggled();
    void pauseMediaToggled();
    void launchAtLoginToggled();
    void desktopShortcutsToggled();
    void openDictionaryEditor();
    void openDashboard();

    HotkeyCapture& capture() { return capture_; }
    DictionaryEditorController* dictionaryEditor() const { return dictionaryEditor_; }

private:
    void build();
    void buildDesktopShortcuts();
    void windowWillClose();
    void applyCaptureState();
    void appendMicrophones(const std::vector<AudioInputDevice>& devices);
    QLabel* sectionLabel(const QString& text, int y);
    QLabel* descLabel(const QString& text, int y);

    Services services_;
    PreferencesModel model_;
    HotkeyCapture capture_;
    HotkeyCaptureKeyFilter* keyFilter_ = nullptr;  // child of this

    QPointer<QWidget> window_;
    QPointer<QComboBox> languagePopup_;
    QPointer<QComboBox> micPopup_;
    QPointer<QPushButton> dictionaryButton_;
    QPointer<DictionaryEditorController> dictionaryEditor_;
    QPointer<QLabel> longHotkeyLabel_;
    QPointer<QPushButton> longChangeButton_;
    QPointer<QLabel> shortHotkeyLabel_;
    QPointer<QPushButton> shortChangeButton_;
    QPointer<QLabel> conflictLabel_;
    QPointer<QCheckBox> fillerWordsCheckbox_;
    QPointer<QCheckBox> followMouseCheckbox_;
    QPointer<QCheckBox> liveInsertionCheckbox_;
    QPointer<QCheckBox> pauseMediaCheckbox_;
    QPointer<QCheckBox> launchAtLoginCheckbox_;
    QPointer<QCheckBox> desktopShortcutsCheckbox_;
    QPointer<QLabel> desktopShortcutsLabel_;
    std::int64_t savedInputDeviceID_ = 0;

    // Work that comes back later holds this weakly.
    Liveness alive_;
};

}  // namespace parlovo
