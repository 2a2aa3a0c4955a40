#pragma once
// The sway configuration lines that run `parlovoctl dictation ...` for the user's gestures,
// for compositors where Parlovo cannot watch keys itself. Pure; any thread.
#include <string>

#include "hotkeys/HotkeyConfig.h"

namespace parlovo {

// One `bindsym` (or, for a key without a symbol name, `bindcode`) line per action, each
// preceded by a comment; a gesture sway cannot bind (a double tap) gets a commented
// suggestion instead. `command` is the program to run, e.g. "parlovoctl".
std::string swayBindings(const LongHotkeyConfig& longConfig, const ShortHotkeyConfig& shortConfig,
                         const std::string& command);

}  // namespace parlovo
