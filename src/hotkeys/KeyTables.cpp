/*
 * Keeps the fixed tables that tie key codes to modifier names, event flags, labels and paste
 * chords, and answers the lookups built on them. The modifier name is the joining key: a code
 * leads to a name, and the name leads to a flag or to the platform's label. Each table is a
 * function-local static, built on first use and never changed, so the returned references stay
 * valid until static destruction at exit. HotkeyManagerImpl uses the flag lookup to tell presses
 * from releases and the chord table to recognise paste requests.
 */
#include "hotkeys/KeyTables.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/KeyboardMonitor.h"

namespace parlovo {

const std::map<std::string, ModifierKeyPair>& modifierKeyCodes() {
    static const std::map<std::string, ModifierKeyPair> table = {
        {"control", {59, 62}}, {"command", {55, 54}}, {"option", {58, 61}}, {"shift", {56, 60}}};
    return table;
}

const std::map<std::string, std::uint64_t>& modifierFlagForName() {
    // The names must match those in modifierKeyCodes() exactly: modifierFlagForKeyCode() goes from
    // one table to the other by this string.
    static const std::map<std::string, std::uint64_t> table = {{"control", ModifierFlag::Control},
                                                               {"command", ModifierFlag::Command},
                                                               {"option", ModifierFlag::Option},
                                                               {"shift", ModifierFlag::Shift}};
    return table;
}

const std::map<std::string, std::string>& displayNameForModifier(KeyboardPlatform platform) {
    static const std::map<std::string, std::string> mac = {
        {"control", "Ctrl"}, {"command", "Cmd"}, {"option", "Option"}, {"shift", "Shift"}};
    static const std::map<std::string, std::string> linuxNames = {
        {"control", "Ctrl"}, {"command", "Super"}, {"option", "Alt"}, {"shift", "Shift"}};
    // Every platform other than MacOS gets the second set of names.
    return platform == KeyboardPlatform::MacOS ? mac : linuxNames;
}

const std::map<std::uint16_t, std::string>& modifierNameForKeyCode() {
    // Inverts modifierKeyCodes(), so a pair added there is recognised here too. Both keys of a
    // pair map to one name, which drops the side: 59 and 62 both give "control".
    static const std::map<std::uint16_t, std::string> table = [] {
        std::map<std::uint16_t, std::string> t;
        for (const auto& [name, keys] : modifierKeyCodes()) {
            t[keys.left] = name;
            t[keys.right] = name;
        }
        return t;
    }();
    return table;
}

bool isModifierKey(std::uint16_t keyCode) { return modifierNameForKeyCode().count(keyCode) != 0; }

bool isRightHandModifierKey(std::uint16_t keyCode) {
    for (const auto& [name, keys] : modifierKeyCodes())
        if (keys.right == keyCode) return true;
    return false;
}

bool isTypingKey(std::uint16_t keyCode) {
    // 0...50 are the letters, digits and punctuation of the main block but for Return (36),
    // Tab (48) and Space (49); then the keypad's . * + / - = and 0...9.
    static constexpr std::array<std::uint16_t, 16> keypad{65, 67, 69, 75, 78, 81, 82, 83,
                                                          84, 85, 86, 87, 88, 89, 91, 92};
    // Up to 50 everything but the three exceptions counts; above it only listed codes do, so Shift
    // (56) gives false.
    if (keyCode <= 50) return keyCode != 36 && keyCode != 48 && keyCode != 49;
    return std::find(keypad.begin(), keypad.end(), keyCode) != keypad.end();
}

// Both keys of a pair share one flag, so a set flag does not tell which of them is down;
// HotkeyManagerImpl keeps keysDown_ for that. An ordinary key gives nullopt, so check before
// dereferencing.
std::optional<std::uint64_t> modifierFlagForKeyCode(std::uint16_t keyCode) {
    auto name = modifierNameForKeyCode().find(keyCode);
    if (name == modifierNameForKeyCode().end()) return std::nullopt;
    auto flag = modifierFlagForName().find(name->second);
    if (flag == modifierFlagForName().end()) return std::nullopt;
    return flag->second;
}

std::string keyNameForCode(std::uint16_t keyCode) {
    // Code 0 is a real key, A, so a zero alone does not mean that no key is set.
    static const std::map<std::uint16_t, std::string> names = {
        {0, "A"},       {1, "S"},  {2, "D"},  {3, "F"},    {4, "H"},      {5, "G"},  {6, "Z"},   {7, "X"},  {8, "C"},
        {9, "V"},       {10, "?"}, {11, "B"}, {12, "Q"},   {13, "W"},     {14, "E"}, {15, "R"},  {16, "Y"}, {17, "T"},
        {18, "1"},      {19, "2"}, {20, "3"}, {21, "4"},   {22, "6"},     {23, "5"}, {24, "="},  {25, "9"}, {26, "7"},
        {27, "-"},      {28, "8"}, {29, "0"}, {30, "]"},   {31, "O"},     {32, "U"}, {33, "["},  {34, "I"}, {35, "P"},
        {36, "Return"}, {37, "L"}, {38, "J"}, {39, "'"},   {40, "K"},     {41, ";"}, {42, "\\"}, {43, ","}, {44, "/"},
        {45, "N"},      {46, "M"}, {47, "."}, {48, "Tab"}, {49, "Space"}, {50, "`"}};
    auto it = names.find(keyCode);
    if (it != names.end()) return it->second;
    // A code without an entry still gets a distinct label: 200 becomes "Key200".
    return "Key" + std::to_string(keyCode);
}

std::string displayNameForKeyCode(std::uint16_t keyCode, KeyboardPlatform platform) {
    static const std::map<std::uint16_t, std::string> special = {
        {49, "Space"}, {122, "F1"}, {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
        {100, "F8"},   {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
        {106, "F16"},  {64, "F17"}, {79, "F18"},  {80, "F19"},  {90, "F20"},  {50, "`"}};
    // Modifiers are tried first, then the special names, then keyNameForCode(). On Linux 54
    // becomes "R.Super", 122 becomes "F1" and 0 falls through to "A".
    auto modifier = modifierNameForKeyCode().find(keyCode);
    if (modifier != modifierNameForKeyCode().end()) {
        const std::string& name = modifier->second;
        const auto& display = displayNameForModifier(platform);
        auto shown = display.find(name);
        std::string text = shown != display.end() ? shown->second : name;
        // Only a modifier with no display name is capitalised here. The cast to unsigned char
        // matters because std::toupper is undefined for negative values other than EOF.
        if (shown == display.end() && !text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return (isRightHandModifierKey(keyCode) ? "R." : "L.") + text;
    }
    auto it = special.find(keyCode);
    if (it != special.end()) return it->second;
    return keyNameForCode(keyCode);
}

const PasteChords& pasteChords(KeyboardPlatform platform) {
    // Flags stand as required then forbidden, first for paste-again, then for the user's own
    // paste. Each chord forbids the other's modifier here, so Ctrl+Cmd+V matches neither.
    static const PasteChords mac{
        ModifierFlag::Control, ModifierFlag::Command, ModifierFlag::Command, ModifierFlag::Control, "Ctrl+V", "Cmd+V"};
    // Paste-again contains all of the plain chord's flags, so Option must be forbidden for the
    // latter; otherwise Ctrl+Alt+V would also count as Ctrl+V. The 0 forbids nothing.
    static const PasteChords linuxChords{ModifierFlag::Control | ModifierFlag::Option,
                                         0,
                                         ModifierFlag::Control,
                                         ModifierFlag::Option,
                                         "Ctrl+Alt+V",
                                         "Ctrl+V"};
    return platform == KeyboardPlatform::MacOS ? mac : linuxChords;
}

}  // namespace parlovo
