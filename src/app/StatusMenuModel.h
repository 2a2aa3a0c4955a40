#pragma once
// The tray menu as data: built afresh from what it shows, then rendered by the tray view.
// Pure logic, main thread.
#include <optional>
#include <string>
#include <vector>

namespace parlovo {

enum class MenuAction {
    None,
    ShowPreferences,
    CheckForUpdates,
    EmailSupport,
    SignOut,
    Quit,
    PasteHistoryItem,  // tag = position in the history
    ShowHistoryWindow,
    ClearHistory,
    SelectLanguage,  // representedObject = the language code
};

struct MenuItem {
    bool separator = false;
    std::string title;
    MenuAction action = MenuAction::None;
    bool enabled = true;
    int tag = -1;
    std::optional<std::string> representedObject;
    bool checked = false;
    std::string keyEquivalent;
    std::vector<MenuItem> submenu;

    static MenuItem makeSeparator() {
        MenuItem m;
        m.separator = true;
        return m;
    }
};

struct RecentTranscript {
    std::string timeAgo;
    std::string text;
};

struct LanguageChoice {
    std::string code;
    std::string name;
};

struct StatusMenuInputs {
    std::optional<std::string> email;       // absent when signed out
    std::vector<RecentTranscript> history;  // the store's order, newest first
    std::vector<LanguageChoice> languages;  // list order
    std::string currentLanguage;
};

std::vector<MenuItem> buildStatusMenu(const StatusMenuInputs& inputs);

// "mailto:ADDRESS?subject=Parlovo%20support&body=…" with the version, build and system lines.
std::string supportMailtoURL(const std::string& address, const std::string& version, const std::string& build,
                             const std::string& systemVersion);

}  // namespace parlovo
