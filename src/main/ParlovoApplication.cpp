/*
 * Builds the running application inside Parts and drives it from launch to exit. Members with
 * initialisers come up in declaration order, then the constructor body makes the components that
 * depend on them and on the deployment settings. The components reach one another largely through
 * Services structs, whose lambdas look up Parts members when called, so a lambda may name an
 * object created later but must not run before it exists. run() hooks up signals and session end,
 * starts the delegate, applies the command line and enters the event loop. Quit requests from the
 * tray, signals, the session and other processes meet in one QuitSequence.
 */
#include "main/ParlovoApplication.h"

#include <QFileInfo>

#include <sys/utsname.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QSessionManager>
#include <QStandardPaths>
#include <csignal>
#include <fstream>

#include "account/AuthManager.h"
#include "account/SessionManager.h"
#include "app/AnsweringUpdater.h"
#include "app/AppDelegate.h"
#include "app/AutostartEntry.h"
#include "app/InstanceCommands.h"
#include "app/QuitSequence.h"
#include "app/SignInCoordinator.h"
#include "app/StatusMenuController.h"
#include "audio/AudioCaptureManagerImpl.h"
#include "audio/AudioLevelProcessorImpl.h"
#include "audio/MediaPauser.h"
#include "base/DiagnosticLog.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "delivery/ClipboardManagerImpl.h"
#include "delivery/FrontmostAppTrackerImpl.h"
#include "history/EncryptedHistoryStore.h"
#include "history/TranscriptHistory.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/ShortcutGestures.h"
#include "main/PlatformBackends.h"
#include "main/TerminationSignals.h"
#include "overlay/SoundFeedbackImpl.h"
#include "platform/FeedUpdater.h"
#include "platform/QueueNotifications.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/desktop/FileUserDefaults.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/desktop/MprisMediaPlayers.h"
#include "platform/desktop/XdgPaths.h"
#include "platform/gnome/GSettingsKeybindingSettings.h"
#include "platform/gnome/GnomeCustomShortcuts.h"
#include "platform/keyring/SecretServiceCredentialStore.h"
#include "platform/pulse/PulseAudioSystem.h"
#include "platform/pulse/PulseSoundPlayer.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtHttpClient.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtWebSocketClient.h"
#include "platform/x11/X11Capabilities.h"
#include "recognition/CustomDictionary.h"
#include "recognition/DeepgramWebSocketImpl.h"
#include "recognition/LanguageManager.h"
#include "recognition/TranscriptAssemblerImpl.h"
#include "ui/alerts/QtAlertPresenter.h"
#include "ui/history/HistoryWindowController.h"
#include "ui/onboarding/WelcomeWindowController.h"
#include "ui/preferences/DictionaryEditorController.h"  // completes the type the preferences header points at
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/signin/LoginWindowController.h"
#include "ui/tray/TrayStatusItem.h"
#include "ui/tray/TrayWatch.h"

namespace parlovo {

namespace {

// A shared_ptr that does not own: the process-wide single instances live on their own.
template <typename T>
std::shared_ptr<T> unowned(T& object) {
    // The aliasing constructor with an empty owner gives a pointer without a control block: copies
    // never delete the object, and a weak_ptr made from it counts as expired at once. The object
    // must outlive whoever holds the result.
    return std::shared_ptr<T>(std::shared_ptr<T>(), &object);
}

// Joins the distribution's name and the kernel release: a line PRETTY_NAME="Some Linux" and a
// release of R give "Some Linux (kernel R)". When the file cannot be opened the loop ends at once
// and "Linux" stands in for the name.
std::string systemVersionString() {
    std::string pretty = "Linux";
    std::ifstream osRelease("/etc/os-release");
    std::string line;
    while (std::getline(osRelease, line)) {
        // rfind with position 0 tests for a prefix without searching the rest of the line. The
        // loop does not stop at a match, so a later PRETTY_NAME line would win.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            pretty = line.substr(12);
            // The length test keeps a lone quote character, which is both front and back, from
            // being taken for a quoted pair. Only the outer double quotes go; escapes inside the
            // value stay as written.
            if (pretty.size() >= 2 && pretty.front() == '"' && pretty.back() == '"')
                pretty = pretty.substr(1, pretty.size() - 2);
        }
    }
    struct utsname u {};
    // A failing uname leaves the kernel part out rather than printing an empty one.
    if (uname(&u) == 0) pretty += std::string(" (kernel ") + u.release + ")";
    return pretty;
}

// Adapts the tray item to the interface the status menu controller works with. The controller owns
// it as a StatusItemView, while Parts keeps a plain pointer to the concrete type for what the
// interface does not offer.
class TrayView : public StatusItemView {
public:
    explicit TrayView(std::function<void(const MenuItem&)> onAction) : item_(std::move(onAction)) {}
    void setIcon(StatusIcon icon) override {
        // There is no default case: a StatusIcon value added later leaves the previous icon in
        // place until it gets a case here.
        switch (icon) {
            case StatusIcon::Idle:
                item_.setIcon(TrayIconKind::Microphone);
                break;
            case StatusIcon::Recording:
                item_.setIcon(TrayIconKind::MicrophonePlus);
                break;
            case StatusIcon::Transcribing:
                item_.setIcon(TrayIconKind::Ellipsis);
                break;
        }
    }
    void setTinted(bool tinted) override { item_.setTinted(tinted); }
    void setMenu(const std::vector<MenuItem>& items) override { item_.setMenu(items); }
    // Not part of StatusItemView. Parts uses it to show the icon and to put up update messages.
    TrayStatusItem& item() { return item_; }

private:
    TrayStatusItem item_;
};

// The desktop's sound settings, as a command line: the desktop's own panel when it is
// installed, else pavucontrol; empty when none is.
QStringList soundSettingsCommand() {
    // The variable may hold several names separated by colons, so the tests below look for a part
    // of it: "ubuntu:GNOME" becomes "UBUNTU:GNOME" and still counts as GNOME. When unset it is
    // empty and neither desktop matches.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    // The tests below pick candidates by index, so a change of order here has to be made there
    // too. The first element is the program, the rest are its arguments.
    const QList<QStringList> candidates = {
        {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"pavucontrol"}};
    auto present = [](const QStringList& c) { return !QStandardPaths::findExecutable(c.first()).isEmpty(); };
    if (desktop.contains("GNOME") && present(candidates[0])) return candidates[0];
    if (desktop.contains("KDE") && present(candidates[1])) return candidates[1];
    if (present(candidates[2])) return candidates[2];
    // Reached when pavucontrol is absent, so just the first two can still match. On another
    // desktop with systemsettings installed, this returns that panel rather than nothing.
    for (const auto& c : candidates)
        if (present(c)) return c;
    return {};
}

// Returns string literals, so the caller has nothing to free. The names serve the log line written
// when a termination signal arrives.
const char* signalName(int number) {
    switch (number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace

// Members are destroyed in reverse order of declaration, so one that uses another belongs below
// it; where that is not enough, the destructor releases things by hand. Parts is also the welcome
// window's delegate, which is how that window reports back.
struct ParlovoApplication::Parts : public WelcomeWindowControllerDelegate {
    QApplication& app;
    DeploymentSettings settings;

    // Platform services.
    std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();
    std::shared_ptr<ThreadWorkerPool> workers = std::make_shared<ThreadWorkerPool>(2);
    std::shared_ptr<FileUserDefaults> defaults;
    std::shared_ptr<QueueNotifications> notifications;
    std::shared_ptr<JournalSystemLog> systemLog = std::make_shared<JournalSystemLog>();
    // Stands above http and webSockets, which are built on it, so that Parts lets go of those
    // before the network thread is destroyed.
    NetworkThread network;
    SyntheticKeyLedger ledger;
    // Before the platform: a remote-input portal remembers the user's consent in it.
    std::shared_ptr<SecretServiceCredentialStore> credentials = std::make_shared<SecretServiceCredentialStore>();
    // Its constructor call takes the main queue, the ledger and the credential store, so those
    // three must stay declared above it.
    PlatformBackends platform;  // X11 or Wayland, as the session offers
    // The initialisers from here to the clipboard call into platform and would read an unbuilt
    // object if moved above it.
    std::shared_ptr<Workspace> workspace = platform.delivery().workspace();
    // Points into platform, as keyboardMonitor does; neither is owned here and both are valid for
    // as long as platform is.
    KeyboardSynth* synth = &platform.delivery().synth();
    KeyboardMonitor* keyboardMonitor = &platform.keyboardMonitor();
    std::shared_ptr<Clipboard> clipboard = platform.delivery().clipboard();
    std::shared_ptr<PulseAudioSystem> audioSystem = std::make_shared<PulseAudioSystem>();
    std::shared_ptr<PulseSoundPlayer> soundPlayer = std::make_shared<PulseSoundPlayer>();
    std::shared_ptr<QtHttpClient> http;
    std::shared_ptr<QtWebSocketFactory> webSockets;
    std::shared_ptr<ThreadSerialQueue> deliveryQueue = std::make_shared<ThreadSerialQueue>(names::kTextDeliveryQueue);
    std::shared_ptr<ThreadSerialQueue> reconnectQueue = std::make_shared<ThreadSerialQueue>("com.parlovo.reconnect");
    std::shared_ptr<AuthManager> authManager;
    std::shared_ptr<FeedUpdater> feedUpdater;

    // Components, in the order the application creates them.
    std::shared_ptr<HotkeyManagerImpl> hotkeyManager;
    std::shared_ptr<AudioCaptureManagerImpl> audioCaptureManager;
    std::shared_ptr<AudioLevelProcessorImpl> audioLevelProcessor;
    std::shared_ptr<DeepgramWebSocketImpl> deepgramWebSocket;
    std::shared_ptr<TranscriptAssemblerImpl> transcriptAssembler;
    std::shared_ptr<ClipboardManagerImpl> clipboardManager;
    std::shared_ptr<FrontmostAppTrackerImpl> frontmostAppTracker;
    std::shared_ptr<SoundFeedbackImpl> soundFeedback;
    std::shared_ptr<MediaPauser> mediaPauser;
    std::shared_ptr<StatusMenuController> statusMenu;
    std::shared_ptr<SignInCoordinator> signIn;
    // Null until late in the constructor and again once the destructor has released it. Lambdas
    // that could run in either period have to test it.
    std::unique_ptr<AppDelegate> delegate;
    // Null until the status menu controller asks makeView for its view.
    TrayView* tray = nullptr;  // owned by statusMenu
    std::unique_ptr<WelcomeWindowController> welcome;
    std::unique_ptr<PreferencesWindowController> preferences;  // created on first use, kept
    // GNOME: our shortcuts as its custom shortcuts (null elsewhere).
    std::unique_ptr<GSettingsKeybindingSettings> keybindingSettings;
    std::unique_ptr<GnomeCustomShortcuts> gnomeShortcuts;
    // Made from the two objects above, so it is declared last and destroyed first. It stays null
    // where GNOME's shortcuts are not used, and the windows are handed that null.
    std::unique_ptr<DesktopShortcutSetup> desktopShortcuts;
    std::unique_ptr<HistoryWindowController> historyWindow;  // created on first use, kept
    std::shared_ptr<AnsweringUpdater> updater;
    std::unique_ptr<TerminationSignals> terminationSignals;
    std::unique_ptr<TrayWatch> trayWatch;  // started once the tray item exists
    std::unique_ptr<QuitSequence> quitSequence;
    std::unique_ptr<InstanceCommands> instanceCommands;
    std::string launchProblem;  // what the X server lacks, shown once the overlay exists

    // The initialiser list follows declaration order, whatever order it is written in. The body is
    // ordered by need: a step may dereference what earlier steps made, so moving one up can hand
    // on a null pointer.
    Parts(QApplication& a, DeploymentSettings s, SessionProbe session)
        : app(a), settings(std::move(s)), platform(*mainQueue, ledger, std::move(session), credentials.get()) {
        auto log = [](const std::string& m) { v2log(m); };
        defaults = std::make_shared<FileUserDefaults>(FileUserDefaults::defaultPath(), log);
        notifications = std::make_shared<QueueNotifications>(*mainQueue);
        http = std::make_shared<QtHttpClient>(network, settings.caCertificates);
        webSockets = std::make_shared<QtWebSocketFactory>(network, settings.caCertificates);
        // Owned by Parts alone among the long-lived holders: SessionManager gets a pointer without
        // ownership below, and the login window a raw one.
        authManager =
            std::make_shared<AuthManager>(http, settings.authURL, settings.authAnonKey, settings.oauthCallbackURL);

        // The four process-wide instances get their services before first use.
        LanguageManager::configure(defaults);
        CustomDictionary::configure(defaults);
        // The instance outlives Parts but does not keep AuthManager alive, so no session request
        // may be made through it once Parts is gone.
        SessionManager::configure(
            {credentials, unowned(*authManager), {}, workers});  // its HTTP client must go before the network thread
        TranscriptHistory::configure(
            {credentials, notifications, EncryptedHistoryStore::filePathIn(xdg::dataHome()), {}});
        // Needs defaults, which holds the launch-at-login setting, and so cannot move above its
        // creation.
        reconcileAutostart();
        // Has to run before a window is built: the preferences window takes desktopShortcuts.get()
        // once, and a null taken too early would stay with it.
        setUpDesktopShortcuts();

        hotkeyManager = std::make_shared<HotkeyManagerImpl>(*mainQueue, *defaults, *keyboardMonitor, *notifications);
        // Non-null only when KDE's shortcut service was chosen and found available. Chords are
        // proposed in defaults before the manager is switched over to the global shortcuts.
        if (platform.globalShortcuts()) {
            // Keys cannot be watched here: gestures the user never chose start as chords.
            if (ShortcutGestures::proposeChords(*defaults))
                v2log("Gestures set to key combinations that work on this desktop: " +
                      ShortcutGestures::chordDefaults().first.display + ", " +
                      ShortcutGestures::chordDefaults().second.display);
            hotkeyManager->useGlobalShortcuts(platform.globalShortcuts());
        }
        audioCaptureManager = std::make_shared<AudioCaptureManagerImpl>(audioSystem, workers);
        audioLevelProcessor = std::make_shared<AudioLevelProcessorImpl>();
        DeepgramWebSocketImpl::Services ws;
        // Both queues go in as raw pointers, so Parts must keep them alive for as long as the
        // socket may use them; they are declared above it for that reason.
        ws.mainQueue = mainQueue.get();
        ws.backgroundQueue = reconnectQueue.get();
        ws.webSockets = webSockets;
        ws.defaults = defaults;
        // A function rather than a list, so that words added to the dictionary later are seen the
        // next time the socket asks.
        ws.keyterms = [] { return CustomDictionary::shared().keyterms(); };
        deepgramWebSocket = DeepgramWebSocketImpl::create({settings.relayURL, settings.deepgramURL}, ws);
        // Fetches the compiled dictionary on each call, so edits reach the assembler without
        // rebuilding it.
        transcriptAssembler =
            std::make_shared<TranscriptAssemblerImpl>([] { return CustomDictionary::shared().compiled(); });
        // Serves our clipboard after we quit: the clipboard's content lives in its owner.
        ClipboardKeeper* keeper = platform.delivery().keeper();
        clipboardManager = ClipboardManagerImpl::create(
            {*synth, *clipboard, *workspace, *defaults, *deliveryQueue, *notifications, systemLog, {}, keeper});
        clipboardManager->setPrimarySelection(platform.delivery().primarySelection());
        frontmostAppTracker = std::make_shared<FrontmostAppTrackerImpl>(*workspace, platform.ownAppId());
        soundFeedback = std::make_shared<SoundFeedbackImpl>(
            soundPlayer, shippedSoundFiles(QCoreApplication::applicationDirPath().toStdString()));
        mediaPauser = std::make_shared<MediaPauser>(std::make_shared<MprisMediaPlayers>());
        // Gets the HTTP client and the main queue themselves, not a share in them. Both are
        // declared above it, so they are still there when Parts releases the updater.
        feedUpdater = std::make_shared<FeedUpdater>(*http, *mainQueue, settings.updateFeedURL, PARLOVO_VERSION);

        // These three go in this order because delegateDependencies() copies the statusMenu and
        // signIn pointers. The first two reach the delegate through lambdas instead, since it does
        // not exist yet.
        statusMenu = std::make_shared<StatusMenuController>(statusMenuServices());
        signIn = std::make_shared<SignInCoordinator>(signInServices());
        delegate = std::make_unique<AppDelegate>(delegateDependencies());
        quitSequence = std::make_unique<QuitSequence>(quitServices());
        instanceCommands = std::make_unique<InstanceCommands>(instanceCommandServices());
        TrayWatch::Services t;
        // Uses tray without a test: the watch is started by a call that makeView posts after
        // setting the pointer.
        t.showIcon = [this] { tray->item().trayIcon().show(); };
        trayWatch = std::make_unique<TrayWatch>(t);
    }

    ~Parts() override {
        credentials->setOnAvailable({});  // its handler reaches the sign-in coordinator
        // The windows go by hand because they hold raw pointers. The welcome and preferences
        // windows are declared above desktopShortcuts, so in plain reverse order they would
        // outlive the object they point at.
        welcome.reset();
        preferences.reset();
        historyWindow.reset();
        // The controller outlives every capture callback: none can start once the delegate is
        // cleared, and stopping waits for one in flight.
        audioCaptureManager->setDelegate(nullptr);
        audioCaptureManager->stopCapture();
        // Released while the components it was given still exist. reset() stores null before it
        // deletes, so a delivery problem reported during the delegate's destruction is dropped by
        // the test in showDeliveryProblem.
        delegate.reset();
    }

    // Where no program may watch the keyboard but the desktop runs commands on its own
    // shortcuts (GNOME): those shortcuts, kept in step with the setting.
    void setUpDesktopShortcuts() {
        // An early return here or below leaves desktopShortcuts null, which is what the welcome
        // and preferences windows then receive.
        if (platform.choice().typing != ServiceBackend::GnomePortal) return;
        keybindingSettings = std::make_unique<GSettingsKeybindingSettings>();
        if (!keybindingSettings->isAvailable()) return;
        // The desktop starts the companion by its full path where we can find it.
        QString companion = QCoreApplication::applicationDirPath() + "/parlovoctl";
        // Tries the application's own folder first, then the search path. If both fail the bare
        // name is used, and finding the program is left to whoever runs the command.
        if (!QFileInfo(companion).isExecutable()) companion = QStandardPaths::findExecutable("parlovoctl");
        if (companion.isEmpty()) companion = "parlovoctl";
        gnomeShortcuts = std::make_unique<GnomeCustomShortcuts>(*keybindingSettings, companion.toStdString());
        desktopShortcuts = std::make_unique<DesktopShortcutSetup>(*gnomeShortcuts, *defaults);
        desktopShortcuts->keepInStep();
    }

    // Mixes two kinds of entry. Shared pointers are copied now, so clipboardManager and
    // deepgramWebSocket must already exist; lambdas read Parts when called, which lets them name
    // signIn, updater and quitSequence before those are made.
    StatusMenuController::Services statusMenuServices() {
        StatusMenuController::Services s;
        s.mainQueue = mainQueue;
        s.clipboardManager = clipboardManager;
        s.deepgramWebSocket = deepgramWebSocket;
        // The delegate is created after the status menu and released early in the destructor, so a
        // message outside that span is dropped.
        s.showDeliveryProblem = [this](const std::string& message) {
            if (delegate) delegate->showDeliveryProblem(message);
        };
        // Ownership of the view goes to the caller. The pointer kept in tray is good only while
        // the caller keeps the view.
        s.makeView = [this](std::function<void(const MenuItem&)> onAction) -> std::unique_ptr<StatusItemView> {
            auto view = std::make_unique<TrayView>(std::move(onAction));
            tray = view.get();
            // Posting also covers a call made while the constructor is still running, when
            // trayWatch has not been created.
            mainQueue->post([this] { trayWatch->start(); });  // once the item is in place
            return view;
        };
        s.email = [] { return SessionManager::shared().email(); };
        s.history = [] {
            std::vector<RecentTranscript> out;
            // Read once before the loop, so the ages in one menu are measured from the same
            // moment.
            double now = referenceDateNow();
            for (const auto& e : TranscriptHistory::shared().history()) out.push_back({e.timeAgo(now), e.text});
            return out;
        };
        s.clearHistory = [] { TranscriptHistory::shared().clearHistory(); };
        s.languages = [] {
            std::vector<LanguageChoice> out;
            for (const auto& l : LanguageManager::availableLanguages()) out.push_back({l.code, l.name});
            return out;
        };
        s.currentLanguage = [] { return LanguageManager::shared().currentLanguage(); };
        s.setCurrentLanguage = [](const std::string& c) { LanguageManager::shared().setCurrentLanguage(c); };
        s.showPreferences = [this] { showPreferences(); };
        s.showHistoryWindow = [this] { showHistoryWindow(); };
        // The updater is made in delegateDependencies(), after this struct is filled, hence the
        // lookup at call time.
        s.checkForUpdates = [this] { updater->checkForUpdatesByUser(); };
        s.signOut = [this] { signIn->signOut(); };
        s.quit = [this] { quit(); };
        s.openURL = [this](const std::string& url) { workspace->openURL(url); };
        s.supportEmail = settings.supportEmail;
        s.version = PARLOVO_VERSION;
        // There is no separate build number; both fields carry the same string.
        s.build = PARLOVO_VERSION;
        // Worked out once here, so opening the menu does not read the system files again.
        s.systemVersion = systemVersionString();
        return s;
    }

    // The coordinator is created before the delegate, so the entries that use it do so through
    // lambdas. They do not test for null: none may be called before the Parts constructor has made
    // the delegate.
    SignInCoordinator::Services signInServices() {
        SignInCoordinator::Services s;
        s.mainQueue = mainQueue;
        s.defaults = defaults;
        s.hotkeyManager = hotkeyManager;
        s.deepgramWebSocket = deepgramWebSocket;
        s.saveSession = [](const AuthSession& session) { SessionManager::shared().saveSession(session); };
        s.clearSession = [] { SessionManager::shared().clearSession(); };
        s.isLoggedIn = [] { return SessionManager::shared().isLoggedIn(); };
        s.exchangeCodeForSession = [this](const std::string& code, const std::string& verifier,
                                          std::function<void(AuthResult<AuthSession>)> completion) {
            authManager->exchangeCodeForSession(code, verifier, std::move(completion));
        };
        s.currentLanguage = [] { return LanguageManager::shared().currentLanguage(); };
        s.didFinishLaunching = [this] { return delegate->didFinishLaunching(); };
        s.finishLaunching = [this] { delegate->finishLaunching(); };
        s.rebuildMenu = [this] { statusMenu->rebuildMenu(); };
        // Builds a fresh window per call and gives it to the caller. The raw pointers and the
        // captured this mean the window must not outlive Parts.
        s.makeLoginWindow = [this]() -> std::unique_ptr<LoginWindow> {
            LoginWindowController::Services l;
            l.authManager = authManager.get();
            l.mainQueue = mainQueue.get();
            l.isLoggedIn = [] { return SessionManager::shared().isLoggedIn(); };
            l.openURL = [this](const std::string& url) { workspace->openURL(url); };
            // Posted, so that quitting starts after the login window's own handler has returned
            // instead of underneath it.
            l.terminate = [this] { mainQueue->post([this] { quit(); }); };
            l.googleSignInStarted = [this] { return signIn->browserSignInDidStart(); };
            l.signupURL = settings.signupURL;
            return std::make_unique<LoginWindowController>(l);
        };
        s.showOnboarding = [this] {
            // Replaces a welcome window that is still there: the new one is built first, then the
            // assignment destroys the old.
            welcome = std::make_unique<WelcomeWindowController>(defaults, OnboardingHotkeys::fromDefaults(*defaults));
            welcome->setLaunchAtLoginChanged([this] { reconcileAutostart(); });
            welcome->setDesktopShortcuts(desktopShortcuts.get());
            // The callbacks and the delegate are set before the window is shown, so nothing the
            // user does in it can go unreported.
            welcome->setDelegate(this);
            welcome->showWindow();
        };
        return s;
    }

    // Has a side effect: it also creates the updater that the tray's update check uses. A second
    // call would replace that updater while the first delegate went on using the old one.
    AppDelegateDependencies delegateDependencies() {
        AppDelegateDependencies d;
        d.mainQueue = mainQueue;
        d.workers = workers;
        d.defaults = defaults;
        d.workspace = workspace;
        updater = std::make_shared<AnsweringUpdater>(
            feedUpdater, PARLOVO_VERSION, [this](const std::string& title, const std::string& text) {
                // Without a tray item there is nowhere to show the message, and it is dropped.
                if (tray) tray->item().showMessage(QString::fromStdString(title), QString::fromStdString(text));
            });
        d.updater = updater;
        d.hotkeyManager = hotkeyManager;
        d.audioCaptureManager = audioCaptureManager;
        d.audioLevelProcessor = audioLevelProcessor;
        d.deepgramWebSocket = deepgramWebSocket;
        d.transcriptAssembler = transcriptAssembler;
        d.clipboardManager = clipboardManager;
        d.frontmostAppTracker = frontmostAppTracker;
        d.soundFeedback = soundFeedback;
        d.mediaPauser = mediaPauser;
        d.makeOverlay = [this] { return platform.makeOverlay(); };
        // Naming the interface as the template argument converts the instance to it. The pointer
        // owns nothing, so releasing the delegate leaves the process-wide instance alone.
        d.tokenProvider = unowned<TokenProvider>(SessionManager::shared());
        d.transcriptHistory = unowned<TranscriptRecorder>(TranscriptHistory::shared());
        d.isLoggedIn = [] { return SessionManager::shared().isLoggedIn(); };
        d.currentLanguage = [] { return LanguageManager::shared().currentLanguage(); };
        d.statusMenu = statusMenu;
        d.signIn = signIn;
        d.alerts = std::make_shared<QtAlertPresenter>();
        // Read from the hotkey manager on each call, so a gesture changed in the preferences shows
        // under its new name.
        d.gestureDisplayNames = [this] {
            return GestureDisplayNames{hotkeyManager->longConfig().display, hotkeyManager->shortConfig().display};
        };
        d.checkAccessibility = [this] { clipboardManager->checkAccessibility(); };
        d.pasteAgainChord = pasteChords().againName;
        // Microphone access is not gated on Linux; the alert only appears if a platform
        // reports it denied. Its button opens the desktop's sound settings, when installed.
        d.microphoneSettingsURL = "";
        // Looked up once at start: a panel installed later is found at the next start. With no
        // panel, openSoundSettings stays unset.
        if (QStringList command = soundSettingsCommand(); !command.isEmpty()) {
            // Splits the command into program and arguments: {"gnome-control-center", "sound"}
            // runs the first with "sound", and {"pavucontrol"} runs with no arguments. Detached,
            // the panel stays open when the application quits.
            d.openSoundSettings = [command] { return QProcess::startDetached(command.first(), command.mid(1)); };
        }
        return d;
    }

    // The services are gathered on the first call and kept with the window. Plain values such as
    // the dashboard address are fixed from then on, while the lambdas go on reading current state.
    void showPreferences() {
        if (!preferences) {
            PreferencesWindowController::Services s;
            s.defaults = defaults;
            s.mainQueue = mainQueue;
            s.workers = workers;
            // Captures its own share of the manager rather than this, so the manager stays alive
            // for as long as the window's services hold the function.
            s.listInputDevices = [capture = audioCaptureManager] { return capture->availableInputDevices(); };
            s.openURL = [this](const std::string& url) { return workspace->openURL(url); };
            // Takes a new snapshot from SessionManager per call, so signing in or out after the
            // window was built is reflected.
            s.account = [] {
                auto& session = SessionManager::shared();
                return AccountSnapshot{session.email(), session.accessToken(), session.refreshToken()};
            };
            s.dashboardURL = settings.dashboardURL;
            s.launchAtLoginChanged = [this] { reconcileAutostart(); };
            s.handOffFolder = xdg::runtimeDir() + "/com.parlovo.app";
            s.dictionary = &CustomDictionary::shared();
            s.desktopShortcuts = desktopShortcuts.get();
            // Set only where keys arrive as global shortcuts, since not every gesture can be
            // expressed as one. The plan is made from the current configuration on each call, so
            // it follows edits made in the window.
            if (platform.globalShortcuts())
                s.unwatchableGestures = [manager = hotkeyManager] {
                    return ShortcutGestures::plan(manager->longConfig(), manager->shortConfig()).unsupported;
                };
            preferences = std::make_unique<PreferencesWindowController>(s);
            // A raw pointer: the window has to be gone before hotkeyManager, which the destructor
            // sees to.
            preferences->setHotkeyManager(hotkeyManager.get());
        }
        preferences->showWindow();
    }

    // Built on first use and shown again after that. It shares the notifications object and the
    // clipboard, but only points at the process-wide history.
    void showHistoryWindow() {
        if (!historyWindow) {
            HistoryWindowController::Services s;
            s.history = &TranscriptHistory::shared();
            s.notifications = notifications;
            s.clipboard = clipboard;
            historyWindow = std::make_unique<HistoryWindowController>(s);
        }
        historyWindow->showWindow();
    }

    // The desktop's autostart entry follows "launchAtLogin" (also when another process,
    // parlovoctl, changed it since the last start).
    void reconcileAutostart() {
        const AutostartEntry entry(xdg::configHome(), QCoreApplication::applicationFilePath().toStdString());
        // A failure is logged and nothing more, so it stops neither the start nor the welcome and
        // preferences windows, which call this when the setting changes.
        if (auto done = entry.reconcile(defaults->getBool(names::kLaunchAtLoginKey)); !done)
            v2log("Autostart: " + done.error());
    }

    // WelcomeWindowControllerDelegate
    void welcomeWindowDidRequestPreferences() override { showPreferences(); }
    void welcomeWindowDidFinish() override {
        // The controller may still be on the stack: release it on the next turn.
        mainQueue->post([this] { welcome.reset(); });
        // Runs at once, while the welcome window still exists; only its release is put off.
        statusMenu->flashStatusItem();
    }

    // Gives the quit sequence its steps as functions. Stopping capture and preparing the clipboard
    // report their end through a callback, while the wait for connections returns directly and is
    // given a time budget.
    QuitSequence::Services quitServices() {
        QuitSequence::Services q;
        q.mainQueue = mainQueue;
        q.hotkeyManager = hotkeyManager;
        q.deepgramWebSocket = deepgramWebSocket;
        q.stopCapture = [this](std::function<void()> stopped) { delegate->stopCaptureForQuit(std::move(stopped)); };
        // Goes straight to the audio manager, past the delegate, and takes no callback: capture is
        // stopped by the time the call returns.
        q.stopCaptureNow = [this] { audioCaptureManager->stopCapture(); };
        q.waitForConnectionsToEnd = [this](std::chrono::milliseconds budget) {
            return network.waitForConnectionsToEnd(budget);
        };
        q.prepareClipboard = [this](std::function<void()> done) { clipboardManager->prepareForQuit(std::move(done)); };
        // Only asks the loop to end. exec() returns afterwards, and aboutToQuit then reaches
        // eventLoopDidEnd() on the way out.
        q.endEventLoop = [this] { app.quit(); };
        return q;
    }

    // Commands from other processes go through the same functions as the tray menu, so both open
    // the same kept windows and quit in the same way.
    InstanceCommands::Services instanceCommandServices() {
        InstanceCommands::Services c;
        c.mainQueue = mainQueue;
        c.isQuitting = [this] { return quitSequence->isQuitting(); };
        c.showPreferences = [this] { showPreferences(); };
        c.showHistoryWindow = [this] { showHistoryWindow(); };
        c.quit = [this] { quit(); };
        c.openURLs = [this](const std::vector<std::string>& urls) { signIn->openURLs(urls); };
        // Both conditions count: before the launch is finished, or while signed out, a dictation
        // command has nothing to run on.
        c.canDictate = [this] { return delegate->didFinishLaunching() && SessionManager::shared().isLoggedIn(); };
        c.runDictationCommand = [this](InstanceCommands::DictationCommand command) {
            return hotkeyManager->runDictationCommand(command);
        };
        c.dictationCommandStarts = [this](InstanceCommands::DictationCommand command) {
            return hotkeyManager->dictationCommandStarts(command);
        };
        c.isDelivering = [this] { return delegate->isDelivering(); };
        return c;
    }

    // The one way out for the tray, the login window, signals, the session's end and commands. It
    // can be asked for more than once, for example by a signal followed by the session ending.
    void quit() { quitSequence->quit(); }

    // The handlers capture this, so Parts must stay alive for as long as signals or the
    // application object can call them.
    void watchForTermination() {
        terminationSignals = std::make_unique<TerminationSignals>([this](int number) {
            v2log(std::string("Received ") + signalName(number) + " — quitting");
            quit();
        });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [this](QSessionManager&) {
            v2log("The desktop session is ending — quitting");
            quit();
        });
        // Emitted however the loop ends, including a direct QCoreApplication::quit() that did not
        // pass through the quit sequence.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [this] { quitSequence->eventLoopDidEnd(); });
    }
};

// Everything is created here, but the launch itself waits for run(); until then openURLs() and
// handleMessage() already have their objects to work with.
ParlovoApplication::ParlovoApplication(QApplication& app, DeploymentSettings settings, SessionProbe session)
    : p_(std::make_unique<Parts>(app, std::move(settings), std::move(session))) {}

// Defined here because unique_ptr needs the complete Parts type to delete it, and the header only
// declares it.
ParlovoApplication::~ParlovoApplication() = default;

// An empty list is ignored, so the coordinator is not called without an address.
void ParlovoApplication::openURLs(const QStringList& urls) {
    std::vector<std::string> list;
    for (const auto& u : urls) list.push_back(u.toStdString());
    if (!list.empty()) p_->signIn->openURLs(list);
}

std::pair<bool, std::string> ParlovoApplication::handleMessage(const QStringList& arguments,
                                                               std::optional<double> waitedSeconds) {
    std::vector<std::string> list;
    for (const auto& a : arguments) list.push_back(a.toStdString());
    std::optional<Seconds> waited;
    // A missing wait stays empty instead of becoming zero, so the handler can tell "not said" from
    // "no wait".
    if (waitedSeconds) waited = Seconds{*waitedSeconds};
    return p_->instanceCommands->handle(list, waited);
}

void ParlovoApplication::quit() { p_->quit(); }

// Termination is watched first, so a signal during the launch also leads to an orderly quit.
// Keyring following, the launch problem and the arguments come after the delegate's launch, since
// they act on what it sets up.
int ParlovoApplication::run(const QStringList& arguments) {
    p_->watchForTermination();
    // X11 has no permission to ask for: what the launch can do is say what the server lacks.
    // (A Wayland session's missing pieces are named by the back-ends' launch line; KDE Plasma's
    // refusal of typing and the window list also needs the user to act.)
    if (p_->platform.choice().session == SessionKind::X11)
        p_->launchProblem = x11::missingInputCapabilities();
    else
        p_->launchProblem = p_->platform.launchProblem();
    // Logged before the launch, so the reason is on record even if the launch goes no further;
    // showing it has to wait.
    if (!p_->launchProblem.empty()) v2log(p_->launchProblem);
    p_->delegate->applicationDidFinishLaunching();
    // A keyring that was not there at the start signs the user in when it comes.
    SessionManager::shared().followKeyring([parts = p_.get()] { parts->signIn->sessionRestored(); });
    if (!p_->launchProblem.empty()) p_->delegate->showLaunchProblem(p_->launchProblem);
    // Options given to the first start act as they would on a running one.
    if (!arguments.isEmpty() && arguments.first() != "--quit") handleMessage(arguments);
    return p_->app.exec();
}

}  // namespace parlovo
