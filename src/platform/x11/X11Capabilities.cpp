/*
 * Probes the X server for the extensions that dictation needs and builds one log line from what is
 * absent. Without a display it returns at once, since nothing further can be asked.
 */
#include "platform/x11/X11Capabilities.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <memory>
#include <vector>

namespace parlovo::x11 {

std::string missingInputCapabilities() {
    // The deleter closes the connection on every return path.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display)
        return "No X display available (DISPLAY not set or refused) — hotkeys, typing and paste cannot work; "
               "use \"parlovoctl dictation\" from the desktop's key bindings";
    std::vector<std::string> missing;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display.get(), &event, &error, &major, &minor))
        missing.push_back("XTEST (needed to type and paste)");
    int opcode = 0;
    // In: the XInput version we speak, 2.0. Out: the version the server will use with us, checked
    // below.
    int xiMajor = 2, xiMinor = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display.get(), &xiMajor, &xiMinor) != Success || xiMajor < 2)
        missing.push_back("XInput2 (needed to see the hotkeys)");
    if (missing.empty()) return {};
    std::string line = "The X server lacks ";
    // Two entries are joined by " and "; the first gets no separator.
    for (std::size_t i = 0; i < missing.size(); ++i) line += (i ? " and " : "") + missing[i];
    return line + " — dictation cannot work on this display";
}

}  // namespace parlovo::x11
