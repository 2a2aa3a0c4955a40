#pragma once
// What parlovoctl type / paste deliver through, chosen as the program chooses for this
// session (BackendChoice): on X11 everything through X11; on Wayland the virtual keyboard
// or XWayland for typing, data-control or the toolkit through XWayland for the clipboard,
// the compositor's window list for the frontmost window. The keeper hands a clipboard we
// restored to a background copy of ourselves (`parlovoctl paste` with the server's
// argument), which serves it until another client copies.
#include <memory>
#include <string>

#include "platform/Clipboard.h"
#include "platform/ClipboardKeeper.h"
#include "platform/KeyboardSynth.h"
#include "platform/Workspace.h"
#include "platform/linux/SyntheticKeyLedger.h"
#include "platform/linux/wayland/BackendChoice.h"

namespace parlovo {
class WaylandConnection;
class WaylandToplevelTracker;
}  // namespace parlovo

namespace parlovo::ctl {

// Before the QGuiApplication exists: the Qt platform the choice needs, unless the user set one.
void chooseToolkitPlatform(const BackendChoice& choice);

struct SessionServices {
    SyntheticKeyLedger ledger;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<KeyboardSynth> synth;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<WaylandToplevelTracker> tracker;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<ClipboardKeeper> keeper;

    // After the QGuiApplication exists.
    explicit SessionServices(const BackendChoice& choice);
    ~SessionServices();

    // Why typing is impossible (empty when it works).
    std::string typingProblem() const;
};

}  // namespace parlovo::ctl
