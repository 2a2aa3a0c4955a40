/*
 * Checks how shortcuts are registered as GNOME custom keybindings, with a map in memory in place
 * of GSettings. Setting one up picks the first free chord from a short list, writes an entry under
 * a path fixed for the action and adds that path to the list of custom paths. A chord counts as
 * taken when GNOME or another custom entry uses it in any spelling, which is why chords are
 * compared in a normalized form. The user's own entry is present throughout, so that the tests can
 * see it survive.
 */
#include "platform/gnome/GnomeCustomShortcuts.h"

#include <gtest/gtest.h>

#include <map>

namespace parlovo {
namespace {

using Action = DesktopShortcuts::Action;
using Entry = KeybindingSettings::Entry;

// GSettings as a map: the list of custom paths, each path's entry, GNOME's own chords.
class FakeKeybindingSettings : public KeybindingSettings {
public:
    bool available = true;
    std::vector<std::string> paths;
    std::map<std::string, Entry> entries;
    // Chords of the desktop itself. Custom entries are not added here, so the code under test has
    // to look at their bindings separately.
    std::vector<std::string> inUse;

    bool isAvailable() const override { return available; }
    std::vector<std::string> customPaths() override { return paths; }
    Status setCustomPaths(const std::vector<std::string>& p) override {
        paths = p;
        return success();
    }
    // A path that was never written, or was reset, gives nullopt and not an empty entry.
    std::optional<Entry> read(const std::string& path) override {
        auto it = entries.find(path);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    Status write(const std::string& path, const Entry& e) override {
        entries[path] = e;
        return success();
    }
    Status reset(const std::string& path) override {
        entries.erase(path);
        return success();
    }
    std::vector<std::string> bindingsInUse() override { return inUse; }
};

const std::string kUsersOwn = std::string(GnomeCustomShortcuts::kFolder) + "custom0/";

// Members are initialised in the order of declaration: settings must stay above shortcuts, which
// is constructed from it.
struct Shortcuts : ::testing::Test {
    FakeKeybindingSettings settings;
    GnomeCustomShortcuts shortcuts{settings, "/usr/bin/parlovoctl"};

    void SetUp() override {
        // The user's own custom shortcut, which must stay as it is.
        settings.paths = {kUsersOwn};
        settings.entries[kUsersOwn] = {"Terminal", "kgx", "<Super>Return"};
    }
};

TEST_F(Shortcuts, SetUpWritesBothActionsOnFreeChordsNextToTheUsersOwn) {
    auto toggle = shortcuts.setUp(Action::ToggleDictation);
    auto paste = shortcuts.setUp(Action::PasteAgain);

    ASSERT_TRUE(toggle.ok()) << toggle.error();
    ASSERT_TRUE(paste.ok()) << paste.error();
    EXPECT_EQ(toggle.value(), "<Control><Alt>d");
    EXPECT_EQ(paste.value(), "<Control><Alt>v");
    const std::string togglePath = GnomeCustomShortcuts::pathFor(Action::ToggleDictation);
    const std::string pastePath = GnomeCustomShortcuts::pathFor(Action::PasteAgain);
    // New paths go behind the existing ones. The list is written as a whole, so leaving out
    // kUsersOwn would drop the user's shortcut from GNOME's list.
    EXPECT_EQ(settings.paths, (std::vector<std::string>{kUsersOwn, togglePath, pastePath}));
    EXPECT_EQ(settings.entries[togglePath].command, "/usr/bin/parlovoctl dictation toggle");
    EXPECT_EQ(settings.entries[pastePath].command, "/usr/bin/parlovoctl dictation paste-again");
    EXPECT_EQ(settings.entries[kUsersOwn], (Entry{"Terminal", "kgx", "<Super>Return"}));
}

// Three of the four candidates are taken: <Control><Alt>d by GNOME's <Primary><Alt>D,
// <Super><Alt>d by the user's <Alt><Super>d, and <Control><Super>d as spelt. That leaves
// <Shift><Control><Alt>d. Comparing plain strings would miss the first two and hand out a chord
// that already does something.
TEST_F(Shortcuts, AChordTakenInAnySpellingIsSkipped) {
    settings.inUse = {"<Primary><Alt>D"};                   // GNOME's own, GTK's spelling
    settings.entries[kUsersOwn].binding = "<Alt><Super>d";  // the user's, modifiers reordered
    settings.inUse.push_back("<Control><Super>d");

    auto toggle = shortcuts.setUp(Action::ToggleDictation);

    ASSERT_TRUE(toggle.ok()) << toggle.error();
    EXPECT_EQ(toggle.value(), "<Shift><Control><Alt>d");
}

TEST_F(Shortcuts, NoFreeChordIsAnErrorAndWritesNothing) {
    // The complete list of candidates for this action; with all four in use there is nothing to
    // fall back on.
    settings.inUse = {"<Control><Alt>d", "<Super><Alt>d", "<Control><Super>d", "<Shift><Control><Alt>d"};

    auto toggle = shortcuts.setUp(Action::ToggleDictation);

    EXPECT_FALSE(toggle.ok());
    // Neither the path list nor the entries may change on failure, or a shortcut without a chord
    // would be left behind.
    EXPECT_EQ(settings.paths, (std::vector<std::string>{kUsersOwn}));
    EXPECT_EQ(settings.entries.size(), 1u);
}

TEST_F(Shortcuts, TheChordTheUserChoseIsKeptWhenSetUpAgain) {
    ASSERT_TRUE(shortcuts.setUp(Action::ToggleDictation).ok());
    const std::string path = GnomeCustomShortcuts::pathFor(Action::ToggleDictation);
    // Stands for an edit made outside the program, after which the stored binding differs from the
    // chord first handed out.
    settings.entries[path].binding = "<Super>F9";  // changed in GNOME's settings

    auto again = shortcuts.setUp(Action::ToggleDictation);

    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), "<Super>F9");
    EXPECT_EQ(shortcuts.binding(Action::ToggleDictation), "<Super>F9");
    // The path is already listed, so a second set-up must not append it again.
    EXPECT_EQ(std::count(settings.paths.begin(), settings.paths.end(), path), 1);
}

TEST_F(Shortcuts, RemoveTakesOutOursOnly) {
    ASSERT_TRUE(shortcuts.setUp(Action::ToggleDictation).ok());
    ASSERT_TRUE(shortcuts.setUp(Action::PasteAgain).ok());

    ASSERT_TRUE(shortcuts.remove(Action::ToggleDictation).ok());

    // Looking up a removed action gives nullopt, while the other action keeps its chord: each has
    // a path of its own.
    EXPECT_EQ(shortcuts.binding(Action::ToggleDictation), std::nullopt);
    EXPECT_EQ(shortcuts.binding(Action::PasteAgain), "<Control><Alt>v");
    EXPECT_EQ(settings.paths, (std::vector<std::string>{kUsersOwn, GnomeCustomShortcuts::pathFor(Action::PasteAgain)}));
    EXPECT_EQ(settings.entries.count(GnomeCustomShortcuts::pathFor(Action::ToggleDictation)), 0u);
    EXPECT_TRUE(shortcuts.remove(Action::ToggleDictation).ok());  // again: nothing to do
}

TEST_F(Shortcuts, WithoutGnomesSettingsNothingIsSetUp) {
    settings.available = false;

    EXPECT_FALSE(shortcuts.setUp(Action::ToggleDictation).ok());
    // Removing succeeds even without GNOME's settings, unlike setting up, which would have to
    // report a chord it could not store.
    EXPECT_TRUE(shortcuts.remove(Action::ToggleDictation).ok());
}

// Normalizing ignores the case of the key and the order of modifiers, and folds aliases: Primary
// and Ctrl into Control, Mod1 into Alt, Mod4 into Super. An additional modifier still makes a
// different chord.
TEST(ShortcutChord, SpellingsOfOneChordCompareEqual) {
    const struct {
        const char* a;
        const char* b;
    } same[] = {{"<Primary><Alt>D", "<Alt><Control>d"}, {"<Ctrl><Mod1>v", "<Control><Alt>v"}, {"<Mod4>x", "<Super>x"}};
    for (const auto& c : same) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(GnomeCustomShortcuts::normalized(c.a), GnomeCustomShortcuts::normalized(c.b));
    }
    EXPECT_NE(GnomeCustomShortcuts::normalized("<Control>d"), GnomeCustomShortcuts::normalized("<Control><Shift>d"));
    EXPECT_EQ(GnomeCustomShortcuts::normalized(""), "");
    // "disabled" is a binding without keys and becomes the empty string, so it cannot be mistaken
    // for a chord in use.
    EXPECT_EQ(GnomeCustomShortcuts::normalized("disabled"), "");
}

}  // namespace
}  // namespace parlovo
