/*
 * Turns the inputs into a tree of menu items and composes the support mail link; it keeps no state
 * and carries out no action. An item names its action, and history and language items also carry
 * an argument, in tag or representedObject, which the controller reads back when the item is
 * chosen.
 */
#include "app/StatusMenuModel.h"

#include "base/GraphemeText.h"
#include "base/PercentEncoding.h"

namespace parlovo {

namespace {

MenuItem action(std::string title, MenuAction a) {
    MenuItem m;
    m.title = std::move(title);
    m.action = a;
    return m;
}

// Takes entries from the front, so the history must arrive newest first for the menu to show the
// latest five. An empty history gives one disabled line, without the Show All and Clear History
// items.
MenuItem historySubmenu(const std::vector<RecentTranscript>& history) {
    MenuItem menu = action("Transcript History", MenuAction::None);
    if (history.empty()) {
        MenuItem none = action("No transcripts yet", MenuAction::None);
        none.enabled = false;
        menu.submenu.push_back(none);
        return menu;
    }
    for (std::size_t i = 0; i < history.size() && i < 5; ++i) {
        // Only the transcript is cut to 60; timeAgo is shown whole.
        MenuItem item = action(history[i].timeAgo + " \xE2\x80\x94 " + truncateGraphemes(history[i].text, 60),
                               MenuAction::PasteHistoryItem);
        // The tag is the index in the full history, not only in this submenu: the third line
        // carries 2 and pastes entry 2.
        item.tag = static_cast<int>(i);
        menu.submenu.push_back(item);
    }
    menu.submenu.push_back(MenuItem::makeSeparator());
    menu.submenu.push_back(action("Show All\xE2\x80\xA6", MenuAction::ShowHistoryWindow));
    menu.submenu.push_back(action("Clear History", MenuAction::ClearHistory));
    return menu;
}

MenuItem languageSubmenu(const std::vector<LanguageChoice>& languages, const std::string& current) {
    MenuItem menu = action("Language", MenuAction::None);
    for (const auto& l : languages) {
        MenuItem item = action(l.name, MenuAction::SelectLanguage);
        item.representedObject = l.code;
        // The codes must match exactly: with "en" current, an "en-US" entry stays unticked. If no
        // code matches, no language is ticked.
        item.checked = l.code == current;
        menu.submenu.push_back(item);
    }
    return menu;
}

}  // namespace

std::vector<MenuItem> buildStatusMenu(const StatusMenuInputs& in) {
    std::vector<MenuItem> menu;
    if (in.email) {
        MenuItem who = action("Signed in as " + *in.email, MenuAction::None);
        who.enabled = false;
        menu.push_back(who);
    }
    menu.push_back(MenuItem::makeSeparator());
    menu.push_back(historySubmenu(in.history));
    menu.push_back(languageSubmenu(in.languages, in.currentLanguage));
    menu.push_back(MenuItem::makeSeparator());
    menu.push_back(action("Preferences...", MenuAction::ShowPreferences));
    menu.push_back(action("Check for Updates...", MenuAction::CheckForUpdates));
    menu.push_back(MenuItem::makeSeparator());
    menu.push_back(action("Email Support", MenuAction::EmailSupport));
    menu.push_back(action("Sign Out", MenuAction::SignOut));
    MenuItem quit = action("Quit Parlovo", MenuAction::Quit);
    quit.keyEquivalent = "q";
    menu.push_back(quit);
    return menu;
}

// Returns an empty string when the address is refused, as "a@b,c@d" is for its comma. The address
// goes into the link unencoded, which is why characters with a meaning in a URL are refused, while
// subject and body pass through percentEncodeQueryValue().
std::string supportMailtoURL(const std::string& address, const std::string& version, const std::string& build,
                             const std::string& systemVersion) {
    std::string body = "\n\n---\nApp version: " + version + " (" + build + ")\nLinux: " + systemVersion;
    // The address is a setting; keep it to one plain mailbox so it cannot smuggle in
    // further headers or recipients.
    if (address.empty() || address.find_first_of("?&#%\r\n ,;") != std::string::npos ||
        address.find('@') == std::string::npos)
        return {};
    return "mailto:" + address + "?subject=" + percentEncodeQueryValue("Parlovo support") +
           "&body=" + percentEncodeQueryValue(body);
}

}  // namespace parlovo
