/*
 * Builds the typing, clipboard and window objects that a BackendChoice asks for, and takes them
 * down in dependency order. chooseToolkitPlatform has to run before the QGuiApplication exists,
 * because Qt reads the variable when it starts; the constructor runs after. The Wayland backends
 * share one connection, which is therefore created first and destroyed after them.
 */
#include "SessionServices.h"

#include <cstdlib>

#include "platform/ProcessClipboardKeeper.h"
#include "platform/linux/X11ClipboardKeeper.h"
#include "platform/linux/X11KeyboardSynth.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/wayland/DataControlClipboard.h"
#include "platform/linux/wayland/DataControlClipboardServer.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandKeyboardSynth.h"
#include "platform/linux/wayland/WaylandToplevelTracker.h"
#include "platform/linux/wayland/WaylandWorkspace.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtClipboardServer.h"

namespace parlovo::ctl {

void chooseToolkitPlatform(const BackendChoice& choice) {
    // A variable that is set but empty counts as unset, which is why the setenv below has to
    // overwrite.
    if (const char* set = std::getenv("QT_QPA_PLATFORM"); set && *set) return;
    // An X11 session's clipboard is the X server's, whatever Qt would pick.
    const std::string platform = choice.session == SessionKind::X11 ? "xcb" : choice.toolkitPlatform;
    if (!platform.empty()) setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
}

SessionServices::SessionServices(const BackendChoice& choice) {
    // The Wayland branches below dereference this pointer, so a choice may name a Wayland backend
    // only together with a Wayland session.
    if (choice.session == SessionKind::Wayland) connection = std::make_unique<WaylandConnection>();
    if (choice.typing == ServiceBackend::Wayland)
        synth = std::make_unique<WaylandKeyboardSynth>(*connection, &ledger);
    else
        synth = std::make_unique<X11KeyboardSynth>(ledger);
    if (choice.clipboard == ServiceBackend::Wayland) {
        clipboard = std::make_unique<DataControlClipboard>(*connection);
        keeper = std::make_unique<ProcessClipboardKeeper>(
            std::vector<std::string>{"paste", DataControlClipboardServer::kArgument});
    } else {
        clipboard = std::make_unique<QtClipboard>();
        keeper = std::make_unique<X11ClipboardKeeper>(std::vector<std::string>{"paste", QtClipboardServer::kArgument});
    }
    if (choice.frontmost == ServiceBackend::X11) {
        workspace = std::make_unique<X11Workspace>();
    } else {
        // Without a Wayland window list the tracker stays null, and the workspace is given that
        // null. The synth must exist by now, since its availability is passed along.
        if (choice.frontmost == ServiceBackend::Wayland)
            tracker = std::make_unique<WaylandToplevelTracker>(*connection);
        workspace = std::make_unique<WaylandWorkspace>(tracker.get(), synth->isAvailable());
    }
}

SessionServices::~SessionServices() {
    // The Wayland objects before their connection.
    workspace.reset();
    // The workspace was given a raw pointer to the tracker, so it goes first. The connection and
    // then the ledger follow as members after this body.
    tracker.reset();
    clipboard.reset();
    synth.reset();
}

std::string SessionServices::typingProblem() const {
    if (auto* wayland = dynamic_cast<WaylandKeyboardSynth*>(synth.get())) return wayland->unavailableReason();
    if (auto* x11 = dynamic_cast<X11KeyboardSynth*>(synth.get())) return x11->unavailableReason();
    return {};
}

}  // namespace parlovo::ctl
