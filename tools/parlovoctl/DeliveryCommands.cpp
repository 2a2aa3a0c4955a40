// parlovoctl type / paste: deliver text to the focused window as the program does, through
// the back-ends it would choose in this session, and return only once the user's clipboard
// is back (and, when it was ours to restore, in the hands of a keeper).
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "Commands.h"
#include "StderrLog.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "delivery/ClipboardManagerImpl.h"
#include "main/DeliveryBackends.h"
#include "platform/QueueNotifications.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/desktop/FileUserDefaults.h"
#include "platform/keyring/SecretServiceCredentialStore.h"
#include "platform/qt/QtClipboardServer.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/session/SessionProbe.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wlroots/DataControlClipboardServer.h"

namespace parlovo::ctl {

namespace {

// Parses the text to deliver, builds the session's back-ends and a clipboard manager as locals,
// and runs the Qt event loop until the delivery has settled. deliver posts the work before the
// loop starts; the manager records the result, and once it has settled and prepared for quitting,
// a task posted to the main queue ends the loop. runType and runPaste differ in the Route they
// pass; runPaste is also the entry point of the background clipboard servers.
struct Request {
    std::string text;
    bool verbose = false;
};

// Returns nullopt with the exit status in `status` when the arguments are wrong; on success
// `status` is left alone. Options may stand before or after the text, until "--" ends them: "--
// -5" delivers "-5", while "-5" alone is an unknown option. A single "-" counts as text.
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
    // Equal means both or neither were given; exactly one source of text is needed.
    if (fromStdin == text.has_value()) {
        status = fail(std::string("usage: parlovoctl ") + name + " [-v] TEXT | --stdin", 2);
        return std::nullopt;
    }
    if (fromStdin) {
        std::ostringstream all;
        // Everything up to end of file is taken as it is, a final line break included.
        all << std::cin.rdbuf();
        r.text = all.str();
    } else {
        r.text = *text;
    }
    return r;
}

enum class Route { ByRules, Clipboard };

int deliver(const Args& args, const char* name, Route route) {
    int status = 0;
    auto request = parse(args, name, status);
    if (!request) return status;
    // The probe comes before the QGuiApplication because applyToolkitPlatform() below must act
    // before Qt picks its platform.
    SessionProbe session = SessionProbe::run();
    const BackendChoice& choice = session.choice();
    // Qt ends the whole process when it cannot open a display, so this case is caught first to
    // give a plain message and status.
    if (choice.session == SessionKind::X11 && !std::getenv("DISPLAY")) return fail("no X display (DISPLAY is not set)");
    if (request->verbose) std::cerr << "parlovoctl: " << choice.describe() << "\n";
    session.applyToolkitPlatform();
    // Qt keeps references to argc and argv, so they have to live as long as `app`.
    int argc = 1;
    char progname[] = "parlovoctl";
    char* argv[] = {progname, nullptr};
    QGuiApplication app(argc, argv);

    SyntheticKeyLedger ledger;
    // `services` gets only a raw pointer to the connection; being declared first, the connection
    // is destroyed after it.
    std::unique_ptr<WaylandConnection> connection = session.takeConnection();
    SecretServiceCredentialStore credentials;  // where a remote-input portal remembers the consent
    DeliveryBackends services(choice, connection.get(), ledger, {"paste"}, nullptr, nullptr, &credentials);
    // Tested before anything is queued, so a session that cannot type leaves the clipboard
    // untouched by the manager.
    if (!services.synth().isAvailable()) return fail("cannot type: " + services.typingProblem());
    FileUserDefaults defaults(FileUserDefaults::defaultPath());
    QtMainQueue main;
    QueueNotifications notifications(main);
    auto log = std::make_shared<StderrLog>(request->verbose);
    ThreadSerialQueue queue(names::kTextDeliveryQueue);
    auto manager = ClipboardManagerImpl::create({services.synth(),
                                                 *services.clipboard(),
                                                 *services.workspace(),
                                                 defaults,
                                                 queue,
                                                 notifications,
                                                 log,
                                                 {},
                                                 services.keeper()});
    manager->setPrimarySelection(services.primarySelection());

    // Written on the delivery queue before the settled callback runs there.
    std::optional<DeliveryResult> result;
    auto record = [&result](const DeliveryResult& r) { result = r; };
    // Runs only once exec() is going: a quit() that came before the loop started would have no
    // effect, and the loop would then never end. The lambdas capture locals by reference, which
    // holds because this function stays in exec() until the quit.
    main.post([&] {
        if (route == Route::Clipboard)
            manager->pasteTextThroughClipboard(request->text, record);
        else
            manager->pasteText(request->text, record);
        // The user's clipboard, restored by us, lives in this process: the same hand-over
        // as the program's quit keeps it after we exit.
        manager->notifyWhenSettled([&] { manager->prepareForQuit([&] { main.post([&] { app.quit(); }); }); });
    });
    app.exec();
    // The loop ends only after the settled callback, so the result is no longer being written when
    // it is read here.
    if (result && !result->wasDelivered()) return fail("not delivered: " + result->reason);
    return 0;
}

}  // namespace

int runType(const Args& args) { return deliver(args, "type", Route::ByRules); }

int runPaste(const Args& args) {
    // The background owners a clipboard keeper starts (DeliveryBackends).
    if (args.size() == 1 && args[0] == QtClipboardServer::kArgument) return QtClipboardServer::run();
    // Like the test above, it matches only when the argument stands alone, and must come before
    // deliver(), which would parse it as ordinary paste arguments.
    if (args.size() == 1 && args[0] == DataControlClipboardServer::kArgument) return DataControlClipboardServer::run();
    return deliver(args, "paste", Route::Clipboard);
}

}  // namespace parlovo::ctl
