// Linux builds show the Linux modifier names and use the Linux paste chords.
#include "hotkeys/KeyTables.h"

namespace parlovo {

KeyboardPlatform currentKeyboardPlatform() { return KeyboardPlatform::Linux; }

}  // namespace parlovo
