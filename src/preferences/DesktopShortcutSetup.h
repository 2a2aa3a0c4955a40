#pragma once
// "Set up a keyboard shortcut": where no program may watch the keyboard (GNOME on Wayland),
// the desktop's own shortcuts start and stop a dictation and paste the last one again. The
// setting "desktopShortcuts" says whether they should exist; the desktop's shortcuts are
// kept in step with it (set up when it is on, the user's chords kept; removed when off).
// Main thread.
#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/DesktopShortcuts.h"
#include "platform/UserDefaults.h"

namespace parlovo {

class DesktopShortcutSetup {
public:
    DesktopShortcutSetup(DesktopShortcuts& shortcuts, UserDefaults& defaults);

    bool isOn() const;
    // Turns the setting on and sets both shortcuts up; on failure the setting stays off
    // and what was set up is removed again.
    Status turnOn();
    // Turns the setting off and removes both shortcuts.
    Status turnOff();
    // At start: the desktop's shortcuts as the setting says.
    void keepInStep();
    // One line for the window: which chord does what, or why there is none.
    std::string describe();

    // "<Control><Alt>d" as "Ctrl+Alt+D".
    static std::string displayChord(const std::string& accelerator);

private:
    Status setUpBoth();
    DesktopShortcuts& shortcuts_;
    UserDefaults& defaults_;
};

}  // namespace parlovo
