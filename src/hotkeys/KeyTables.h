#pragma once
// The fixed tables relating modifier names, macOS virtual key codes, modifier flags and
// display names, and the two naming functions used for captured hotkeys. Plain data,
// built once on first use, immutable afterwards; safe to read from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace parlovo {

// Which platform's names the user sees: the key codes and flags are the same everywhere,
// only the modifier names and the paste chords differ.
enum class KeyboardPlatform { MacOS, Linux };

// The platform this build runs on (chosen by the build, not by #ifdef).
KeyboardPlatform currentKeyboardPlatform();

struct ModifierKeyPair {
    std::uint16_t left = 0;
    std::uint16_t right = 0;
};

// Keyed by the lower-case modifier name: "control", "command", "option", "shift".
const std::map<std::string, ModifierKeyPair>& modifierKeyCodes();
const std::map<std::string, std::uint64_t>& modifierFlagForName();
// "Ctrl", "Cmd", "Option", "Shift" on macOS; "Ctrl", "Super", "Alt", "Shift" on Linux.
const std::map<std::string, std::string>& displayNameForModifier(KeyboardPlatform platform = currentKeyboardPlatform());
// The inverse of modifierKeyCodes: each of the eight modifier keys to its modifier name.
const std::map<std::uint16_t, std::string>& modifierNameForKeyCode();

// A key code is a modifier key exactly when it is one of the eight keys above.
bool isModifierKey(std::uint16_t keyCode);
bool isRightHandModifierKey(std::uint16_t keyCode);
// A letter, digit or punctuation key (the main block and the keypad): with Shift alone or no
// modifier it types text, so it can never be part of a global shortcut.
bool isTypingKey(std::uint16_t keyCode);
// The flag of a modifier key's modifier; nullopt for other keys.
std::optional<std::uint64_t> modifierFlagForKeyCode(std::uint16_t keyCode);

// "A", "Space", "?"...; "Key" + the decimal code for codes outside the 51-entry table.
std::string keyNameForCode(std::uint16_t keyCode);
// "R.Alt"/"L.Ctrl" for modifier keys, "F1".."F20", "Space", "`", else keyNameForCode.
std::string displayNameForKeyCode(std::uint16_t keyCode, KeyboardPlatform platform = currentKeyboardPlatform());

// The paste chords as flag tests on a key-down of V (key code 9). "Paste again" asks for
// the last transcript; the user's paste lets a pending clipboard restore run at once.
// macOS: again = Control without Command, user = Command without Control.
// Linux: Ctrl+V is the everyday paste, so again = Ctrl+Alt, user = Ctrl without Alt.
struct PasteChords {
    std::uint64_t againRequired = 0;
    std::uint64_t againForbidden = 0;
    std::uint64_t userRequired = 0;
    std::uint64_t userForbidden = 0;
    std::string againName;  // "Ctrl+V" / "Ctrl+Alt+V", for log lines
    std::string userName;   // "Cmd+V" / "Ctrl+V"
};
const PasteChords& pasteChords(KeyboardPlatform platform = currentKeyboardPlatform());

inline constexpr std::uint16_t kKeyCodeV = 9;

}  // namespace parlovo
