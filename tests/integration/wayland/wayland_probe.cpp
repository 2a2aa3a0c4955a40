// wayland_probe: drives the Wayland back-ends from the integration test scripts.
//   wayland_probe globals
//       prints what the compositor offers; status 0 when everything we use is there
//   wayland_probe type FILE [--overlay]
//       creates the virtual keyboard, prints "ready" and waits for a line on standard input
//       (start the target window meanwhile), then types FILE (UTF-8) in the chunks and
//       pace of a delivery, prints "typed", and waits for standard input to close.
//       With --overlay the layer-shell overlay is on screen the whole time, drawn at the
//       scale of its output once it is there ("overlay on screen at scale N").
//   wayland_probe clipboard-cycle
//       a paste's clipboard round: snapshot, write our transcript, restore the snapshot (an
//       empty snapshot clears the clipboard).
//       Prints a line at each step and waits for a line on standard input before going on,
//       so the script can look at the clipboard with wl-paste while we own it.
//   wayland_probe clipboard-multi
//       as clipboard-cycle, with the original item written by a second connection of ours
//       holding several types with different bytes (wl-copy offers one kind of content).
//   wayland_probe paste FILE
//       as type, but puts FILE on the clipboard and presses the terminal paste chord
//       (Ctrl+Shift+V) on the virtual keyboard; prints "pasted", then serves the clipboard
//       until standard input closes.
//   wayland_probe frontmost
//       prints the active window as "app_id<TAB>title"
//   wayland_probe activate APP_ID
//       activates the last active window of APP_ID, then prints the frontmost app_id
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "delivery/TextChunker.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wlroots/DataControlClipboard.h"
#include "platform/wlroots/LayerShellSurface.h"
#include "platform/wlroots/WaylandKeyboardSynth.h"
#include "platform/wlroots/WaylandToplevelTracker.h"

using namespace parlovo;

namespace {

int fail(const std::string& message) {
    std::cerr << "wayland_probe: " << message << "\n";
    return 1;
}

void say(const std::string& line) { std::cout << line << std::endl; }

void awaitLine() {
    std::string line;
    std::getline(std::cin, line);
}

void awaitEof() {
    std::string line;
    while (std::getline(std::cin, line)) {}
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One line per type: "type<TAB>hex bytes".
void printItems(const std::vector<ClipboardItem>& items) {
    for (const auto& item : items)
        for (const auto& [type, bytes] : item.representations) say("  " + type + "\t" + hex(bytes));
}

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// An overlay picture: a translucent dark rounded-ish bar with a teal stripe.
std::vector<std::uint32_t> overlayPixels(int w, int h) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool stripe = y > h / 2 - 4 && y < h / 2 + 4 && x > 40 && x < w - 40;
            // Premultiplied ARGB: teal (0.24, 1.0, 0.85) opaque, else black at 60 %.
            px[static_cast<std::size_t>(y) * w + x] = stripe ? 0xFF3DFFD9u : 0x99000000u;
        }
    return px;
}

int typeFile(const std::string& path, bool withOverlay) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::u16string text = utf8ToUtf16(ss.str());

    WaylandConnection connection;
    if (!connection.isConnected()) return fail(connection.unavailableReason());
    WaylandKeyboardSynth synth(connection, nullptr);
    if (!synth.isAvailable()) return fail(synth.unavailableReason());
    std::unique_ptr<LayerShellSurface> overlay;
    if (withOverlay) {
        overlay = std::make_unique<LayerShellSurface>(connection);
        if (!overlay->isAvailable()) return fail(overlay->unavailableReason());
    }
    say("ready");
    awaitLine();

    if (overlay) {
        const int w = 360, h = 130;
        const auto px = overlayPixels(w, h);
        if (Status s = overlay->show(px.data(), w, h, w); !s) return fail("overlay: " + s.error());
        // The compositor puts the surface on an output with its next frame.
        for (int i = 0; i < 100 && !overlay->isOnScreen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!overlay->isOnScreen()) return fail("the overlay never reached the screen");
        say("overlay on screen at scale " + std::to_string(overlay->scale()));
    }
    for (const auto& chunk : chunkUtf16(text, 20)) {
        if (Status s = synth.typeText(chunk); !s) return fail("typing: " + s.error());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (overlay) {
            // Keep painting while typing, as the waterfall does, as sharp as the output allows.
            const int scale = overlay->scale();
            const auto px = overlayPixels(360 * scale, 130 * scale);
            if (Status s = overlay->show(px.data(), 360 * scale, 130 * scale, 360 * scale, scale); !s)
                return fail("overlay: " + s.error());
        }
    }
    if (overlay && !overlay->isOnScreen()) return fail("the overlay left the screen while typing");
    say("typed");
    awaitEof();
    if (overlay) overlay->hide();
    return 0;
}

int pasteFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    WaylandConnection connection;
    if (!connection.isConnected()) return fail(connection.unavailableReason());
    WaylandKeyboardSynth synth(connection, nullptr);
    if (!synth.isAvailable()) return fail(synth.unavailableReason());
    DataControlClipboard clipboard(connection);
    if (!clipboard.isAvailable()) return fail(clipboard.unavailableReason());
    say("ready");
    awaitLine();
    ClipboardItem item;
    item.representations = {{"text/plain;charset=utf-8", bytesOf(ss.str())}, {"text/plain", bytesOf(ss.str())}};
    clipboard.write({item});
    constexpr std::uint64_t kControl = 0x40000, kShift = 0x20000;
    if (Status s = synth.pressChord(9, kControl | kShift); !s) return fail("paste chord: " + s.error());
    say("pasted");
    awaitEof();
    return 0;
}

// The paste's clipboard round. `clipboard` is ours; the original content is already set.
int clipboardRound(DataControlClipboard& clipboard) {
    const auto before = clipboard.changeCount();
    const auto snapshot = clipboard.items();
    say("snapshot " + std::to_string(snapshot.size()));
    printItems(snapshot);
    std::vector<std::vector<std::string>> snapshotTypes;
    for (const auto& item : snapshot) {
        snapshotTypes.emplace_back();
        for (const auto& [type, bytes] : item.representations) snapshotTypes.back().push_back(type);
    }
    if (clipboard.itemTypes() != snapshotTypes) return fail("itemTypes() does not match items()");

    ClipboardItem transcript;
    transcript.representations = {
        {"text/plain;charset=utf-8", bytesOf(" dictated text ✓")},
        {"com.parlovo.transcript", {}},
        {"x-kde-passwordManagerHint", bytesOf("secret")},
    };
    const auto afterWrite = clipboard.write({transcript});
    if (afterWrite <= before) return fail("the change count did not grow with our write");
    if (!clipboard.ownsClipboard()) return fail("we do not own the clipboard after writing it");
    if (clipboard.items() != std::vector<ClipboardItem>{transcript}) return fail("items() does not return our write");
    say("wrote");
    awaitLine();

    const auto afterRestore = clipboard.write(snapshot);
    if (afterRestore <= afterWrite) return fail("the change count did not grow with the restore");
    say("restored");
    awaitLine();
    return 0;
}

int clipboardCycle() {
    WaylandConnection connection;
    if (!connection.isConnected()) return fail(connection.unavailableReason());
    DataControlClipboard clipboard(connection);
    if (!clipboard.isAvailable()) return fail(clipboard.unavailableReason());
    return clipboardRound(clipboard);
}

int clipboardMulti() {
    // "Another application": a second connection that owns a multi-type item until the
    // paste writes over it.
    auto otherConnection = std::make_unique<WaylandConnection>();
    auto other = std::make_unique<DataControlClipboard>(*otherConnection);
    if (!other->isAvailable()) return fail(other->unavailableReason());
    ClipboardItem original;
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    original.representations = {
        {"text/html", bytesOf("<b>bold</b> und <i>schräg</i>")},
        {"text/plain;charset=utf-8", bytesOf("bold und schräg\n")},
        {"application/x-parlovo-test", binary},
        {"text/uri-list", bytesOf("file:///tmp/a%20b\r\n")},
    };
    other->write({original});

    WaylandConnection connection;
    DataControlClipboard clipboard(connection);
    if (!clipboard.isAvailable()) return fail(clipboard.unavailableReason());
    if (clipboard.items() != std::vector<ClipboardItem>{original})
        return fail("the snapshot differs from the original");
    return clipboardRound(clipboard);
}

int frontmost() {
    WaylandConnection connection;
    WaylandToplevelTracker tracker(connection);
    if (!tracker.isAvailable()) return fail(tracker.unavailableReason());
    auto app = tracker.frontmost();
    if (!app) return fail("no active window");
    say(app->bundleId + "\t" + app->name);
    return 0;
}

int activate(const std::string& appId) {
    WaylandConnection connection;
    WaylandToplevelTracker tracker(connection);
    if (!tracker.isAvailable()) return fail(tracker.unavailableReason());
    AppIdentity app;
    app.bundleId = appId;
    if (!tracker.activate(app)) return fail("no window of " + appId);
    for (int i = 0; i < 100; ++i) {
        auto front = tracker.frontmost();
        if (front && front->bundleId == appId) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto front = tracker.frontmost();
    say(front ? front->bundleId : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "globals") {
        WaylandConnection connection;
        if (!connection.isConnected()) return fail(connection.unavailableReason());
        const auto caps = connection.capabilities();
        say(caps.describe());
        return caps.seat && caps.virtualKeyboard && caps.dataControl && caps.foreignToplevel && caps.layerShell ? 0 : 1;
    }
    if (cmd == "type" && argc >= 3) return typeFile(argv[2], argc > 3 && std::string(argv[3]) == "--overlay");
    if (cmd == "paste" && argc >= 3) return pasteFile(argv[2]);
    if (cmd == "clipboard-cycle") return clipboardCycle();
    if (cmd == "clipboard-multi") return clipboardMulti();
    if (cmd == "frontmost") return frontmost();
    if (cmd == "activate" && argc >= 3) return activate(argv[2]);
    std::cerr << "usage: wayland_probe globals | type FILE [--overlay] | clipboard-cycle | clipboard-multi | "
                 "paste FILE | frontmost | activate APP_ID\n";
    return 2;
}
