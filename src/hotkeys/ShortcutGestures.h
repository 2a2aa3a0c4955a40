#pragma once
// The gestures as global shortcuts of the desktop, where keys cannot be watched (KDE
// Plasma on Wayland): the long gesture's chord toggles a recording, the short gesture's
// two-key chord (a modifier and a key) records while it is held, and Ctrl+Alt+V pastes
// again. A chord held down is reported pressed again and again: only its first press
// counts. Modifier-only gestures (a double tap, a held modifier) cannot be shortcuts:
// they are left out and named by unsupported(). Main thread.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "hotkeys/HotkeyConfig.h"
#include "platform/GlobalShortcuts.h"
#include "platform/UserDefaults.h"

namespace parlovo {

class ShortcutGestures : private GlobalShortcutsDelegate {
public:
    static constexpr const char* kToggleId = "toggle-dictation";
    static constexpr const char* kHoldId = "hold-to-dictate";
    static constexpr const char* kPasteAgainId = "paste-again";

    enum class Command { Toggle, Hold, Release, PasteAgain };

    struct Plan {
        std::vector<GlobalShortcut> shortcuts;
        // One line per gesture that cannot be a shortcut, fit to log and to show.
        std::vector<std::string> unsupported;
    };
    static Plan plan(const LongHotkeyConfig& longConfig, const ShortHotkeyConfig& shortConfig);

    // The gestures proposed where only chords work: Ctrl+Alt+D toggles, L.Ctrl+Space held.
    static std::pair<LongHotkeyConfig, ShortHotkeyConfig> chordDefaults();
    // Stores chordDefaults() for each gesture the user never configured (nothing stored
    // for it); true when it stored any. The onboarding and the preferences then show them.
    static bool proposeChords(UserDefaults& store);

    // `run` carries out a command (the dictation commands of HotkeyManagerImpl).
    ShortcutGestures(GlobalShortcuts& shortcuts, std::function<void(Command)> run);
    ~ShortcutGestures() override;
    ShortcutGestures(const ShortcutGestures&) = delete;
    ShortcutGestures& operator=(const ShortcutGestures&) = delete;

    // Registers the shortcuts of this configuration (again after every change); logs the
    // gestures left out and a failed registration.
    void apply(const LongHotkeyConfig& longConfig, const ShortHotkeyConfig& shortConfig);
    // Removes our shortcuts (sign-out); a chord held now is released.
    void remove();
    bool isApplied() const { return applied_; }

private:
    void globalShortcutPressed(const std::string& id) override;
    void globalShortcutReleased(const std::string& id) override;

    GlobalShortcuts& shortcuts_;
    std::function<void(Command)> run_;
    std::set<std::string> held_;
    std::vector<GlobalShortcut> registered_;
    bool applied_ = false;
};

}  // namespace parlovo
