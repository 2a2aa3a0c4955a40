#pragma once
// The status-bar item and its menu, as the application delegate drives them. Main thread.
// On Linux: the status item is the tray icon (StatusNotifierItem or XEmbed, through
// QSystemTrayIcon) and its menu.
#include <string>

namespace parlovo {

// The icon shows the phase of a dictation session.
enum class StatusIcon { Idle, Recording, Transcribing };

// The symbol name of each icon ("mic.fill", "mic.badge.plus", "ellipsis.circle"); a
// platform's view maps it to its own icon. The accessibility description is "Parlovo".
inline const char* statusIconSymbolName(StatusIcon icon) {
    switch (icon) {
        case StatusIcon::Recording:
            return "mic.badge.plus";
        case StatusIcon::Transcribing:
            return "ellipsis.circle";
        case StatusIcon::Idle:
            break;
    }
    return "mic.fill";
}

class StatusMenu {
public:
    virtual ~StatusMenu() = default;
    // Creates the item (icon "mic.fill") and builds the menu. Called once per process.
    virtual void setupStatusItem() = 0;
    // Throws the menu away and builds it afresh (recent transcripts, account, languages).
    virtual void rebuildMenu() = 0;
    // Nothing when the item does not exist yet.
    virtual void setStatusIcon(StatusIcon icon) = 0;
};

}  // namespace parlovo
