#pragma once
// Keyboard shortcuts that the desktop itself watches and that run our command-line
// companion, where a program may set them up (GNOME's custom shortcuts): the way to start a
// dictation where no program may watch the keyboard. Main thread; each call may block for
// a moment on the desktop's settings store.
#include <optional>
#include <string>

#include "base/Result.h"

namespace parlovo {

class DesktopShortcuts {
public:
    enum class Action { ToggleDictation, PasteAgain };

    virtual ~DesktopShortcuts() = default;
    // The chord bound now, in the desktop's notation (e.g. "<Control><Alt>d"); nullopt when
    // the shortcut is not set up. The user may have changed it in the desktop's settings.
    virtual std::optional<std::string> binding(Action action) = 0;
    // Sets the shortcut up on a chord nothing else uses, or keeps the chord of the one set
    // up already. Returns the chord.
    virtual Result<std::string> setUp(Action action) = 0;
    // Removing a shortcut that is not set up is success.
    virtual Status remove(Action action) = 0;
};

}  // namespace parlovo
