#pragma once
// The two gestures' configurations and their stored form in the user defaults.
// Plain values; the load and save functions run on the caller's thread (the store is
// thread-safe) and never fail: unusable stored values are ignored field by field.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "hotkeys/KeyTables.h"
#include "platform/UserDefaults.h"

namespace parlovo {

enum class LongHotkeyMode { DoubleTap, Combo };

// "doubleTap" / "combo": the stored strings.
const char* longHotkeyModeString(LongHotkeyMode mode);
std::optional<LongHotkeyMode> longHotkeyModeFromString(const std::string& text);  // exact case

// The toggle gesture: a double tap of one modifier, or that modifier with one ordinary key.
struct LongHotkeyConfig {
    LongHotkeyMode mode = LongHotkeyMode::DoubleTap;
    std::set<std::uint16_t> keyCodes;  // both keys (left, right) of the modifier
    std::uint64_t modFlag = 0;         // flag that must be present in an event's flags
    std::uint16_t comboKeyCode = 0;    // combo: the ordinary key; 0 for a double tap
    std::string display;               // "Double-tap Ctrl", "Ctrl+Space"

    static LongHotkeyConfig defaults();  // double tap of either Control key
    bool operator==(const LongHotkeyConfig&) const = default;
};

// The hold-to-talk gesture: one physical modifier key, or two keys held together.
struct ShortHotkeyConfig {
    std::uint16_t keyCode = 0;  // modifier form: the key; two-key form: a copy of key1
    std::uint64_t modFlag = 0;  // modifier form: its flag; two-key form: 0
    std::uint16_t key1 = 0;     // two-key form only
    std::uint16_t key2 = 0;     // two-key form only
    bool isModifier = true;     // true: single-modifier form; false: two-key form
    std::string display;        // "Hold Right Alt", "Hold 6+7"

    // The right Option/Alt key; its display uses the platform's modifier name.
    static ShortHotkeyConfig defaults(KeyboardPlatform platform = currentKeyboardPlatform());
    bool operator==(const ShortHotkeyConfig&) const = default;
};

namespace HotkeyDefaultsKey {
inline constexpr const char* LongType = "hotkey.long.type";
inline constexpr const char* LongKeyCodes = "hotkey.long.keyCodes";
inline constexpr const char* LongModFlag = "hotkey.long.modFlag";
inline constexpr const char* LongComboKey = "hotkey.long.comboKey";
inline constexpr const char* LongDisplay = "hotkey.long.display";
inline constexpr const char* ShortKeyCode = "hotkey.short.keyCode";
inline constexpr const char* ShortModFlag = "hotkey.short.modFlag";
inline constexpr const char* ShortKey1 = "hotkey.short.key1";
inline constexpr const char* ShortKey2 = "hotkey.short.key2";
inline constexpr const char* ShortIsModifier = "hotkey.short.isModifier";
inline constexpr const char* ShortDisplay = "hotkey.short.display";
}  // namespace HotkeyDefaultsKey

// Whether a gesture would fire while the user types: a combination of a typing key (see
// isTypingKey) with Shift alone or with no modifier, or a two-key hold of Shift and a
// typing key. A double tap, the single-modifier hold and two typing keys held together
// (a lone key still types, only the pair is withheld) do not count.
bool isTypingCombination(const LongHotkeyConfig& config);
bool isTypingCombination(const ShortHotkeyConfig& config);

// Overlays the stored values on the two configurations, field by field. A missing key, a
// value of another type, a key code outside 0...65535 and a negative flag mask leave the
// field as it was. A missing "hotkey.short.isModifier" means the single-modifier form; a
// two-key form without keys is repaired to the default and the repair is written back.
// A typing combination (stored by an older version, or by hand) is replaced by the
// default gesture, with a log line, and the default is written back.
void loadHotkeyConfig(UserDefaults& store, LongHotkeyConfig& longConfig, ShortHotkeyConfig& shortConfig,
                      KeyboardPlatform platform = currentKeyboardPlatform());

// Each writes one configuration's keys, unvalidated; the caller then reloads the manager.
void saveLongConfig(UserDefaults& store, const LongHotkeyConfig& config);
void saveShortConfig(UserDefaults& store, const ShortHotkeyConfig& config);

}  // namespace parlovo
