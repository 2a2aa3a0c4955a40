// parlovoctl type / paste: deliver text to the focused window as the program does, and
// return only once the user's clipboard is back.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include "Commands.h"
#include "WaylandDelivery.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "delivery/ClipboardManagerImpl.h"
#include "platform/QueueNotifications.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/SyntheticKeyLedger.h"
#include "platform/linux/X11KeyboardSynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtMainQueue.h"

extern char** environ;

namespace parlovo::ctl {

namespace {

constexpr const char* kServeOption = "--serve-clipboard";

// Clipboard lines go to standard error with --verbose, nowhere otherwise.
class StderrLog : public SystemLog {
public:
    explicit StderrLog(bool enabled) : enabled_(enabled) {}
    void log(const std::string&, const std::string& category, const std::string& message, Level) override {
        if (enabled_) std::cerr << "parlovoctl: [" << category << "] " << message << "\n";
    }

private:
    bool enabled_;
};

struct Request {
    std::string text;
    bool verbose = false;
};

std::optional<Request> parse(const Args& args, const char* name, int& status) {
    Request r;
    std::optional<std::string> text;
    bool fromStdin = false, endOfOptions = false;
    for (const auto& a : args) {
        if (!endOfOptions && a == "--")
            endOfOptions = true;
        else if (!endOfOptions && a == "--stdin")
            fromStdin = true;
        else if (!endOfOptions && (a == "-v" || a == "--verbose"))
            r.verbose = true;
        else if (!endOfOptions && a.size() > 1 && a[0] == '-') {
            status = fail("unknown option " + a, 2);
            return std::nullopt;
        } else if (text) {
            status = fail(std::string(name) + ": give the text as one argument (quote it) or use --stdin", 2);
            return std::nullopt;
        } else
            text = a;
    }
    if (fromStdin == text.has_value()) {
        status = fail(std::string("usage: parlovoctl ") + name + " [-v] TEXT | --stdin", 2);
        return std::nullopt;
    }
    if (fromStdin) {
        std::ostringstream all;
        all << std::cin.rdbuf();
        r.text = all.str();
    } else {
        r.text = *text;
    }
    return r;
}

// Item serialisation between us and the clipboard server: per type, a length-prefixed
// name and length-prefixed bytes.
void putNumber(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
bool getNumber(const std::string& in, std::size_t& pos, std::uint64_t& v) {
    if (in.size() - pos < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
    pos += 8;
    return true;
}
std::string serialise(const ClipboardItem& item) {
    std::string out;
    for (const auto& [type, bytes] : item.representations) {
        putNumber(out, type.size());
        out += type;
        putNumber(out, bytes.size());
        out.append(bytes.begin(), bytes.end());
    }
    return out;
}
std::optional<ClipboardItem> deserialise(const std::string& in) {
    ClipboardItem item;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::uint64_t n = 0;
        if (!getNumber(in, pos, n) || in.size() - pos < n) return std::nullopt;
        std::string type = in.substr(pos, n);
        pos += n;
        if (!getNumber(in, pos, n) || in.size() - pos < n) return std::nullopt;
        item.representations.emplace_back(type, std::vector<std::uint8_t>(in.begin() + pos, in.begin() + pos + n));
        pos += n;
    }
    return item;
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// On X11 the clipboard's content lives in its owner: hand what we restored to a
// background copy of ourselves that serves it until another application takes the
// clipboard. Returns once that process owns it.
bool handOverClipboard(const ClipboardItem& item, bool verbose) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string self = "/proc/self/exe", arg0 = "parlovoctl", arg1 = "paste", arg2 = kServeOption;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(in[0]);
    close(out[1]);
    bool ok = rc == 0 && writeAll(in[1], serialise(item));
    close(in[1]);
    char ready[8] = {};
    if (ok) {
        pollfd p{out[0], POLLIN, 0};
        ok = poll(&p, 1, 10000) == 1 && read(out[0], ready, sizeof ready) > 0 && ready[0] == 'r';
    }
    close(out[0]);
    if (verbose && ok) std::cerr << "parlovoctl: clipboard served by process " << pid << "\n";
    return ok;
}

void preferX11() {
    // Typing goes through X11; the clipboard must be the same display's.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
}

int serveClipboard() {
    std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto item = deserialise(data);
    if (!item) return fail("clipboard server: malformed input", 2);
    preferX11();
    int argc = 1;
    char name[] = "parlovoctl";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QtClipboard clipboard;
    clipboard.write({*item});
    clipboard.setOnChange([&] {
        if (!clipboard.ownsClipboard()) app.quit();
    });
    std::cout << "ready" << std::endl;
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(devnull);
    }
    return app.exec();
}

enum class Route { ByRules, Clipboard };

int deliver(const Args& args, const char* name, Route route) {
    if (route == Route::Clipboard && args.size() == 1 && args[0] == kWaylandServeOption) return serveWaylandClipboard();
    int status = 0;
    auto request = parse(args, name, status);
    if (!request) return status;
    if (const BackendChoice choice = BackendChoice::probe(); choice.session == SessionKind::Wayland)
        return deliverOnWayland(request->text, route == Route::Clipboard, request->verbose, choice);
    if (!std::getenv("DISPLAY")) return fail("no X display (DISPLAY is not set)");
    preferX11();
    int argc = 1;
    char progname[] = "parlovoctl";
    char* argv[] = {progname, nullptr};
    QGuiApplication app(argc, argv);

    SyntheticKeyLedger ledger;
    X11KeyboardSynth synth(ledger);
    if (!synth.isAvailable()) return fail("cannot type: " + synth.unavailableReason());
    X11Workspace workspace;
    QtClipboard clipboard;
    FileUserDefaults defaults(FileUserDefaults::defaultPath());
    QtMainQueue main;
    QueueNotifications notifications(main);
    auto log = std::make_shared<StderrLog>(request->verbose);
    ThreadSerialQueue queue(names::kTextDeliveryQueue);
    auto manager = ClipboardManagerImpl::create({synth, clipboard, workspace, defaults, queue, notifications, log, {}});

    main.post([&] {
        if (route == Route::Clipboard)
            manager->pasteTextThroughClipboard(request->text);
        else
            manager->pasteText(request->text);
        manager->notifyWhenSettled([&] { main.post([&] { app.quit(); }); });
    });
    app.exec();

    if (clipboard.ownsClipboard()) {
        auto items = clipboard.items();
        if (!items.empty() && !handOverClipboard(items.front(), request->verbose))
            return fail("could not keep the restored clipboard after exit");
    }
    return 0;
}

}  // namespace

int runType(const Args& args) { return deliver(args, "type", Route::ByRules); }

int runPaste(const Args& args) {
    if (args.size() == 1 && args[0] == kServeOption) return serveClipboard();
    return deliver(args, "paste", Route::Clipboard);
}

}  // namespace parlovo::ctl
