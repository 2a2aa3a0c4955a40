#pragma once
// The services text delivery goes through in this desktop session, as BackendChoice chose
// them: typing (and the paste chord), the clipboard, the frontmost window, and the keeper
// that serves a clipboard we own once we have exited. Shared by the program and parlovoctl,
// so that `parlovoctl type` and `paste` deliver exactly as the program does.
//
// Create after the QApplication (Qt serves the clipboard where the compositor does not);
// destroy before the Wayland connection it was given.
#include <memory>
#include <string>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/ClipboardKeeper.h"
#include "platform/CredentialStore.h"
#include "platform/HeldChordModifiers.h"
#include "platform/KeyboardSynth.h"
#include "platform/OwnKeyboardGrab.h"
#include "platform/SyntheticKeyLedger.h"
#include "platform/Workspace.h"
#include "platform/session/BackendChoice.h"

namespace parlovo {

class RemoteDesktopPortal;
class WaylandConnection;
class WaylandWindowList;
class FakeInputKeyboardSynth;
class X11KeyboardSynth;
class X11Workspace;

class DeliveryBackends {
public:
    // `connection`: the session's Wayland connection, null on X11. `serveArguments`: the
    // program arguments that lead this program to a background clipboard owner, before
    // the server's own argument (the program needs none; parlovoctl's is "paste").
    // `heldChords` (may be null; must outlive this object): the chords of our global
    // shortcuts the user holds, which typing waits for where it cannot see the keyboard.
    // `ownGrab` (may be null): our own keyboard grab, kept by the keyboard monitor.
    // `credentials`: where a remote-input portal's consent is remembered (null: nowhere);
    // must outlive this object.
    DeliveryBackends(const BackendChoice& choice, WaylandConnection* connection, SyntheticKeyLedger& ledger,
                     std::vector<std::string> serveArguments, HeldChordModifiers* heldChords = nullptr,
                     const OwnKeyboardGrab* ownGrab = nullptr, CredentialStore* credentials = nullptr);
    ~DeliveryBackends();
    DeliveryBackends(const DeliveryBackends&) = delete;
    DeliveryBackends& operator=(const DeliveryBackends&) = delete;

    KeyboardSynth& synth();
    const KeyboardSynth& synth() const;
    std::shared_ptr<Clipboard> clipboard() { return clipboard_; }
    // The primary selection where a paste into an unknown window needs it (else null).
    Clipboard* primarySelection() { return primarySelection_.get(); }
    std::shared_ptr<Workspace> workspace() { return workspace_; }
    ClipboardKeeper* keeper() { return keeper_.get(); }

    // Why typing is impossible (empty when it works).
    std::string typingProblem() const;
    // One line per Wayland back-end the compositor offers but refused us (empty when none).
    std::vector<std::string> waylandRefusals() const;

private:
    std::shared_ptr<RemoteDesktopPortal> portal_;  // GNOME: the paste chord into native windows
    // On KDE Plasma: fake input for native windows, XTest through XWayland for X11 ones
    // (synth_ switches between them), XWayland's active window telling which.
    std::unique_ptr<FakeInputKeyboardSynth> fakeInput_;
    std::unique_ptr<X11KeyboardSynth> xwaylandSynth_;
    std::unique_ptr<X11Workspace> xwaylandWindows_;
    std::unique_ptr<KeyboardSynth> unreachable_;  // KDE without fake input: native windows
    std::unique_ptr<KeyboardSynth> synth_;
    std::shared_ptr<Clipboard> clipboard_;
    std::shared_ptr<Clipboard> primarySelection_;
    std::unique_ptr<WaylandWindowList> tracker_;
    std::shared_ptr<Workspace> workspace_;
    std::unique_ptr<ClipboardKeeper> keeper_;
};

}  // namespace parlovo
