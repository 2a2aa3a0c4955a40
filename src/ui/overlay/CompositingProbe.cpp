#include "ui/overlay/CompositingProbe.h"

#include <QGuiApplication>
#include <string>

// After Qt's headers: Xlib defines macros (None, Bool) that Qt's names would collide with.
#include <X11/Xlib.h>

namespace parlovo {

bool compositingManagerRunning() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return true;
    // The compositing manager's selection, as the EWMH names it.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    return XGetSelectionOwner(display, selection) != None;
}

}  // namespace parlovo
