#pragma once
// Keeps the desktop's autostart entry ($XDG_CONFIG_HOME/autostart/com.parlovo.Parlovo.desktop)
// in step with the "launchAtLogin" setting: true writes it (starting this very program: the
// installed one, or the build when run from the source tree), false removes it, absent
// (the user has not chosen) leaves it as it is. Plain file operations; any thread, blocks
// briefly on the disk.
#include <optional>
#include <string>

#include "base/Result.h"

namespace parlovo {

class AutostartEntry {
public:
    static constexpr const char* kFileName = "com.parlovo.Parlovo.desktop";

    AutostartEntry(std::string configHome, std::string executablePath);

    std::string path() const;
    Status reconcile(std::optional<bool> launchAtLogin) const;

    // The entry's text; the program path quoted as the desktop entry format asks.
    static std::string entryText(const std::string& executablePath);

private:
    std::string configHome_;
    std::string executablePath_;
};

}  // namespace parlovo
