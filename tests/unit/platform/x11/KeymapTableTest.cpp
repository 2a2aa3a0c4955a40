#include "platform/x11/KeymapTable.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

using K = KeymapTable;
constexpr unsigned kShift = K::kShift, kLock = K::kLock, kMod2 = K::kMod2;
constexpr unsigned kPressable = K::kShift | K::kControl | K::kMod1 | (1u << 6) | K::kMod5;

K::Group twoLevel(std::uint32_t base, std::uint32_t shifted) { return {kShift, {{kShift, 1}}, {base, shifted}}; }
K::Group alphabetic(std::uint32_t lower, std::uint32_t upper) {
    return {kShift | kLock, {{kShift, 1}, {kLock, 1}}, {lower, upper}};
}
K::Group oneLevel(std::uint32_t sym) { return {0, {}, {sym}}; }
K::Group keypad(std::uint32_t off, std::uint32_t on) {  // Num Lock or Shift picks the digit
    return {kShift | kMod2, {{kMod2, 1}, {kShift, 1}}, {off, on}};
}

// The keys of a PC keyboard under the us layout that type the characters of a
// calculation, main block and keypad, in key code order; key 47 has a second group.
std::vector<K::Key> usKeyboard() {
    return {
        {10, {twoLevel('1', '!')}, 0},
        {16, {twoLevel('7', '&')}, 0},
        {17, {twoLevel('8', '*')}, 0},
        {20, {twoLevel('-', '_')}, 0},
        {21, {twoLevel('=', '+')}, 0},
        {24, {alphabetic('q', 'Q')}, 0},
        {47, {twoLevel(';', ':'), twoLevel(0xF6, 0xD6)}, 0},  // ö Ö in the second group
        {60, {twoLevel('.', '>')}, 0},
        {61, {twoLevel('/', '?')}, 0},
        {63, {oneLevel(0xFFAA)}, 0},        // KP_Multiply
        {82, {oneLevel(0xFFAD)}, 0},        // KP_Subtract
        {86, {oneLevel(0xFFAB)}, 0},        // KP_Add
        {87, {keypad(0xFF9C, 0xFFB1)}, 0},  // KP_End / KP_1
        {91, {keypad(0xFF9F, 0xFFAE)}, 0},  // KP_Delete / KP_Decimal
        {106, {oneLevel(0xFFAF)}, 0},       // KP_Divide
        {125, {oneLevel(0xFFBD)}, 0},       // KP_Equal
    };
}

struct ChoiceCase {
    char32_t ch;
    K::Position position;
};

TEST(KeymapTable, TypesCalculationsOnTheMainKeysWhateverTheNumLock) {
    const std::vector<ChoiceCase> cases = {
        {U'1', {10, -1, 0}},     {U'+', {21, -1, kShift}}, {U'*', {17, -1, kShift}},
        {U'-', {20, -1, 0}},     {U'/', {61, -1, 0}},      {U'=', {21, -1, 0}},
        {U'.', {60, -1, 0}},     {U'7', {16, -1, 0}},      {U'Q', {24, -1, kShift}},  // Shift, never Caps Lock
        {U'\u00F6', {47, 1, 0}},                                                      // from the second group
    };
    for (unsigned locked : {0u, kMod2}) {
        const auto table = K::build(usKeyboard(), locked, kPressable);
        for (const auto& c : cases) {
            auto it = table.find(c.ch);
            ASSERT_NE(it, table.end()) << static_cast<std::uint32_t>(c.ch) << " locked " << locked;
            EXPECT_EQ(it->second, c.position) << static_cast<std::uint32_t>(c.ch) << " locked " << locked;
        }
    }
}

TEST(KeymapTable, KeypadKeyOnlyWhenNothingElseTypesTheCharacter) {
    std::vector<K::Key> keys = {
        {63, {oneLevel(0xFFAA)}, 0},  // KP_Multiply
        {86, {oneLevel(0xFFAB)}, 0},  // KP_Add
    };
    const auto table = K::build(keys, 0, kPressable);
    EXPECT_EQ(table.at(U'+'), (K::Position{86, -1, 0}));
    EXPECT_EQ(table.at(U'*'), (K::Position{63, -1, 0}));

    // Switching the layout group is still better than the keypad.
    keys.push_back({48, {oneLevel('a'), twoLevel('x', '+')}, 0});
    EXPECT_EQ(K::build(keys, 0, kPressable).at(U'+'), (K::Position{48, 1, kShift}));
}

TEST(KeymapTable, LevelsNeedingAModifierNoKeyPressesAreLeftOut) {
    std::vector<K::Key> keys = {{24, {{kShift | K::kMod5, {{kShift, 1}, {K::kMod5, 2}}, {'q', 'Q', '@'}}}, 0}};
    const auto table = K::build(keys, 0, kShift);
    EXPECT_EQ(table.count(U'@'), 0u);
    EXPECT_EQ(table.at(U'Q'), (K::Position{24, -1, kShift}));
}

}  // namespace
}  // namespace parlovo
