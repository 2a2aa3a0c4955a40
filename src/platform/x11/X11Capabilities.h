#pragma once
// What the X server must offer for dictation: XTEST (typing and the paste chord) and
// XInput2 (the gestures). Opens a short-lived connection of its own; main thread at launch.
#include <string>

namespace parlovo::x11 {

// Empty when everything is there; otherwise one log line naming what is missing and what it
// breaks.
std::string missingInputCapabilities();

}  // namespace parlovo::x11
