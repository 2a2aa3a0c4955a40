/*
 * Stands in for a key monitor by refusing to start and naming the commands to bind instead.
 */
#include "platform/wayland/UnavailableKeyboardMonitor.h"

#include "base/DiagnosticLog.h"

namespace parlovo {

std::string UnavailableKeyboardMonitor::unavailableReason() const {
    return "Hotkeys cannot work on Wayland (the compositor shows keys only to the focused window): "
           "bind keys of your desktop to `parlovoctl dictation toggle` (long recording on/off), "
           "`parlovoctl dictation hold` and `release` (a short recording while held) and "
           "`parlovoctl dictation paste-again`.";
}

// The delegate is ignored and not kept, so no key event reaches it from here; the caller learns of
// this from the result.
bool UnavailableKeyboardMonitor::start(KeyboardMonitorDelegate*) {
    v2log(unavailableReason());  // to standard output as well
    return false;
}

}  // namespace parlovo
