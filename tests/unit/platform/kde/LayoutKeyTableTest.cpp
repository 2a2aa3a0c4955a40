/*
 * Checks the reverse lookup from a character to the key and modifiers that type it, built from one
 * layout of an xkb keymap. The keymaps are compiled from layout names, and each table is then
 * given a layout index and, where needed, the locked modifiers. A text is covered only when the
 * lookup succeeds for its every character.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>

#include "platform/kde/LayoutKeyTable.h"

namespace parlovo {
namespace {

using Key = LayoutKeyTable::Key;

// A keymap compiled as a compositor compiles it from layout names.
std::shared_ptr<xkb_keymap> keymap(const char* layouts) {
    // The keymap takes its own reference to the context, so the context may go out of scope here.
    std::shared_ptr<xkb_context> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    return {xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref};
}

TEST(LayoutKeyTable, FindsEachCharacterOnItsKeyAndLevelOfTheActiveLayout) {
    auto usDe = keymap("us,de");
    ASSERT_TRUE(usDe);
    // One keymap holds both layouts; the index picks the group, 0 for us and 1 for de.
    const LayoutKeyTable us(usDe.get(), 0), de(usDe.get(), 1);
    struct Case {
        const char* name;
        const LayoutKeyTable& table;
        char32_t c;
        // Evdev code, then whether Shift and whether AltGr is needed. For example @ is {3, Shift}
        // on us but {16, AltGr} on de; nullopt means that no key of the layout gives the
        // character.
        std::optional<Key> expected;
    };
    const Case cases[] = {
        {"us a", us, U'a', Key{30, false, false}},         {"us A: Shift", us, U'A', Key{30, true, false}},
        {"us @: Shift+2", us, U'@', Key{3, true, false}},  {"us line feed: Return", us, U'\n', Key{28, false, false}},
        {"us tab", us, U'\t', Key{15, false, false}},      {"us space", us, U' ', Key{57, false, false}},
        {"us has no ü", us, U'ü', std::nullopt},           {"de z is where us has y", de, U'z', Key{21, false, false}},
        {"de ü", de, U'ü', Key{26, false, false}},         {"de @: AltGr+Q", de, U'@', Key{16, false, true}},
        {"de €: AltGr+E", de, U'€', Key{18, false, true}}, {"de backslash: AltGr+ß", de, U'\\', Key{12, false, true}},
        {"de ?: Shift+ß", de, U'?', Key{12, true, false}}, {"no layout has CJK", de, U'你', std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.table.keyFor(c.c), c.expected) << c.name;
    EXPECT_EQ(de.shiftKey(), 42u);
    EXPECT_EQ(de.levelThreeKey(), 100u);  // right Alt is AltGr on de
}

TEST(LayoutKeyTable, CoversOnlyTextsWhoseEveryCharacterHasAKey) {
    auto km = keymap("us,de");
    const LayoutKeyTable us(km.get(), 0), de(km.get(), 1);
    EXPECT_TRUE(us.covers(u"Hello, world! 1+2=3\n\tdone."));
    EXPECT_FALSE(us.covers(u"Grüße"));
    EXPECT_TRUE(de.covers(u"Grüße, 5 € @home"));
    EXPECT_FALSE(de.covers(u"ça va"));
    // The emoji is two UTF-16 units that form one character, so units must be joined before the
    // lookup.
    EXPECT_FALSE(us.covers(u"party \U0001F389"));
    EXPECT_FALSE(us.covers(std::u16string(1, char16_t(0xD83C))));  // a lone surrogate half
    EXPECT_FALSE(us.covers(u"a\rb"));                              // carriage return would submit, not insert
    EXPECT_TRUE(us.covers(u""));
}

TEST(LayoutKeyTable, LockedCapsLockTurnsTheLevelsOfLetters) {
    auto km = keymap("us");
    const xkb_mod_index_t lock = xkb_keymap_mod_get_index(km.get(), XKB_MOD_NAME_CAPS);
    // The third argument is a mask of locked modifiers, hence the shift by the index of Caps Lock.
    const LayoutKeyTable capsLocked(km.get(), 0, 1u << lock);
    EXPECT_EQ(capsLocked.keyFor(U'A'), (Key{30, false, false}));
    // With the lock on, a plain press gives the capital and Shift brings back the small letter.
    // The digit below is unaffected, so the lock cannot simply be treated as Shift.
    EXPECT_EQ(capsLocked.keyFor(U'a'), (Key{30, true, false}));
    EXPECT_EQ(capsLocked.keyFor(U'1'), (Key{2, false, false}));
}

TEST(LayoutKeyTable, ReadsTheKeymapTextACompositorSendsWithItsLocks) {
    auto km = keymap("de");
    char* raw = xkb_keymap_get_as_string(km.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    // Copied first, because the string from xkbcommon belongs to the caller and is freed on the
    // next line.
    const std::string text = raw;
    free(raw);
    const LayoutKeyTable table = LayoutKeyTable::fromText(text, 0);
    EXPECT_EQ(table.keyFor(U'ö'), (Key{39, false, false}));
    // The first flag stands for a locked Caps Lock: Ö then needs no Shift.
    EXPECT_EQ(LayoutKeyTable::fromText(text, 0, {true, false}).keyFor(U'Ö'), (Key{39, false, false}));
    EXPECT_TRUE(LayoutKeyTable::fromText("not a keymap", 0).empty());
}

}  // namespace
}  // namespace parlovo
