/*
 * Builds the typing, clipboard, window and clipboard-keeping services named by a BackendChoice and
 * owns them for the session. Construction runs in order of dependence: the window tracker, then
 * the synths that borrow it, then the clipboard with its keeper, and last the workspace, which
 * asks whether typing is available. A back-end may be built and still be refused by the desktop,
 * so typingProblem() and waylandRefusals() question the finished objects afterwards.
 */
#include "main/DeliveryBackends.h"

#include "platform/SwitchingKeyboardSynth.h"
#include "platform/UnavailableKeyboardSynth.h"
#include "platform/desktop/ProcessClipboardKeeper.h"
#include "platform/gnome/GnomeKeyboardSynth.h"
#include "platform/kde/FakeInputKeyboardSynth.h"
#include "platform/kde/KdeKeyboardLayouts.h"
#include "platform/kde/PlasmaWindowTracker.h"
#include "platform/portal/RemoteDesktopPortal.h"
#include "platform/qt/QtClipboard.h"
#include "platform/qt/QtClipboardServer.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wlroots/DataControlClipboard.h"
#include "platform/wlroots/DataControlClipboardServer.h"
#include "platform/wlroots/WaylandKeyboardSynth.h"
#include "platform/wlroots/WaylandToplevelTracker.h"
#include "platform/wlroots/WaylandWorkspace.h"
#include "platform/x11/X11ClipboardKeeper.h"
#include "platform/x11/X11KeyboardSynth.h"
#include "platform/x11/X11Workspace.h"

namespace parlovo {

namespace {

// Takes its list by value, so the caller can move its arguments in and the extra one is added
// without another copy.
std::vector<std::string> with(std::vector<std::string> arguments, const char* last) {
    arguments.emplace_back(last);
    return arguments;
}

}  // namespace

// Choices that need the Wayland connection also test for it here. With a null connection, a Kde or
// Wayland choice for typing falls through to X11KeyboardSynth, and a Wayland clipboard choice to
// QtClipboard.
DeliveryBackends::DeliveryBackends(const BackendChoice& choice, WaylandConnection* connection,
                                   SyntheticKeyLedger& ledger, std::vector<std::string> serveArguments,
                                   HeldChordModifiers* heldChords, const OwnKeyboardGrab* ownGrab,
                                   CredentialStore* credentials) {
    // Kept in a local until the end, because the GNOME branch needs to observe the same object
    // that becomes workspace_. It stays null unless the frontmost window is read through X11.
    std::shared_ptr<X11Workspace> x11Workspace;
    if (choice.frontmost == ServiceBackend::X11) {
        x11Workspace = std::make_shared<X11Workspace>(nullptr, ownGrab);
    } else if (choice.frontmost == ServiceBackend::Kde && connection) {
        tracker_ = std::make_unique<PlasmaWindowTracker>(*connection);
    } else if (choice.frontmost == ServiceBackend::Wayland && connection) {
        tracker_ = std::make_unique<WaylandToplevelTracker>(*connection);
    }
    // The Wayland typing back-ends learn from the window list when no window has the focus.
    if (choice.typing == ServiceBackend::Kde && connection) {
        fakeInput_ = std::make_unique<FakeInputKeyboardSynth>(
            *connection, &ledger, [] { return kdeActiveLayout(); }, heldChords, tracker_.get());
        // Without an X11 display synth_ stays null, and synth() hands out fakeInput_ itself.
        if (SessionEnvironment::fromProcess().x11Display) {
            // X11 windows keep XTest, which types any text; KWin names no X11 window as
            // active on XWayland while a native one has the focus.
            xwaylandSynth_ = std::make_unique<X11KeyboardSynth>(ledger, nullptr, ownGrab);
            xwaylandWindows_ = std::make_unique<X11Workspace>(nullptr, ownGrab);
            synth_ = std::make_unique<SwitchingKeyboardSynth>(
                *xwaylandSynth_, *fakeInput_, [windows = xwaylandWindows_.get(), x11 = xwaylandSynth_.get()] {
                    // Both tests must pass for XTest to be used; if XTest is unavailable, an
                    // active X11 window is typed into through fake input too. The captured
                    // pointers belong to members, so synth_ must go before them.
                    return x11->isAvailable() && windows->frontmostApplication().has_value();
                });
        }
    } else if (choice.typing == ServiceBackend::GnomePortal) {
        // XWayland names an X11 window as the active one, and none while a native window
        // has the focus.
        portal_ = std::make_shared<RemoteDesktopPortal>(credentials);
        // A weak reference, so the callback does not keep the workspace alive past the destructor.
        // If there is no X11 workspace, lock() gives null and the focused window counts as native.
        std::weak_ptr<X11Workspace> workspace = x11Workspace;
        synth_ = std::make_unique<GnomeKeyboardSynth>(std::make_unique<X11KeyboardSynth>(ledger, nullptr, ownGrab),
                                                      portal_, [workspace] {
                                                          auto ws = workspace.lock();
                                                          return ws && ws->frontmostApplication().has_value();
                                                      });
    } else if (choice.typing == ServiceBackend::X11 && !choice.kdeAuthorisationProblem.empty()) {
        // KDE Plasma refused fake input: XTest reaches the X11 windows, and a native window
        // with the focus makes typing fail rather than go nowhere.
        xwaylandSynth_ = std::make_unique<X11KeyboardSynth>(ledger, nullptr, ownGrab);
        xwaylandWindows_ = std::make_unique<X11Workspace>(nullptr, ownGrab);
        unreachable_ = std::make_unique<UnavailableKeyboardSynth>(
            "the focused window is a native Wayland window, which only KDE's fake input reaches (not granted)");
        // XTest's availability is not asked here, since the other synth cannot type either: an
        // active X11 window stays with XTest, whatever its state.
        synth_ = std::make_unique<SwitchingKeyboardSynth>(
            *xwaylandSynth_, *unreachable_,
            [windows = xwaylandWindows_.get()] { return windows->frontmostApplication().has_value(); });
    } else if (choice.typing == ServiceBackend::X11 || !connection) {
        // Also reached by a Kde or Wayland choice that came without a connection.
        synth_ = std::make_unique<X11KeyboardSynth>(ledger, nullptr, ownGrab);
    } else {  // also when there is none: it says why
        synth_ = std::make_unique<WaylandKeyboardSynth>(*connection, &ledger, tracker_.get());
    }
    // Clipboard and keeper are chosen together, because the argument given to the keeper names the
    // server that matches this kind of clipboard. serveArguments is moved from in whichever branch
    // runs, so it must not be read after this.
    if (choice.clipboard == ServiceBackend::Wayland && connection) {
        clipboard_ = std::make_shared<DataControlClipboard>(*connection);
        keeper_ = std::make_unique<ProcessClipboardKeeper>(
            with(std::move(serveArguments), DataControlClipboardServer::kArgument));
    } else {
        clipboard_ = std::make_shared<QtClipboard>();
        // A native window on GNOME may be a terminal that pastes only the primary selection.
        if (choice.typing == ServiceBackend::GnomePortal)
            primarySelection_ = std::make_shared<QtClipboard>(QtClipboard::Selection::Primary);
        keeper_ = std::make_unique<X11ClipboardKeeper>(with(std::move(serveArguments), QtClipboardServer::kArgument));
    }
    // Has to come after the typing branches: synth() would dereference a null pointer before
    // synth_ or fakeInput_ exists. Availability is read once, at this point.
    if (x11Workspace)
        workspace_ = x11Workspace;
    else
        workspace_ = std::make_shared<WaylandWorkspace>(tracker_.get(), synth().isAvailable());
}

// The explicit order is needed because members are otherwise destroyed in reverse order of
// declaration, which would take tracker_ before synth_ and fakeInput_, although these may hold a
// pointer to it.
DeliveryBackends::~DeliveryBackends() {
    // The Wayland objects before their connection: the shared ones must not hold on past
    // this point either.
    workspace_.reset();
    primarySelection_.reset();
    clipboard_.reset();
    // Goes before the XTest, window and fake input objects, which the switching synth refers to
    // and its callback reads.
    synth_.reset();
    xwaylandWindows_.reset();
    xwaylandSynth_.reset();
    unreachable_.reset();
    fakeInput_.reset();
    tracker_.reset();  // after the synths that read it
    portal_.reset();
}

KeyboardSynth& DeliveryBackends::synth() {
    if (synth_) return *synth_;
    return *fakeInput_;  // KDE without XWayland
}

// Shares the choice made by the other overload; the cast changes nothing, as only a const
// reference leaves here.
const KeyboardSynth& DeliveryBackends::synth() const { return const_cast<DeliveryBackends*>(this)->synth(); }

std::string DeliveryBackends::typingProblem() const {
    // Asked first, so on KDE a refused fake input is reported even while XTest still reaches X11
    // windows.
    if (fakeInput_ && !fakeInput_->isAvailable()) return fakeInput_->unavailableReason();
    // The downcast holds because the constructor stores nothing but an UnavailableKeyboardSynth in
    // unreachable_.
    if (unreachable_ && !synth().isAvailable())
        return static_cast<const UnavailableKeyboardSynth&>(*unreachable_).reason();
    // The concrete type of synth_ tells which branch built it. On KDE without XWayland synth_ is
    // null, the casts below give null as well, and the result is empty.
    if (auto* wayland = dynamic_cast<WaylandKeyboardSynth*>(synth_.get())) return wayland->unavailableReason();
    if (auto* x11 = dynamic_cast<X11KeyboardSynth*>(synth_.get())) return x11->unavailableReason();
    if (auto* gnome = dynamic_cast<GnomeKeyboardSynth*>(synth_.get())) {
        if (gnome->isAvailable()) return {};
        auto* x11 = dynamic_cast<X11KeyboardSynth*>(&gnome->x11());
        // Typing on GNOME has two routes, so both reasons are given, XTest's first and then the
        // portal's.
        return (x11 ? x11->unavailableReason() : std::string("no XWayland")) + "; " + portal_->unavailableReason();
    }
    if (xwaylandSynth_) return xwaylandSynth_->unavailableReason();
    return {};
}

std::vector<std::string> DeliveryBackends::waylandRefusals() const {
    std::vector<std::string> lines;
    // Adds a line only for a back-end that exists and is unavailable. Those that were not chosen
    // are null pointers or fail their cast, so a plain X11 session yields an empty list.
    auto report = [&](const char* what, bool ok, const std::string& reason) {
        if (!ok) lines.push_back(std::string("Wayland ") + what + " unavailable: " + reason);
    };
    if (auto* wayland = dynamic_cast<WaylandKeyboardSynth*>(synth_.get()))
        report("typing", wayland->isAvailable(), wayland->unavailableReason());
    if (fakeInput_) report("typing", fakeInput_->isAvailable(), fakeInput_->unavailableReason());
    if (auto* dataControl = dynamic_cast<DataControlClipboard*>(clipboard_.get()))
        report("clipboard", dataControl->isAvailable(), dataControl->unavailableReason());
    if (tracker_) report("window list", tracker_->isAvailable(), tracker_->unavailableReason());
    // Worded apart from the others because the portal carries only the paste chord; X11 windows
    // may still be typed into.
    if (portal_ && !portal_->isAvailable())
        lines.push_back("Paste into native Wayland windows unavailable: " + portal_->unavailableReason());
    return lines;
}

}  // namespace parlovo
