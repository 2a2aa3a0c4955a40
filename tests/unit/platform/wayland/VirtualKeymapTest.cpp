/*
 * Checks the keymap that lets a virtual keyboard type arbitrary text, by compiling it with
 * libxkbcommon and reading back what its keys produce. Text goes through
 * VirtualKeymap::keysymsFor() to keysyms, assign() gives those keys, and text() writes out the
 * keymap that CompiledKeymap compiles. Its typed() then looks up each key with keycodeFor() and
 * collects the characters. The order matters: assign first, then take the text, since a keymap
 * compiled earlier does not know keys added later. The slot tests check which key codes may be
 * used and what happens when they run out.
 */
#include "platform/wayland/VirtualKeymap.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <set>

namespace parlovo {
namespace {

// libxkbcommon objects are reference counted in C; these deleters let unique_ptr drop the one
// reference each holder owns.
struct ContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct StateDeleter {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};

// Compiles the keymap text as a client of the compositor would.
class CompiledKeymap {
public:
    // A text that does not compile gives a null keymap, and then no state is made from it, so the
    // failure shows as ok() being false instead of a crash here.
    explicit CompiledKeymap(const std::string& text)
        : context_(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
          keymap_(xkb_keymap_new_from_string(context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS)),
          state_(keymap_ ? xkb_state_new(keymap_.get()) : nullptr) {}

    // Has to be checked before keymap() or typed() is used, as both rely on the compiled objects;
    // the tests assert it first.
    bool ok() const { return state_ != nullptr; }
    // Still owned by this object: the pointer must not be unreferenced or kept beyond it.
    xkb_keymap* keymap() const { return keymap_.get(); }

    // What a client inserts for these keysyms, typed through the keymap without modifiers.
    std::string typed(const VirtualKeymap& map, const std::vector<std::uint32_t>& keysyms) const {
        std::string out;
        for (std::uint32_t ks : keysyms) {
            auto kc = map.keycodeFor(ks);
            // A keysym without a key ends the text with a marker, so the comparison fails and
            // shows how far typing got.
            if (!kc) return out + "<no key>";
            char buf[64] = {};
            // The state is never told of a pressed key, so no modifier is active and the result is
            // the key's plain level. Return gives "\r" here, not "\n".
            xkb_state_key_get_utf8(state_.get(), *kc, buf, sizeof buf);
            out += buf;
        }
        return out;
    }

private:
    // The order of these members matters: they are initialised from top to bottom, each from the
    // one above, and released in reverse.
    std::unique_ptr<xkb_context, ContextDeleter> context_;
    std::unique_ptr<xkb_keymap, KeymapDeleter> keymap_;
    std::unique_ptr<xkb_state, StateDeleter> state_;
};

TEST(VirtualKeymapKeysyms, MapsEachUtf16TextToTheKeysymsThatTypeIt) {
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<std::uint32_t> keysyms;
    };
    // Latin-1 characters from U+00A0 up are their own keysyms; beyond Latin-1 the keysym is
    // 0x01000000 plus the code point. The pair D83C DF89 gives 0x10000 + 0x3C * 0x400 + 0x389 =
    // 0x1F389, hence 0x0101F389. U+0085 takes the Unicode form although it is below 0x100. In the
    // control character row the literal is split before "b", which would otherwise be read as part
    // of the hex escape.
    const Case cases[] = {
        {"ASCII letters and digits", u"aV7", {0x61, 0x56, 0x37}},
        {"Latin-1 directly", u"é\u00a0ÿ", {0xE9, 0xA0, 0xFF}},
        {"beyond Latin-1 as Unicode keysyms", u"€你", {0x010020AC, 0x01004F60}},
        {"a surrogate pair as one code point", u"🎉", {0x0101F389}},
        {"line feed types Return, tab types Tab", u"a\nb\tc", {0x61, XKB_KEY_Return, 0x62, XKB_KEY_Tab, 0x63}},
        {"carriage return, other C0 controls and DEL left out",
         u"a\r\n\x01\x1b\x7f"
         "b",
         {0x61, XKB_KEY_Return, 0x62}},
        {"a lone high surrogate becomes U+FFFD",
         std::u16string(u"x") + char16_t(0xD83C) + u"y",
         {0x78, 0x0100FFFD, 0x79}},
        {"a lone low surrogate becomes U+FFFD", std::u16string(1, char16_t(0xDF89)), {0x0100FFFD}},
        {"a high surrogate at the end becomes U+FFFD", std::u16string(u"a") + char16_t(0xD83C), {0x61, 0x0100FFFD}},
        {"C1 controls are kept as Unicode keysyms", u"\u0085", {0x01000085}},
        {"empty", u"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeymap::keysymsFor(c.text), c.keysyms) << c.what;
}

// Takes each text the whole way from UTF-16 to the characters a client would insert. The expected
// string equals the input except for the line feed, which is typed as Return and so comes back as
// "\r".
TEST(VirtualKeymapText, TypesEveryTextExactlyWithoutModifiers) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string typed;
    };
    const Case cases[] = {
        {"ASCII, space and both cases of the chord letter", u"Hello, vV world!", "Hello, vV world!"},
        {"accents", u"àéîõü ÇÑß", "àéîõü ÇÑß"},
        {"CJK", u"你好，世界。日本語한국어", "你好，世界。日本語한국어"},
        {"emoji with modifiers and joiners", u"🎉👍🏽👨‍👩‍👧🇩🇪❤️",
         "🎉👍🏽👨‍👩‍👧🇩🇪❤️"},
        {"Greek, Cyrillic, Arabic, combining marks", u"αβγ жзи مرحبا e\u0301", "αβγ жзи مرحبا e\u0301"},
        {"typography", u"—–…„“”‘’«»€£¥©®™°±×÷", "—–…„“”‘’«»€£¥©®™°±×÷"},
        {"line feed and tab", u"a\nb\tc", "a\rb\tc"},
    };
    for (const auto& c : cases) {
        VirtualKeymap map;
        const auto keysyms = VirtualKeymap::keysymsFor(c.text);
        map.assign(keysyms);
        CompiledKeymap compiled(map.text());
        ASSERT_TRUE(compiled.ok()) << c.what << "\n" << map.text();
        EXPECT_EQ(compiled.typed(map, keysyms), c.typed) << c.what;
    }
}

// Nothing is assigned first: the modifiers and the fixed keys have to be in a new keymap already,
// since chords depend on them.
TEST(VirtualKeymapText, ModifierMasksAndChordKeysMatchTheCompiledKeymap) {
    VirtualKeymap map;
    CompiledKeymap compiled(map.text());
    ASSERT_TRUE(compiled.ok());
    struct Case {
        const char* name;
        std::uint32_t mask;
        std::uint32_t keycode;
        const char* keysymName;
    };
    const Case cases[] = {
        {XKB_MOD_NAME_SHIFT, VirtualKeymap::kShiftMask, VirtualKeymap::kLeftShift, "Shift_L"},
        {XKB_MOD_NAME_CTRL, VirtualKeymap::kControlMask, VirtualKeymap::kLeftControl, "Control_L"},
        {XKB_MOD_NAME_ALT, VirtualKeymap::kAltMask, VirtualKeymap::kLeftAlt, "Alt_L"},
        {XKB_MOD_NAME_LOGO, VirtualKeymap::kSuperMask, VirtualKeymap::kLeftSuper, "Super_L"},
        {nullptr, 0, VirtualKeymap::kV, "v"},
        {nullptr, 0, VirtualKeymap::kReturn, "Return"},
        {nullptr, 0, VirtualKeymap::kTab, "Tab"},
        {nullptr, 0, VirtualKeymap::kSpace, "space"},
        {nullptr, 0, VirtualKeymap::kEscape, "Escape"},
    };
    for (const auto& c : cases) {
        // Rows without a modifier name are ordinary keys, for which the keysym is the only check.
        if (c.name) {
            xkb_mod_index_t index = xkb_keymap_mod_get_index(compiled.keymap(), c.name);
            // Stops before the shift below, which is undefined for the huge value that stands for
            // an unknown modifier.
            ASSERT_NE(index, XKB_MOD_INVALID) << c.name;
            // A mask is the bit at the modifier's index: index 2, for example, makes mask 4.
            EXPECT_EQ(1u << index, c.mask) << c.name;
        }
        const xkb_keysym_t* syms = nullptr;
        // Asks for the first layout at its unshifted level. The count has to be exactly 1 before
        // syms[0] may be read.
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(compiled.keymap(), c.keycode, 0, 0, &syms), 1) << c.keysymName;
        EXPECT_EQ(syms[0], xkb_keysym_from_name(c.keysymName, XKB_KEYSYM_NO_FLAGS)) << c.keysymName;
    }
}

TEST(VirtualKeymapSlots, NeverUseAModifierLockOrFunctionKey) {
    // X key codes of a PC keyboard a binding or a key monitor may watch.
    const std::set<std::uint32_t> watched{
        37,  105,                                           // Ctrl
        50,  62,                                            // Shift
        64,  108,                                           // Alt, AltGr
        133, 134,                                           // Super
        66,  77,  78, 92, 135,                              // Caps, Num, Scroll Lock, Level 3, Menu
        67,  68,  69, 70, 71,  72, 73, 74, 75, 76, 95, 96,  // F1-F12
        9,   23,  36, 55, 65,                               // the fixed keys
    };
    // Key code 9 passes the lower bound but is among the watched keys, so the lowest slot this
    // allows is 10.
    for (std::uint32_t kc : VirtualKeymap::slotKeycodes()) {
        EXPECT_FALSE(watched.count(kc)) << kc;
        EXPECT_GE(kc, 9u);
        EXPECT_LE(kc, 255u);  // X11 clients through XWayland know no higher key code
    }
}

// Keys already given out stay where they are while there is room. Once a text needs more new keys
// than are free, assign() drops the old ones and gives out keys for that text alone.
TEST(VirtualKeymapSlots, KeepEveryKeyUntilTheSlotsRunOutThenStartOver) {
    VirtualKeymap map;
    EXPECT_EQ(map.assign(VirtualKeymap::keysymsFor(u"abc")), VirtualKeymap::Change::Added);
    const auto a = map.keycodeFor('a');
    ASSERT_TRUE(a.has_value());

    // c, a and b have their slots, while space, v and Return are fixed keys, so this text needs
    // nothing new and the keymap stays as it was.
    EXPECT_EQ(map.assign(VirtualKeymap::keysymsFor(u"cab v\n")), VirtualKeymap::Change::None);
    EXPECT_EQ(map.assign(VirtualKeymap::keysymsFor(u"d")), VirtualKeymap::Change::Added);
    EXPECT_EQ(map.keycodeFor('a'), a);

    // Fill every slot with CJK characters, then ask for more.
    const std::size_t free = VirtualKeymap::slotKeycodes().size() - 4;  // a, b, c, d
    std::u16string fill;
    // Consecutive code points are all different, so each takes a slot of its own and none is left
    // free.
    for (std::size_t i = 0; i < free; ++i) fill += char16_t(0x4E00 + i);
    EXPECT_EQ(map.assign(VirtualKeymap::keysymsFor(fill)), VirtualKeymap::Change::Added);
    EXPECT_EQ(map.keycodeFor('a'), a);

    // "a" still has a key, but é and € need two more and none is free, so all the keys are given
    // out anew.
    const std::u16string next = u"éa€";
    EXPECT_EQ(map.assign(VirtualKeymap::keysymsFor(next)), VirtualKeymap::Change::StartedOver);
    EXPECT_FALSE(map.keycodeFor('b').has_value());
    // The keysym of U+4E00, the first of the filling characters.
    EXPECT_FALSE(map.keycodeFor(0x01004E00).has_value());
    CompiledKeymap compiled(map.text());
    ASSERT_TRUE(compiled.ok());
    // Starting over may give "a" another key code, so the check goes by what is typed and not by
    // the earlier code.
    EXPECT_EQ(compiled.typed(map, VirtualKeymap::keysymsFor(next)), "éa€");
}

// One character per slot, up to the last one, shows that each slot yields its own character and
// that the largest keymap is still valid.
TEST(VirtualKeymapSlots, AFullKeymapStillCompilesAndTypesEverySlot) {
    VirtualKeymap map;
    std::u16string all;
    for (std::size_t i = 0; i < VirtualKeymap::slotKeycodes().size(); ++i) all += char16_t(0x3041 + i);
    const auto keysyms = VirtualKeymap::keysymsFor(all);
    EXPECT_EQ(map.assign(keysyms), VirtualKeymap::Change::Added);
    CompiledKeymap compiled(map.text());
    ASSERT_TRUE(compiled.ok());
    std::string expected;
    for (char16_t c : all) {
        char buf[8] = {};
        // The expected text comes from libxkbcommon's own conversion, so it does not depend on the
        // keymap under test: U+3041 is looked up as 0x01003041.
        xkb_keysym_to_utf8(0x01000000u | c, buf, sizeof buf);
        expected += buf;
    }
    EXPECT_EQ(compiled.typed(map, keysyms), expected);
}

}  // namespace
}  // namespace parlovo
