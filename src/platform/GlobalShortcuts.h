#pragma once
// Global shortcuts registered with the desktop, for sessions where Parlovo cannot watch the
// keyboard itself (KDE Plasma on Wayland): the desktop reports each registered chord's
// press and release. A chord held down is reported pressed again at the key repeat rate;
// the release comes once. Main thread: events reach the delegate there.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

struct GlobalShortcut {
    std::string id;             // stable: the desktop keeps the user's own changes under it
    std::string label;          // shown in the desktop's shortcut settings
    std::uint16_t keyCode = 0;  // macOS key code of the chord's key
    std::uint64_t flags = 0;    // its modifiers (ModifierFlag masks)

    bool operator==(const GlobalShortcut&) const = default;
};

class GlobalShortcutsDelegate {
public:
    virtual ~GlobalShortcutsDelegate() = default;
    virtual void globalShortcutPressed(const std::string& id) = 0;
    virtual void globalShortcutReleased(const std::string& id) = 0;
};

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    virtual void setDelegate(GlobalShortcutsDelegate* delegate) = 0;  // not owned
    // Registers exactly these shortcuts under Parlovo's name, replacing the earlier set
    // (ids not in the list are removed). A failure names the shortcuts not taken.
    virtual Status setShortcuts(const std::vector<GlobalShortcut>& shortcuts) = 0;
    // Removes every shortcut of ours from the desktop.
    virtual void removeAll() = 0;
};

}  // namespace parlovo
