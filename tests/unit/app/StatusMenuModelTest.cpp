/*
 * Checks the status menu as data: each menu test fills a StatusMenuInputs, passes it to
 * buildStatusMenu and compares the items that come back. Menus and submenus are flattened by
 * outline() into strings, so a whole level is compared at once, with order, separators, disabled
 * and ticked items included. Submenus are reached by position, so the indices depend on which
 * top-level items come before them. The last test covers the support mail link on its own.
 */
#include "app/StatusMenuModel.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

// One line per item: titles, "-" for separators, [x] for disabled, * for ticked, #tag.
std::vector<std::string> outline(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        if (i.separator) {
            out.push_back("-");
            continue;
        }
        std::string line = i.title;
        // The suffixes are appended in a fixed order, so an item that is disabled, ticked and
        // tagged 3 would read "title [x] * #3". A negative tag adds nothing.
        if (!i.enabled) line += " [x]";
        if (i.checked) line += " *";
        if (i.tag >= 0) line += " #" + std::to_string(i.tag);
        out.push_back(line);
    }
    return out;
}

// Entry i is labelled i + 1 minutes, so the history runs from newest to oldest and its tags can be
// matched to indices: "3m ago" belongs to entry 2.
StatusMenuInputs inputs(std::size_t entries) {
    StatusMenuInputs in;
    in.email = "ada@example.com";
    for (std::size_t i = 0; i < entries; ++i)
        in.history.push_back({std::to_string(i + 1) + "m ago", "entry " + std::to_string(i)});
    in.languages = {{"en", "English"}, {"de", "German"}, {"fr", "French"}};
    in.currentLanguage = "de";
    return in;
}

TEST(StatusMenu, SignedInWithSevenEntriesShowsFiveThenShowAllAndClear) {
    auto menu = buildStatusMenu(inputs(7));

    EXPECT_EQ(outline(menu), (std::vector<std::string>{"Signed in as ada@example.com [x]", "-", "Transcript History",
                                                       "Language", "-", "Preferences...", "Check for Updates...", "-",
                                                       "Email Support", "Sign Out", "Quit Parlovo"}));
    // Seven entries went in and five come out; the tags 0 to 4 are the positions in the history
    // that was passed in.
    EXPECT_EQ(
        outline(menu[2].submenu),
        (std::vector<std::string>{"1m ago \xE2\x80\x94 entry 0 #0", "2m ago \xE2\x80\x94 entry 1 #1",
                                  "3m ago \xE2\x80\x94 entry 2 #2", "4m ago \xE2\x80\x94 entry 3 #3",
                                  "5m ago \xE2\x80\x94 entry 4 #4", "-", "Show All\xE2\x80\xA6", "Clear History"}));
    EXPECT_EQ(outline(menu[3].submenu), (std::vector<std::string>{"English", "German *", "French"}));
    EXPECT_EQ(menu[3].submenu[1].representedObject, "de");
    EXPECT_EQ(menu.back().keyEquivalent, "q");
}

TEST(StatusMenu, SignedOutAndEmptyHistory) {
    auto in = inputs(0);
    in.email.reset();
    auto menu = buildStatusMenu(in);

    // Without an email the "Signed in as" line is missing, so the menu starts at the separator and
    // the history submenu moves from index 2 to 1.
    EXPECT_TRUE(menu[0].separator);
    EXPECT_EQ(outline(menu[1].submenu), (std::vector<std::string>{"No transcripts yet [x]"}));
}

TEST(StatusMenu, LongTextsAreCutAtSixtyCharacters) {
    auto in = inputs(0);
    // One text at the limit and one just over it: 60 characters stay whole, while 61 become the
    // first 60 plus "...". The time label and dash are not counted.
    in.history = {{"now", std::string(60, 'a')}, {"now", std::string(61, 'b')}};
    auto items = buildStatusMenu(in)[2].submenu;

    EXPECT_EQ(items[0].title, "now \xE2\x80\x94 " + std::string(60, 'a'));
    EXPECT_EQ(items[1].title, "now \xE2\x80\x94 " + std::string(60, 'b') + "...");
}

TEST(StatusMenu, SupportMailCarriesVersionBuildAndSystem) {
    EXPECT_EQ(supportMailtoURL("help@example.com", "1.2", "34", "Debian GNU/Linux 12 (bookworm)"),
              "mailto:help@example.com?subject=Parlovo%20support&body=%0A%0A---%0AApp%20version%3A%201.2%20%2834%29"
              "%0ALinux%3A%20Debian%20GNU%2FLinux%2012%20%28bookworm%29");
    // An address that carries its own query part, or an empty one, gives an empty string instead
    // of a link.
    EXPECT_EQ(supportMailtoURL("help@example.com?cc=x@evil.example", "1", "1", "x"), "");
    EXPECT_EQ(supportMailtoURL("", "1", "1", "x"), "");
}

}  // namespace
}  // namespace parlovo
