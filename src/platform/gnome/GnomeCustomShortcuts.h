#pragma once
// Our shortcuts as GNOME custom shortcuts: the settings daemon runs the command on press
// (GNOME 43 reports no release, so there is no hold-to-talk). Each action has a path of
// its own under the custom-keybindings folder; the other custom shortcuts of the user are
// left as they are. A new shortcut gets the first chord of a short list that no shortcut of
// GNOME's or of the user's uses; the user may change it in GNOME's settings, and it is kept.
#include <string>

#include "platform/DesktopShortcuts.h"
#include "platform/gnome/KeybindingSettings.h"

namespace parlovo {

class GnomeCustomShortcuts : public DesktopShortcuts {
public:
    static constexpr const char* kFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

    // `companion`: how the desktop starts parlovoctl (an absolute path, or the name on PATH).
    GnomeCustomShortcuts(KeybindingSettings& settings, std::string companion);

    std::optional<std::string> binding(Action action) override;
    Result<std::string> setUp(Action action) override;
    Status remove(Action action) override;

    static std::string pathFor(Action action);
    // A chord in a form where GTK's spellings of one chord compare equal ("<Primary><Alt>D"
    // and "<Alt><Control>d"); empty for an empty or disabled chord.
    static std::string normalized(const std::string& accelerator);

private:
    KeybindingSettings::Entry entryFor(Action action, const std::string& binding) const;
    KeybindingSettings& settings_;
    std::string companion_;
};

}  // namespace parlovo
