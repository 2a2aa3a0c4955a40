#pragma once
// parlovoctl type / paste on a Wayland session, through the back-ends the program chooses
// there (BackendChoice): the virtual keyboard or XWayland for typing, data-control or the
// toolkit through XWayland for the clipboard, the compositor's window list for the
// frontmost window. Returns only once the user's clipboard is back; a clipboard we restored
// is handed to a background copy of ourselves, which serves it until another client copies.
#include <string>

#include "platform/linux/wayland/BackendChoice.h"

namespace parlovo::ctl {

// The hidden argument of `parlovoctl paste` that runs the background clipboard owner.
inline constexpr const char* kWaylandServeOption = "--serve-wayland-clipboard";

int deliverOnWayland(const std::string& text, bool throughClipboard, bool verbose, const BackendChoice& choice);
// The background owner: reads the item from standard input, owns the clipboard with it,
// prints "ready" and serves it until another client takes the clipboard over.
int serveWaylandClipboard();

}  // namespace parlovo::ctl
