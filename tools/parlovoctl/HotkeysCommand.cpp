// parlovoctl hotkeys sway-config: prints sway key bindings for the stored gestures.
// parlovoctl hotkeys gnome-shortcuts on|off|show: sets up (or removes, or shows) our
// shortcuts as GNOME custom shortcuts, as the preferences window does.
// parlovoctl hotkeys watch: runs the hotkey detector on the stored configuration against
// the real X keyboard and prints one line per request until interrupted.
#include <unistd.h>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <iostream>

#include "Commands.h"
#include "hotkeys/HotkeyManagerImpl.h"
#include "hotkeys/SwayBindings.h"
#include "platform/QueueNotifications.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/desktop/FileUserDefaults.h"
#include "platform/gnome/GSettingsKeybindingSettings.h"
#include "platform/gnome/GnomeCustomShortcuts.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/x11/X11KeyboardMonitor.h"
#include "preferences/DesktopShortcutSetup.h"

namespace parlovo::ctl {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// Prints each request as one line, flushed at once so a reader sees it immediately. A short
// hold is printed as the program shows it: only once it was held alone for the grace, so a
// key combination inside the grace prints nothing and a later one prints "cancel".
class PrintingDelegate : public HotkeyManagerDelegate {
public:
    explicit PrintingDelegate(MainQueue& main) : main_(main) {}
    ~PrintingDelegate() override { pendingStart_.cancel(); }
    PrintingDelegate(const PrintingDelegate&) = delete;
    PrintingDelegate& operator=(const PrintingDelegate&) = delete;

    void hotkeyManagerDidStartRecording(RecordingMode mode) override {
        const std::string line = std::string("start ") + recordingModeName(mode);
        if (mode != RecordingMode::Short) return say(line);
        pendingStart_ = main_.postAfter(kShortHoldGraceSeconds, [this, line] {
            pendingStart_ = {};
            say(line);
        });
    }
    void hotkeyManagerDidStopRecording() override {
        if (pendingStart_.isValid()) {
            pendingStart_.cancel();
            pendingStart_ = {};
            say("start short");
        }
        say("stop");
    }
    void hotkeyManagerDidCancelRecording() override {
        if (pendingStart_.isValid()) {
            pendingStart_.cancel();
            pendingStart_ = {};
            return;
        }
        say("cancel");
    }
    void hotkeyManagerDidRequestPaste() override { say("paste-again"); }
    static void say(const std::string& line) { std::cout << line << std::endl; }

private:
    MainQueue& main_;
    Cancellable pendingStart_;
};

}  // namespace

namespace {

int runGnomeShortcuts(const std::string& what) {
    FileUserDefaults store(FileUserDefaults::defaultPath(), [](const std::string& m) { std::cerr << m << "\n"; });
    GSettingsKeybindingSettings settings;
    if (!settings.isAvailable()) return fail("hotkeys: GNOME's keyboard settings are not installed", 1);
    // The desktop runs this very program.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string companion = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : "parlovoctl";
    GnomeCustomShortcuts shortcuts(settings, companion);
    DesktopShortcutSetup setup(shortcuts, store);
    if (what == "on") {
        Status st = setup.turnOn();
        if (!st.ok()) return fail("hotkeys: " + st.error(), 1);
    } else if (what == "off") {
        Status st = setup.turnOff();
        if (!st.ok()) return fail("hotkeys: " + st.error(), 1);
    } else if (what != "show") {
        return fail("usage: parlovoctl hotkeys gnome-shortcuts on|off|show", 2);
    }
    std::cout << setup.describe() << "\n";
    return 0;
}

}  // namespace

int runHotkeys(const Args& args) {
    if (args.size() == 2 && args[0] == "gnome-shortcuts") return runGnomeShortcuts(args[1]);
    if (args.size() == 1 && args[0] == "sway-config") {
        // The user's gestures as sway key bindings; the stored configuration is only read.
        FileUserDefaults store(FileUserDefaults::defaultPath(), [](const std::string& m) { std::cerr << m << "\n"; });
        LongHotkeyConfig longConfig = LongHotkeyConfig::defaults();
        ShortHotkeyConfig shortConfig = ShortHotkeyConfig::defaults();
        loadHotkeyConfig(store, longConfig, shortConfig);
        std::cout << swayBindings(longConfig, shortConfig, "parlovoctl");
        return 0;
    }
    if (args.size() != 1 || args[0] != "watch")
        return fail("usage: parlovoctl hotkeys watch|sway-config|gnome-shortcuts on|off|show", 2);
    logToStandardError();  // standard output carries the requests only

    int argc = 1;
    char name[] = "parlovoctl";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    if (::pipe(signalPipe) != 0) return fail("hotkeys: cannot create a pipe", 1);
    QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QtMainQueue main;
    QueueNotifications notifications(main);
    FileUserDefaults store(FileUserDefaults::defaultPath(), [](const std::string& m) { std::cerr << m << "\n"; });
    SyntheticKeyLedger ledger;
    X11KeyboardMonitor monitor(main, ledger);
    HotkeyManagerImpl hotkeys(main, store, monitor, notifications);
    PrintingDelegate delegate(main);
    hotkeys.setDelegate(&delegate);
    auto userPaste = notifications.observe(kUserDidPressPasteNotification, [] { PrintingDelegate::say("user-paste"); });

    if (!hotkeys.start()) return 1;  // the reasons are printed already
    monitor.whenSettled([&hotkeys] {
        std::cerr << "watching: long " << hotkeys.longConfig().display << ", short " << hotkeys.shortConfig().display
                  << " (Ctrl+C to stop)" << std::endl;
    });
    app.exec();
    hotkeys.stop();
    return 0;
}

}  // namespace parlovo::ctl
