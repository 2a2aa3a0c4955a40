// parlovoctl type / paste: deliver text to the focused window as the program does, and
// return only once the user's clipboard is back.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "Commands.h"
#include "StderrLog.h"
#include "WaylandDelivery.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "delivery/ClipboardManagerImpl.h"
#include "platform/QueueNotifications.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/SyntheticKeyLedger.h"
#include "platform/linux/X11ClipboardKeeper.h"
#include "platform/linux/X11KeyboardSynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtClipboardServer.h"
#include "platform/qt/QtMainQueue.h"

namespace parlovo::ctl {

namespace {

constexpr const char* kServeOption = QtClipboardServer::kArgument;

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

void preferX11() {
    // Typing goes through X11; the clipboard must be the same display's.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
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
    X11ClipboardKeeper keeper({"paste", kServeOption});
    auto manager =
        ClipboardManagerImpl::create({synth, clipboard, workspace, defaults, queue, notifications, log, {}, &keeper});

    main.post([&] {
        if (route == Route::Clipboard)
            manager->pasteTextThroughClipboard(request->text);
        else
            manager->pasteText(request->text);
        // The user's clipboard, restored by us, lives in this process: the same hand-over
        // as the program's quit keeps it after we exit.
        manager->notifyWhenSettled([&] { manager->prepareForQuit([&] { main.post([&] { app.quit(); }); }); });
    });
    app.exec();
    return 0;
}

}  // namespace

int runType(const Args& args) { return deliver(args, "type", Route::ByRules); }

int runPaste(const Args& args) {
    if (args.size() == 1 && args[0] == kServeOption) return QtClipboardServer::run();
    return deliver(args, "paste", Route::Clipboard);
}

}  // namespace parlovo::ctl
