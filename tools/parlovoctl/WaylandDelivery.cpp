/*
 * Types or pastes a text through the session's backends and keeps a restored clipboard available
 * after the command has exited. deliverOnWayland builds the services, lets the clipboard manager
 * deliver from inside the event loop and waits until it has settled. If this process then owns the
 * clipboard, handOverClipboard starts a second copy of the program and pipes the encoded item to
 * it. serveWaylandClipboard is the other end: it reads the item, takes the clipboard, answers
 * "ready" and stays until it loses ownership.
 */
#include "WaylandDelivery.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

#include "Commands.h"
#include "StderrLog.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "delivery/ClipboardManagerImpl.h"
#include "platform/ClipboardItemCodec.h"
#include "platform/QueueNotifications.h"
#include "platform/linux/FileUserDefaults.h"
#include "platform/linux/SyntheticKeyLedger.h"
#include "platform/linux/X11KeyboardSynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeyboardSynth.h"
#include "platform/linux/wayland/WaylandToplevelTracker.h"
#include "platform/linux/wayland/WaylandWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtMainQueue.h"

// Handed to the background copy, which needs the same display variables, including a
// QT_QPA_PLATFORM set by this process.
extern char** environ;

namespace parlovo::ctl {

namespace {

// A pipe may take only part of a large item per call, so the loop goes on from what was written. A
// call interrupted by a signal is repeated; other errors give up.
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

// The clipboard's content lives in its owner (data-control keeps nothing of a client that
// is gone): hand what we restored to a background copy of ourselves that serves it until
// another client takes the clipboard. Returns once that process owns it.
bool handOverClipboard(const ClipboardItem& item, bool verbose) {
    // `in` carries the item to the child's standard input, `out` brings its answer back.
    // Close-on-exec leaves the child just the two duplicated ends; if it inherited the write end
    // of its own input, it would never see the end of the data.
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
    // A session of its own separates the child from the terminal, so closing that or pressing
    // Ctrl+C does not end it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // /proc/self/exe starts the running binary itself, without a search in PATH. The strings are
    // named variables because argv needs writable characters that last until the spawn.
    std::string self = "/proc/self/exe", arg0 = "parlovoctl", arg1 = "paste", arg2 = kWaylandServeOption;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, self.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent drops its copies of the child's ends. While it held out[1], the death of the
    // child would not show as end of file below.
    close(in[0]);
    close(out[1]);
    bool ok = rc == 0 && writeAll(in[1], ClipboardItemCodec::encode(item));
    // Closing is what tells the child that the item is complete. It has to come before the wait,
    // or both sides would wait for each other until the timeout.
    close(in[1]);
    char ready[8] = {};
    if (ok) {
        pollfd p{out[0], POLLIN, 0};
        // Waits up to 10 seconds for the first letter of "ready". A child that ends early also
        // wakes the poll, but read then returns 0 and the hand-over counts as failed.
        ok = poll(&p, 1, 10000) == 1 && read(out[0], ready, sizeof ready) > 0 && ready[0] == 'r';
    }
    close(out[0]);
    if (verbose && ok) std::cerr << "parlovoctl: clipboard served by process " << pid << "\n";
    return ok;
}

// The Qt platform the session's choice needs, unless the user set one.
void chooseToolkitPlatform(const BackendChoice& choice) {
    if (const char* set = std::getenv("QT_QPA_PLATFORM"); set && *set) return;
    if (!choice.toolkitPlatform.empty()) setenv("QT_QPA_PLATFORM", choice.toolkitPlatform.c_str(), 1);
}

// Releases the streams inherited from the starting command. Otherwise a caller reading that
// command's standard error through a pipe would wait as long as the server lives.
void detachStandardStreams() {
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(devnull);
    }
}

// Typing, the clipboard and the window list as the program chooses them for this session.
struct SessionServices {
    SyntheticKeyLedger ledger;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<KeyboardSynth> synth;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<WaylandToplevelTracker> tracker;
    std::unique_ptr<Workspace> workspace;

    explicit SessionServices(const BackendChoice& choice) {
        if (choice.session == SessionKind::Wayland) connection = std::make_unique<WaylandConnection>();
        if (choice.typing == ServiceBackend::Wayland)
            synth = std::make_unique<WaylandKeyboardSynth>(*connection, &ledger);
        else
            synth = std::make_unique<X11KeyboardSynth>(ledger);
        if (choice.clipboard == ServiceBackend::Wayland)
            clipboard = std::make_unique<DataControlClipboard>(*connection);
        else
            clipboard = std::make_unique<QtClipboard>();
        if (choice.frontmost == ServiceBackend::X11) {
            workspace = std::make_unique<X11Workspace>();
        } else {
            // The tracker stays null for the remaining choices, and the workspace is then built
            // without one.
            if (choice.frontmost == ServiceBackend::Wayland)
                tracker = std::make_unique<WaylandToplevelTracker>(*connection);
            workspace = std::make_unique<WaylandWorkspace>(tracker.get(), synth->isAvailable());
        }
    }
    ~SessionServices() {
        // The Wayland objects before their connection.
        workspace.reset();
        tracker.reset();
        clipboard.reset();
        synth.reset();
    }

    std::string typingProblem() const {
        if (auto* wayland = dynamic_cast<WaylandKeyboardSynth*>(synth.get())) return wayland->unavailableReason();
        if (auto* x11 = dynamic_cast<X11KeyboardSynth*>(synth.get())) return x11->unavailableReason();
        return {};
    }
    // Tells whether delivery left this process as the clipboard's owner, in which case the content
    // would vanish on exit.
    bool ownsClipboard() const {
        if (auto* dataControl = dynamic_cast<DataControlClipboard*>(clipboard.get()))
            return dataControl->ownsClipboard();
        if (auto* qt = dynamic_cast<QtClipboard*>(clipboard.get())) return qt->ownsClipboard();
        return false;
    }
};

}  // namespace

int serveWaylandClipboard() {
    // Reads until the parent closes its end of the pipe.
    std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto item = ClipboardItemCodec::decode(data);
    // Ends before "ready" is written, so the parent sees the pipe close and reports the failure.
    if (!item) return fail("clipboard server: malformed input", 2);
    const BackendChoice choice = BackendChoice::probe();
    if (choice.clipboard == ServiceBackend::Wayland) {
        WaylandConnection connection;
        DataControlClipboard clipboard(connection);
        if (!clipboard.isAvailable()) return fail("clipboard server: " + clipboard.unavailableReason());
        clipboard.write({*item});
        // Written only after the clipboard is taken, since the parent may exit as soon as it reads
        // this. endl flushes; left in the buffer, the word would not reach the pipe.
        std::cout << "ready" << std::endl;
        detachStandardStreams();
        while (connection.isConnected() && clipboard.ownsClipboard()) usleep(250 * 1000);
        return 0;
    }
    chooseToolkitPlatform(choice);
    int argc = 1;
    char name[] = "parlovoctl";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QtClipboard clipboard;
    clipboard.write({*item});
    // A change alone does not say who made it, so ownership is asked each time and the server
    // quits only once another client has taken over.
    clipboard.setOnChange([&] {
        if (!clipboard.ownsClipboard()) app.quit();
    });
    std::cout << "ready" << std::endl;
    detachStandardStreams();
    return app.exec();
}

int deliverOnWayland(const std::string& text, bool throughClipboard, bool verbose, const BackendChoice& choice) {
    if (verbose) std::cerr << "parlovoctl: " << choice.describe() << "\n";
    chooseToolkitPlatform(choice);
    int argc = 1;
    char progname[] = "parlovoctl";
    char* argv[] = {progname, nullptr};
    QGuiApplication app(argc, argv);

    SessionServices services(choice);
    // Checked for both modes before anything is delivered.
    if (!services.synth->isAvailable()) return fail("cannot type: " + services.typingProblem());
    FileUserDefaults defaults(FileUserDefaults::defaultPath());
    QtMainQueue main;
    QueueNotifications notifications(main);
    auto log = std::make_shared<StderrLog>(verbose);
    ThreadSerialQueue queue(names::kTextDeliveryQueue);
    // Created last, so it is destroyed before the services, the queue and the notifications it was
    // built from.
    auto manager = ClipboardManagerImpl::create(
        {*services.synth, *services.clipboard, *services.workspace, defaults, queue, notifications, log, {}});

    // Posted rather than called directly, so that delivery starts inside the running loop; a quit
    // before exec() would have no effect.
    main.post([&] {
        if (throughClipboard)
            manager->pasteTextThroughClipboard(text);
        else
            manager->pasteText(text);
        // The quit goes through the main queue, whichever thread the callback arrives on.
        manager->notifyWhenSettled([&] { main.post([&] { app.quit(); }); });
    });
    app.exec();

    // If another client has taken the clipboard meanwhile, it is left alone. An empty clipboard
    // needs no server either. A failure here concerns the clipboard only; the delivery has already
    // settled.
    if (services.ownsClipboard()) {
        auto items = services.clipboard->items();
        if (!items.empty() && !handOverClipboard(items.front(), verbose))
            return fail("could not keep the restored clipboard after exit");
    }
    return 0;
}

}  // namespace parlovo::ctl
