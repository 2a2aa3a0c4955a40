// Renders the preferences window (resting and during a refused capture), the dictionary
// sheet and the history window with sample content into PNG files, for a look next to their
// layouts. Usage: ui_screenshots <output folder>. Exits 77 outside the test
// desktop unless QT_QPA_PLATFORM is set.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "fakes/FakeClipboard.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"
#include "ui/history/HistoryWindowController.h"
#include "ui/preferences/DictionaryEditorController.h"
#include "ui/preferences/PreferencesWindowController.h"

using namespace parlovo;

namespace {

// Writes one widget to a PNG file and reports the outcome on standard output; a failure is
// returned so that the remaining pictures are still taken.
bool save(QWidget* w, const QString& path) {
    // Lets pending layout, polish and resize events run first, otherwise the picture could show a
    // state from before the last change.
    QApplication::processEvents();
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toUtf8().constData());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come before QApplication is constructed, because Qt ends the process when it
    // finds no usable display. Test runners can be told to read 77 as "skipped".
    if (!std::getenv("PARLOVO_TEST_ENV") && !std::getenv("QT_QPA_PLATFORM")) return 77;
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : "screenshots";
    QDir().mkpath(out);
    bool ok = true;

    auto clock = std::make_shared<test::VirtualClock>();
    auto store = std::make_shared<MemoryUserDefaults>();
    store->setBool("transcription.fillerWords", true);
    // Matches the second device listed below, so the picture shows a stored choice and not the
    // default entry.
    store->setInt("audio.inputDeviceID", 22);
    CustomDictionary dictionary(std::make_shared<MemoryUserDefaults>());
    dictionary.setRules({{"kube cuddle", "Kubernetes"}, {"", "Parlovo"}, {"post gress", "PostgreSQL"}});

    PreferencesWindowController::Services s;
    s.defaults = store;
    s.mainQueue = clock;
    s.workers = std::make_shared<test::VirtualWorkerPool>(*clock);
    s.listInputDevices = [] {
        return std::vector<AudioInputDevice>{{11, "USB Microphone", false}, {22, "WH-1000XM4", true}};
    };
    s.openURL = [](const std::string&) { return true; };
    s.account = [] { return AccountSnapshot{"ada@example.com", "a", "r"}; };
    s.dashboardURL = "https://parlovo.app/dashboard/";
    s.dictionary = &dictionary;
    PreferencesWindowController preferences(std::move(s));
    preferences.showWindow();
    clock->runUntilIdle();
    // The compound assignment, unlike &&, calls save() even after an earlier failure, while ok
    // stays false once it has become so.
    ok &= save(preferences.window(), out + "/preferences.png");

    preferences.startCaptureShort();
    // Key code 22 is the 6 key, so the capture now has its first key and waits for the second.
    preferences.capture().handleKeyDown(22);
    ok &= save(preferences.window(), out + "/preferences-capture.png");
    preferences.cancelCapture();
    preferences.startCaptureLong();
    // The same key sequence that TextFitTest lists as "reserved shortcut refused". The picture is
    // taken afterwards to show the refusal in the window.
    preferences.capture().handleFlagsChanged(55, 0x100000);
    preferences.capture().handleKeyDown(12);
    ok &= save(preferences.window(), out + "/preferences-refused.png");

    preferences.openDictionaryEditor();
    auto* sheet = preferences.dictionaryEditor()->sheet();
    preferences.dictionaryEditor()->tableView()->selectRow(0);
    ok &= save(sheet, out + "/dictionary.png");

    test::TempDir dir;
    test::VirtualClock mainQueue;
    auto notifications = std::make_shared<QueueNotifications>(mainQueue);
    // The history and its window read this variable by reference, so raising it below moves their
    // clock.
    double now = 760000000.0;
    TranscriptHistory history(TranscriptHistory::Config{std::make_shared<test::FakeCredentialStore>(), notifications,
                                                        dir.path() + "/history.enc", [&now] { return now; }});
    const char* texts[] = {
        "Remind me to send the quarterly numbers to Priya before the Thursday review meeting starts",
        "Ship it.",
        "The new onboarding flow cuts the sign-up time in half, according to the first week of data",
        "Can we move our one-on-one to 3 pm tomorrow?",
        "Grocery list: oat milk, lemons, basil, two avocados and the good olive oil",
    };
    for (const char* t : texts) {
        history.addTranscript(t, Seconds{3.0});
        // Spreads the five entries out: when the window opens, the oldest is 13000 old and the
        // newest 2600. It also gives each its own timestamp, by which togglePin() finds an entry.
        now += 2600;
    }
    history.togglePin(history.history()[3].timestamp);
    // Delivers the notifications queued by the changes above before the window is built.
    mainQueue.runUntilIdle();
    HistoryWindowController historyWindow(HistoryWindowController::Services{
        &history, notifications, std::make_shared<test::FakeClipboard>(), [&now] { return now; }, {}});
    historyWindow.showWindow();
    ok &= save(historyWindow.window(), out + "/history-window.png");
    // With the spaces trimmed and case ignored, the term occurs in the first, third and fifth
    // text.
    historyWindow.searchField()->setText("  THE ");
    ok &= save(historyWindow.window(), out + "/history-window-search.png");
    return ok ? 0 : 1;
}
