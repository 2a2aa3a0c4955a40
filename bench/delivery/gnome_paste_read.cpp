// gnome_paste_read RUNS CHORD...: how long after a paste chord the focused window on GNOME
// reads the clipboard, the figure behind the delivery's wait for that read. Owns the
// clipboard and the primary selection through XWayland as the program does (QtClipboard),
// presses each CHORD (shift-insert, ctrl-v) through the remote-input portal
// (RemoteDesktopPortal) in turn until a read comes, and prints one JSON line per run:
//   {"chord": "shift-insert", "readMs": 1.4, "callMs": 2.0, "first": false}
//     readMs: from the start of the portal call to the first read (null when none came
//     within 3 s of its return); callMs: how long the call took (the window may read
//     before it returns); first: the call that opened the portal's session
// Run with QT_QPA_PLATFORM=xcb inside scripts/test-env-wayland gnome, with a portal on the
// session bus and the target window focused. Nothing is asserted.
#include <QGuiApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeyboardMonitor.h"
#include "platform/gnome/GnomeKeyboardSynth.h"
#include "platform/portal/RemoteDesktopPortal.h"
#include "platform/qt/QtClipboard.h"

using namespace parlovo;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: gnome_paste_read RUNS shift-insert|ctrl-v...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<std::string> chords(argv + 2, argv + argc);
    QtClipboard clipboard;
    QtClipboard primary(QtClipboard::Selection::Primary);
    std::atomic<std::int64_t> readAt{0};  // Clock ticks of the first read since the chord; 0: none
    auto onRead = [&readAt](const std::string&) {
        std::int64_t none = 0;
        readAt.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    };
    clipboard.setOnContentRead(onRead);
    primary.setOnContentRead(onRead);
    RemoteDesktopPortal portal(nullptr);
    int status = 0;

    std::thread bench([&] {
        ClipboardItem item;
        const std::string text = " pasted by the read bench";
        item.representations.emplace_back("text/plain;charset=utf-8",
                                          std::vector<std::uint8_t>(text.begin(), text.end()));
        item.representations.emplace_back("text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
        for (int run = 0; run < runs && status == 0; ++run) {
            clipboard.write({item});
            primary.write({item});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // as the delivery's settle
            for (const auto& chord : chords) {
                const auto codes =
                    chord == "ctrl-v" ? evdevChord(9, ModifierFlag::Control) : evdevChord(0x72, ModifierFlag::Shift);
                readAt = 0;
                const bool first = !portal.hasSession();
                const auto start = Clock::now();
                const Status pressed = portal.pressKeys(codes);
                const auto sent = Clock::now();
                const double callMs = std::chrono::duration<double, std::milli>(sent - start).count();
                if (!pressed) {
                    std::fprintf(stderr, "the portal refused the keys: %s\n", pressed.error().c_str());
                    status = 1;
                    break;
                }
                while (readAt == 0 && Clock::now() - sent < std::chrono::seconds(3))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                const std::int64_t at = readAt;
                const char* firstText = first ? "true" : "false";
                if (at == 0) {
                    std::printf("{\"chord\": \"%s\", \"readMs\": null, \"callMs\": %.2f, \"first\": %s}\n",
                                chord.c_str(), callMs, firstText);
                    std::fflush(stdout);
                    continue;
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::time_point(Clock::duration(at)) - start).count();
                std::printf("{\"chord\": \"%s\", \"readMs\": %.2f, \"callMs\": %.2f, \"first\": %s}\n", chord.c_str(),
                            ms, callMs, firstText);
                std::fflush(stdout);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window inserts the text
        }
        QMetaObject::invokeMethod(
            &app, [] { QGuiApplication::quit(); }, Qt::QueuedConnection);
    });
    const int exitCode = app.exec();
    bench.join();
    clipboard.setOnContentRead({});
    primary.setOnContentRead({});
    return status ? status : exitCode;
}
