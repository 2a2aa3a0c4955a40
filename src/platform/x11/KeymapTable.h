#pragma once
// Which key, layout group and modifiers type each character, chosen from a plain copy of
// the X keyboard map. Pure; any thread.
//
// Preference: no keypad key (terminals in keypad application mode turn them into escape
// sequences: "+" arrives as ESC O k), then no layout switch, then fewer modifiers, then
// the lower key code. Levels that need Caps Lock or Num Lock, or a modifier no key can
// press, are never used. A character only the keypad has still gets its keypad key.
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace parlovo {

class KeymapTable {
public:
    struct TypeEntry {
        unsigned mods = 0;  // real modifier mask of an active map entry
        int level = 0;
    };
    struct Group {
        unsigned typeMods = 0;               // the modifiers the key type looks at
        std::vector<TypeEntry> entries;      // active entries; no entry matching: level 0
        std::vector<std::uint32_t> keysyms;  // one per level, 0 for none
    };
    struct Key {
        std::uint8_t keycode = 0;
        std::vector<Group> groups;
        int currentGroup = 0;  // the group index this key uses in the current layout group
    };
    struct Position {
        std::uint8_t keycode = 0;
        int group = -1;     // layout group to lock while typing; -1: the current one
        unsigned mods = 0;  // real modifiers to hold
        bool operator==(const Position&) const = default;
    };
    // Real modifier masks (X core order: Shift, Lock, Control, Mod1..Mod5).
    static constexpr unsigned kShift = 1u << 0, kLock = 1u << 1, kControl = 1u << 2, kMod1 = 1u << 3, kMod2 = 1u << 4,
                              kMod5 = 1u << 7;

    // `lockedMods`: locked modifiers in effect while typing (Caps Lock excluded);
    // `pressableMods`: the modifiers some key can press.
    static std::unordered_map<char32_t, Position> build(const std::vector<Key>& keys, unsigned lockedMods,
                                                        unsigned pressableMods);
    static bool isKeypadKeysym(std::uint32_t keysym);
};

}  // namespace parlovo
