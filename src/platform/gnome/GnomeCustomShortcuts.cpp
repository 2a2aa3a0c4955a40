/*
 * Turns an action into a GNOME custom shortcut and back, reading the path list and the entries
 * anew from KeybindingSettings on each call rather than caching them. A shortcut counts as set up
 * only when its path is in the list and its entry holds a usable chord, so the two places must
 * agree. setUp therefore writes the entry before it lists the path, and remove works the other way
 * round. Chords are compared in normalized form but stored and returned in GTK's own spelling.
 */
#include "platform/gnome/GnomeCustomShortcuts.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace parlovo {

namespace {

using Action = DesktopShortcuts::Action;

// First choice first: Ctrl+Alt+V is the paste-again chord of every other session.
const std::vector<std::string>& candidates(Action action) {
    // Static, because the function hands out a reference that must outlive the call.
    static const std::vector<std::string> toggle = {"<Control><Alt>d", "<Super><Alt>d", "<Control><Super>d",
                                                    "<Shift><Control><Alt>d"};
    static const std::vector<std::string> paste = {"<Control><Alt>v", "<Super><Alt>v", "<Control><Super>v",
                                                   "<Shift><Control><Alt>v"};
    return action == Action::ToggleDictation ? toggle : paste;
}

std::string lower(std::string s) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of non-ASCII text can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

GnomeCustomShortcuts::GnomeCustomShortcuts(KeybindingSettings& settings, std::string companion)
    : settings_(settings), companion_(std::move(companion)) {}

// The result ends in a slash, as GSettings requires of a path. The same string is searched for in
// the stored list, so a changed name would no longer find shortcuts set up earlier.
std::string GnomeCustomShortcuts::pathFor(Action action) {
    return std::string(kFolder) + (action == Action::ToggleDictation ? "parlovo-toggle/" : "parlovo-paste-again/");
}

std::string GnomeCustomShortcuts::normalized(const std::string& accelerator) {
    // The set sorts the modifiers and drops repeats, so order does not matter: "<Primary><Alt>D"
    // and "<Alt><Control>d" both end as "alt+control+d".
    std::set<std::string> modifiers;
    std::size_t i = 0;
    while (i < accelerator.size() && accelerator[i] == '<') {
        const std::size_t close = accelerator.find('>', i);
        // Without a closing bracket the rest of the string, bracket included, is taken as the key.
        if (close == std::string::npos) break;
        std::string m = lower(accelerator.substr(i + 1, close - i - 1));
        if (m == "primary" || m == "ctrl" || m == "control") m = "control";
        if (m == "mod1") m = "alt";
        if (m == "mod4") m = "super";
        modifiers.insert(m);
        i = close + 1;
    }
    const std::string key = lower(accelerator.substr(i));
    // Modifiers alone, such as "<Control>", are no chord either.
    if (key.empty() || key == "disabled") return {};
    std::string out;
    for (const auto& m : modifiers) out += m + "+";
    return out + key;
}

KeybindingSettings::Entry GnomeCustomShortcuts::entryFor(Action action, const std::string& binding) const {
    if (action == Action::ToggleDictation)
        return {"Parlovo: start or stop a dictation", companion_ + " dictation toggle", binding};
    return {"Parlovo: paste the last transcript again", companion_ + " dictation paste-again", binding};
}

std::optional<std::string> GnomeCustomShortcuts::binding(Action action) {
    const std::string path = pathFor(action);
    const auto paths = settings_.customPaths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) return std::nullopt;
    auto entry = settings_.read(path);
    if (!entry || normalized(entry->binding).empty()) return std::nullopt;
    return entry->binding;
}

Result<std::string> GnomeCustomShortcuts::setUp(Action action) {
    if (!settings_.isAvailable()) return Result<std::string>::failure("GNOME's keyboard settings are not installed");
    const std::string path = pathFor(action);
    auto paths = settings_.customPaths();
    const bool listed = std::find(paths.begin(), paths.end(), path) != paths.end();

    std::string chord;
    // The chord of an unlisted path is ignored, even if an entry is still stored there.
    if (auto existing = settings_.read(path); listed && existing && !normalized(existing->binding).empty()) {
        chord = existing->binding;  // the user's choice, or ours from before
    } else {
        std::set<std::string> used;
        for (const auto& b : settings_.bindingsInUse()) used.insert(normalized(b));
        for (const auto& other : paths) {
            // Our own path is left out, so that a leftover chord of ours does not block itself.
            if (other == path) continue;
            if (auto e = settings_.read(other)) used.insert(normalized(e->binding));
        }
        for (const auto& c : candidates(action))
            if (!used.count(normalized(c))) {
                chord = c;
                break;
            }
        if (chord.empty())
            return Result<std::string>::failure(
                "every chord we would choose is taken: pick one in GNOME's keyboard settings");
    }
    // This also runs when the chord is kept, which brings the name and command up to date. Writing
    // before listing means that a failure here leaves no listed path without an entry.
    Status written = settings_.write(path, entryFor(action, chord));
    if (!written.ok()) return Result<std::string>::failure(written.error());
    if (!listed) {
        paths.push_back(path);
        Status st = settings_.setCustomPaths(paths);
        if (!st.ok()) return Result<std::string>::failure(st.error());
    }
    return chord;
}

Status GnomeCustomShortcuts::remove(Action action) {
    if (!settings_.isAvailable()) return success();
    const std::string path = pathFor(action);
    auto paths = settings_.customPaths();
    const auto it = std::find(paths.begin(), paths.end(), path);
    if (it != paths.end()) {
        // Unlisted first: if this fails, the entry is still whole and the shortcut stays as it
        // was.
        paths.erase(it);
        Status st = settings_.setCustomPaths(paths);
        if (!st.ok()) return st;
    }
    // Runs for an unlisted path too, and so clears an entry that was written but never listed.
    return settings_.reset(path);
}

}  // namespace parlovo
