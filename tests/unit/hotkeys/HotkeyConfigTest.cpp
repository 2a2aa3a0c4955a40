/*
 * Checks how key codes are named and how hotkey configurations travel between memory and a
 * key-value store. Loading lays the stored fields over the configurations the caller passes in,
 * and unusable values leave those fields as they were. A gesture that amounts to ordinary typing,
 * or a pair without keys, gives way to the default, which is written back. The load test therefore
 * compares both configurations and the complete store afterwards, and a round trip confirms that
 * saved values load back equal.
 */
#include <gtest/gtest.h>

#include <map>

#include "hotkeys/HotkeyConfig.h"
#include "hotkeys/KeyTables.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

using Stored = std::map<std::string, DefaultsValue>;

// An empty vector gives an array value that is present but has no elements, which is a different
// case from a missing key.
DefaultsValue ints(std::vector<std::int64_t> v) {
    DefaultsArray a;
    for (auto i : v) a.push_back({i});
    return {a};
}

// Copies the store into a map so that a whole-store comparison also catches keys that were added
// or dropped. The dereference relies on the key having just been listed.
Stored contents(const UserDefaults& store) {
    Stored out;
    for (const auto& key : store.keys()) out[key] = *store.get(key);
    return out;
}

ShortHotkeyConfig defaultShort() { return ShortHotkeyConfig::defaults(KeyboardPlatform::Linux); }

// The display name depends on the platform, while the key name takes no platform. Code 61 reads
// R.Alt or R.Option, but its key name is Key61 on both. A code without a name of its own, such as
// 53 or the 16-bit maximum 65535, falls back to Key plus its number in both functions.
TEST(KeyTables, NamesKeysAsShownToTheUser) {
    struct Case {
        std::uint16_t code;
        KeyboardPlatform platform;
        std::string display;
        std::string keyName;
    };
    const Case cases[] = {
        {62, KeyboardPlatform::Linux, "R.Ctrl", "Key62"},  {56, KeyboardPlatform::Linux, "L.Shift", "Key56"},
        {61, KeyboardPlatform::Linux, "R.Alt", "Key61"},   {61, KeyboardPlatform::MacOS, "R.Option", "Key61"},
        {55, KeyboardPlatform::Linux, "L.Super", "Key55"}, {55, KeyboardPlatform::MacOS, "L.Cmd", "Key55"},
        {59, KeyboardPlatform::MacOS, "L.Ctrl", "Key59"},  {122, KeyboardPlatform::Linux, "F1", "Key122"},
        {90, KeyboardPlatform::Linux, "F20", "Key90"},     {49, KeyboardPlatform::Linux, "Space", "Space"},
        {50, KeyboardPlatform::Linux, "`", "`"},           {10, KeyboardPlatform::Linux, "?", "?"},
        {42, KeyboardPlatform::Linux, "\\", "\\"},         {0, KeyboardPlatform::Linux, "A", "A"},
        {53, KeyboardPlatform::Linux, "Key53", "Key53"},   {65535, KeyboardPlatform::Linux, "Key65535", "Key65535"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(displayNameForKeyCode(c.code, c.platform), c.display) << c.code;
        EXPECT_EQ(keyNameForCode(c.code), c.keyName) << c.code;
    }
}

TEST(KeyTables, ModifierTablesAreInverseOfEachOther) {
    for (const auto& [name, keys] : modifierKeyCodes()) {
        // A code missing from the reverse table makes at() throw, which gtest reports as a failure
        // of this test.
        EXPECT_EQ(modifierNameForKeyCode().at(keys.left), name);
        EXPECT_EQ(modifierNameForKeyCode().at(keys.right), name);
        EXPECT_TRUE(isRightHandModifierKey(keys.right));
        EXPECT_FALSE(isRightHandModifierKey(keys.left));
        EXPECT_EQ(modifierFlagForKeyCode(keys.left), modifierFlagForName().at(name));
    }
    // The loop cannot notice surplus codes in the reverse table, so the size is pinned as well:
    // 55/54, 56/60, 58/61 and 59/62 make eight.
    EXPECT_EQ(modifierNameForKeyCode().size(), 8u);
    EXPECT_FALSE(isModifierKey(57));  // Caps Lock
    EXPECT_FALSE(isModifierKey(63));  // Function
}

// One row of the load table. When storedAfter equals stored, the load must not have written
// anything; when it differs, the load replaced a gesture and saved the replacement.
struct LoadCase {
    const char* name;
    Stored stored;
    LongHotkeyConfig expectedLong;
    ShortHotkeyConfig expectedShort;
    Stored storedAfter;  // the store after loading
};

std::vector<LoadCase> loadCases() {
    const auto L = LongHotkeyConfig::defaults();
    const auto S = defaultShort();
    auto combo = L;
    combo.mode = LongHotkeyMode::Combo;
    // The stored array is 54, 55, 55, so the loaded codes have to compare equal to this list
    // whatever their order and repetition. The store itself keeps the array as it was.
    combo.keyCodes = {55, 54};
    combo.modFlag = 0x100000;
    combo.comboKeyCode = 49;
    combo.display = "Super+Space";
    auto twoKey = ShortHotkeyConfig{22, 0, 22, 26, false, "Hold 6+7"};
    auto twoKeyWithoutFlag = twoKey;
    // Without the stored flag the result is the modifier form, but the key codes 22 and 26 and the
    // display text are still taken from the store.
    twoKeyWithoutFlag.isModifier = true;

    const Stored comboStored = {{"hotkey.long.type", {std::string("combo")}},
                                {"hotkey.long.keyCodes", ints({54, 55, 55})},
                                {"hotkey.long.modFlag", {std::int64_t{0x100000}}},
                                {"hotkey.long.comboKey", {std::int64_t{49}}},
                                {"hotkey.long.display", {std::string("Super+Space")}}};
    const Stored twoKeyStored = {
        {"hotkey.short.keyCode", {std::int64_t{22}}}, {"hotkey.short.modFlag", {std::int64_t{0}}},
        {"hotkey.short.key1", {std::int64_t{22}}},    {"hotkey.short.key2", {std::int64_t{26}}},
        {"hotkey.short.isModifier", {false}},         {"hotkey.short.display", {std::string("Hold 6+7")}}};
    Stored twoKeyNoFlagStored = twoKeyStored;
    twoKeyNoFlagStored.erase("hotkey.short.isModifier");

    // key2 is absent and stays at its default 0, so after the overlay the two-key form has 0 for
    // both keys and counts as having none.
    const Stored emptyPair = {{"hotkey.short.isModifier", {false}},
                              {"hotkey.short.key1", {std::int64_t{0}}},
                              {"hotkey.short.display", {std::string("Hold ")}}};
    // The repair sets these four fields and leaves the rest of the store alone: key1 remains 0 and
    // no key2 entry appears. 524288 is 0x80000, the Alt bit.
    Stored repaired = emptyPair;
    repaired["hotkey.short.isModifier"] = {true};
    repaired["hotkey.short.keyCode"] = {std::int64_t{61}};
    repaired["hotkey.short.modFlag"] = {std::int64_t{524288}};
    repaired["hotkey.short.display"] = {std::string("Hold Right Alt")};

    // Each value has the wrong type or does not fit: 70000 and 65536 exceed the 16-bit limit of
    // 65535, -1 cannot be an unsigned mask, and "Combo" differs from "combo" in case. One bad
    // element discards the whole key-code array, so 59 does not survive alone. Ignoring is not
    // repairing, hence the store stays untouched.
    const Stored unrepresentable = {{"hotkey.long.type", {std::string("Combo")}},
                                    {"hotkey.long.keyCodes", ints({59, 70000})},
                                    {"hotkey.long.modFlag", {std::int64_t{-1}}},
                                    {"hotkey.long.comboKey", {std::string("49")}},
                                    {"hotkey.long.display", {std::int64_t{7}}},
                                    {"hotkey.short.keyCode", {std::int64_t{65536}}},
                                    {"hotkey.short.modFlag", {2.5}},
                                    {"hotkey.short.key1", {true}},
                                    {"hotkey.short.isModifier", {std::int64_t{1}}},
                                    {"hotkey.short.display", {ints({1})}}};
    // What an older capture stored for Super, Shift, D (and a hand-written unmodified key).
    const Stored typingCombo = {{"hotkey.long.type", {std::string("combo")}},
                                {"hotkey.long.keyCodes", ints({56, 60})},
                                {"hotkey.long.modFlag", {std::int64_t{0x20000}}},
                                {"hotkey.long.comboKey", {std::int64_t{2}}},
                                {"hotkey.long.display", {std::string("Shift+D")}}};
    Stored unmodifiedKey = typingCombo;
    // The display text still says Shift+D; the zero mask alone decides that this is a bare letter.
    unmodifiedKey["hotkey.long.modFlag"] = {std::int64_t{0}};
    const Stored longDefaultWritten = {{"hotkey.long.type", {std::string("doubleTap")}},
                                       {"hotkey.long.keyCodes", ints({59, 62})},
                                       {"hotkey.long.modFlag", {std::int64_t{0x40000}}},
                                       {"hotkey.long.comboKey", {std::int64_t{0}}},
                                       {"hotkey.long.display", {std::string("Double-tap Ctrl")}}};
    // Differs from the accepted 6+7 pair in key1 and key2 alone, so it is the comma with Shift
    // that makes the pair count as typing.
    Stored typingPair = twoKeyStored;
    typingPair["hotkey.short.key1"] = {std::int64_t{43}};  // ","
    typingPair["hotkey.short.key2"] = {std::int64_t{60}};  // right Shift
    const Stored shortDefaultWritten = {
        {"hotkey.short.keyCode", {std::int64_t{61}}}, {"hotkey.short.modFlag", {std::int64_t{0x80000}}},
        {"hotkey.short.key1", {std::int64_t{0}}},     {"hotkey.short.key2", {std::int64_t{0}}},
        {"hotkey.short.isModifier", {true}},          {"hotkey.short.display", {std::string("Hold Right Alt")}}};
    auto ctrlD = typingCombo;
    // The mask becomes 0x60000, Control plus Shift. Key codes and display text remain those of
    // Shift+D, which shows that the mask decides whether a combination is typing.
    ctrlD["hotkey.long.modFlag"] = {std::int64_t{0x40000 | 0x20000}};
    auto ctrlShiftD = LongHotkeyConfig{LongHotkeyMode::Combo, {56, 60}, 0x60000, 2, "Shift+D"};

    const Stored badArrays = {{"hotkey.long.keyCodes", ints({})}};
    // The first element is a valid 59, but the text "62" makes the array as a whole unusable, so
    // the default codes remain.
    const Stored mixedArray = {{"hotkey.long.keyCodes", {DefaultsArray{{std::int64_t{59}}, {std::string("62")}}}}};

    return {
        {"fresh store", {}, L, S, {}},
        {"stored combination", comboStored, combo, S, comboStored},
        {"stored two-key form", twoKeyStored, L, twoKey, twoKeyStored},
        {"two-key values without isModifier load as the modifier form", twoKeyNoFlagStored, L, twoKeyWithoutFlag,
         twoKeyNoFlagStored},
        {"two-key form without keys is repaired and written back", emptyPair, L, S, repaired},
        {"unrepresentable values are ignored", unrepresentable, L, S, unrepresentable},
        {"a stored Shift+letter is ordinary typing: the default, written back", typingCombo, L, S, longDefaultWritten},
        {"a stored letter without modifier likewise", unmodifiedKey, L, S, longDefaultWritten},
        {"a stored hold of a comma and Shift likewise", typingPair, L, S, shortDefaultWritten},
        {"Shift with another modifier is a chord", ctrlD, ctrlShiftD, S, ctrlD},
        {"empty key-code array is ignored", badArrays, L, S, badArrays},
        {"key-code array with a non-integer is ignored", mixedArray, L, S, mixedArray},
    };
}

TEST(HotkeyConfig, LoadOverlaysTheStoredFieldsOnTheDefaults) {
    for (const auto& c : loadCases()) {
        MemoryUserDefaults store;
        for (const auto& [k, v] : c.stored) store.set(k, v);
        // The loader overlays whatever it is given, so both configurations must start from the
        // defaults for the expected values to hold.
        auto longConfig = LongHotkeyConfig::defaults();
        auto shortConfig = defaultShort();

        loadHotkeyConfig(store, longConfig, shortConfig, KeyboardPlatform::Linux);

        EXPECT_EQ(longConfig, c.expectedLong) << c.name;
        EXPECT_EQ(shortConfig, c.expectedShort) << c.name;
        EXPECT_EQ(contents(store), c.storedAfter) << c.name;
    }
}

// The other fields keep the caller's value when their key is missing, but isModifier does not: a
// caller that still holds a two-key configuration gets the modifier form from an empty store.
// Nothing is written back for this.
TEST(HotkeyConfig, MissingIsModifierMeansTheModifierFormEvenAfterATwoKeyLoad) {
    MemoryUserDefaults store;
    auto longConfig = LongHotkeyConfig::defaults();
    ShortHotkeyConfig shortConfig{22, 0, 22, 26, false, "Hold 6+7"};

    loadHotkeyConfig(store, longConfig, shortConfig, KeyboardPlatform::Linux);

    EXPECT_TRUE(shortConfig.isModifier);
    EXPECT_TRUE(store.keys().empty());
}

TEST(HotkeyConfig, SavedConfigurationsLoadBackUnchanged) {
    MemoryUserDefaults store;
    // Every field differs from the long default, so a field that was not saved or not loaded would
    // show up in the comparison.
    const LongHotkeyConfig longSaved{LongHotkeyMode::Combo, {58, 61}, 0x80000, 122, "Alt+Key122"};
    // A pair of a modifier and a digit is not ordinary typing, so loading must not swap it for the
    // default.
    const ShortHotkeyConfig shortSaved{59, 0, 59, 26, false, "Hold L.Ctrl+7"};

    saveLongConfig(store, longSaved);
    saveShortConfig(store, shortSaved);
    auto longLoaded = LongHotkeyConfig::defaults();
    auto shortLoaded = defaultShort();
    loadHotkeyConfig(store, longLoaded, shortLoaded, KeyboardPlatform::Linux);

    EXPECT_EQ(longLoaded, longSaved);
    EXPECT_EQ(shortLoaded, shortSaved);
    EXPECT_EQ(store.getString("hotkey.long.type"), "combo");
    EXPECT_EQ(store.getIntArray("hotkey.long.keyCodes"), (std::vector<std::int64_t>{58, 61}));
    EXPECT_EQ(store.getInt("hotkey.long.modFlag"), 524288);
    EXPECT_EQ(store.getBool("hotkey.short.isModifier"), false);
    // Five long and six short fields; a higher count would mean a stray key, a lower one a field
    // that was not written.
    EXPECT_EQ(store.keys().size(), 11u);
}

}  // namespace
}  // namespace parlovo
