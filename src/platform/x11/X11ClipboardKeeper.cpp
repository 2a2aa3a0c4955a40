/*
 * Chooses who preserves the clipboard: a running clipboard daemon if there is one, else the base
 * class's background process.
 */
#include "platform/x11/X11ClipboardKeeper.h"

#include <X11/Xlib.h>

#include <memory>

// Xlib defines Status as a macro; ours is parlovo::Status.
#undef Status

namespace parlovo {

bool X11ClipboardKeeper::clipboardDaemonRunning() {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d) return false;
    const Atom manager = XInternAtom(d.get(), "CLIPBOARD_MANAGER", False);
    return XGetSelectionOwner(d.get(), manager) != None;
}

Result<ClipboardKeeper::Kept> X11ClipboardKeeper::keep(const ClipboardItem& item) {
    // Checked on every call, so a daemon that starts or stops in between is noticed.
    if (clipboardDaemonRunning()) return Kept{Outcome::ClipboardDaemon, 0};
    return ProcessClipboardKeeper::keep(item);
}

}  // namespace parlovo
