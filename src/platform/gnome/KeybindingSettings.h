#pragma once
// GNOME's keyboard-shortcut settings, as GSettings holds them: the list of custom shortcuts
// (org.gnome.settings-daemon.plugins.media-keys custom-keybindings, a list of paths) and
// each one's name, command and chord at its path; and the chords GNOME's own shortcuts use.
// Main thread.
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

class KeybindingSettings {
public:
    struct Entry {
        std::string name;
        std::string command;
        std::string binding;
        bool operator==(const Entry&) const = default;
    };

    virtual ~KeybindingSettings() = default;
    // Whether the schemas are installed (GNOME's settings daemon).
    virtual bool isAvailable() const = 0;
    virtual std::vector<std::string> customPaths() = 0;
    virtual Status setCustomPaths(const std::vector<std::string>& paths) = 0;
    // nullopt when nothing is set at the path.
    virtual std::optional<Entry> read(const std::string& path) = 0;
    virtual Status write(const std::string& path, const Entry& entry) = 0;
    // Back to the defaults (nothing set).
    virtual Status reset(const std::string& path) = 0;
    // Every chord of GNOME's own shortcuts (window manager, shell, media keys).
    virtual std::vector<std::string> bindingsInUse() = 0;
};

}  // namespace parlovo
