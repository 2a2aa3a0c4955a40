/*
 * Writes the user's gestures as text for a sway configuration, each action running the given
 * command with a dictation subcommand. swayBindings() lays out the sections and binding() makes
 * one line, spelling its keys by keysym name or by X key code. A gesture that cannot be bound
 * still leaves a comment line, so the text stays valid to paste.
 */
#include "hotkeys/SwayBindings.h"

#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "platform/MacKeyCodes.h"

namespace parlovo {

namespace {

// sway names modifiers by their X modifier: Alt is Mod1, Super is Mod4.
std::string modifierPrefix(std::uint64_t flags) {
    // Each part ends in "+", so the key can follow directly, and no flags give an empty prefix:
    // 0xC0000 (Control and Option) becomes "Ctrl+Mod1+".
    std::string out;
    if (flags & 0x40000) out += "Ctrl+";
    if (flags & 0x20000) out += "Shift+";
    if (flags & 0x80000) out += "Mod1+";
    if (flags & 0x100000) out += "Mod4+";
    return out;
}

// The key's X keysym name, which sway's bindsym takes; nothing for a key without one here.
std::optional<std::string> keysymName(std::uint16_t keyCode) {
    // Looked up first because keyNameForCode returns names meant for display, such as "Space",
    // where the keysym is "space".
    static const std::map<std::uint16_t, std::string> special = {
        {59, "Control_L"},  {62, "Control_R"}, {58, "Alt_L"},     {61, "Alt_R"},        {55, "Super_L"},
        {54, "Super_R"},    {56, "Shift_L"},   {60, "Shift_R"},   {36, "Return"},       {48, "Tab"},
        {49, "space"},      {24, "equal"},     {27, "minus"},     {30, "bracketright"}, {33, "bracketleft"},
        {39, "apostrophe"}, {41, "semicolon"}, {42, "backslash"}, {43, "comma"},        {44, "slash"},
        {47, "period"},     {50, "grave"},     {53, "Escape"},    {51, "BackSpace"},    {122, "F1"},
        {120, "F2"},        {99, "F3"},        {118, "F4"},       {96, "F5"},           {97, "F6"},
        {98, "F7"},         {100, "F8"},       {101, "F9"},       {109, "F10"},         {103, "F11"},
        {111, "F12"}};
    if (auto it = special.find(keyCode); it != special.end()) return it->second;
    const std::string name = keyNameForCode(keyCode);
    // Only a single letter or digit is its own keysym name once in lower case; punctuation missing
    // from the table and "Key" plus a number are turned away here. The cast matters because
    // isalnum is undefined for negative char values.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
    return std::nullopt;
}

// "bindsym [flags] KEYS exec COMMAND", or bindcode with X key codes when a key has no name.
std::optional<std::string> binding(const std::string& flags, const std::string& modifiers,
                                   const std::vector<std::uint16_t>& keys, const std::string& exec) {
    // Both spellings are built in one pass, since one unnamed key turns the whole line into
    // bindcode, named keys included. A key without an evdev code gives no line at all, even if it
    // has a name.
    std::string symbols, codes;
    bool allNamed = true;
    for (auto key : keys) {
        auto name = keysymName(key);
        auto evdev = evdevForMacKeyCode(key);
        if (!evdev) return std::nullopt;
        if (!name) allNamed = false;
        symbols += (symbols.empty() ? "" : "+") + name.value_or("");
        codes += (codes.empty() ? "" : "+") + std::to_string(*evdev + kEvdevToXKeycodeOffset);
    }
    const std::string verb = allNamed ? "bindsym" : "bindcode";
    return verb + " " + flags + " " + modifiers + (allNamed ? symbols : codes) + " exec " + exec;
}

}  // namespace

std::string swayBindings(const LongHotkeyConfig& longConfig, const ShortHotkeyConfig& shortConfig,
                         const std::string& command) {
    const std::string dictation = command + " dictation ";
    std::string out = "# Parlovo dictation: add to ~/.config/sway/config, then reload sway.\n";

    out += "# " + longConfig.display + ": start or stop a long recording\n";
    if (longConfig.mode == LongHotkeyMode::Combo) {
        // With Ctrl+Alt+D and "parlovoctl" this gives "bindsym --no-repeat Ctrl+Mod1+d exec
        // parlovoctl dictation toggle".
        auto line =
            binding("--no-repeat", modifierPrefix(longConfig.modFlag), {longConfig.comboKeyCode}, dictation + "toggle");
        out += line ? *line + "\n" : "# (this key cannot be bound in sway)\n";
    } else {
        // sway binds no double taps, and a lone modifier bound in sway is swallowed in every
        // shortcut that uses it: a chord stands in for the double tap.
        out += "# sway cannot bind a double tap; choose a chord, for example:\n";
        out += "# bindsym --no-repeat Mod4+Shift+d exec " + dictation + "toggle\n";
    }

    out += "# " + shortConfig.display + ": record while held\n";
    std::vector<std::uint16_t> holdKeys;
    if (shortConfig.isModifier)
        holdKeys = {shortConfig.keyCode};
    else
        holdKeys = {shortConfig.key1, shortConfig.key2};
    // The modifier is passed as a key, not as a prefix, so its side is kept: 59 and 49 become
    // "Control_L+space". Without --no-repeat, key repeat would run the hold command again and
    // again.
    auto press = binding("--no-repeat", "", holdKeys, dictation + "hold");
    auto release = binding("--release", "", holdKeys, dictation + "release");
    // Written as a pair or not at all: a hold line alone would start a recording that letting go
    // does not end.
    if (press && release) {
        if (shortConfig.isModifier) out += "# (sway then keeps this key from every shortcut that uses it)\n";
        out += *press + "\n" + *release + "\n";
    } else {
        out += "# (these keys cannot be bound in sway)\n";
    }

    out += "# Paste the last transcript again\n";
    out += "bindsym --no-repeat Ctrl+Mod1+v exec " + dictation + "paste-again\n";
    return out;
}

}  // namespace parlovo
