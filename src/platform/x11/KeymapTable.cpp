/*
 * Inverts a keyboard map: for each character it finds the cheapest key, group and modifiers that
 * type it. build() tries the modifier sets each group's entries name, keeps those that really lead
 * to the level at hand, and scores them; the lowest score per character wins.
 */
#include "platform/x11/KeymapTable.h"

#include <xkbcommon/xkbcommon.h>

#include <bit>

namespace parlovo {

namespace {

// Caps Lock and Num Lock cannot be pressed without toggling them.
constexpr unsigned kForbiddenMods = KeymapTable::kLock | KeymapTable::kMod2;
// The weights are far enough apart that a lesser preference cannot outweigh a greater one: even
// eight modifiers cost 80, less than one group switch.
constexpr int kKeypadPenalty = 100000;
constexpr int kGroupSwitchPenalty = 1000;
constexpr int kModifierPenalty = 10;

int levelFor(const KeymapTable::Group& g, unsigned mods) {
    for (const auto& e : g.entries)
        if (e.mods == mods) return e.level;
    return 0;
}

// One keypad symbol on any level marks the whole key, so its other levels carry the penalty too.
bool isKeypadKey(const KeymapTable::Key& key) {
    for (const auto& g : key.groups)
        for (std::uint32_t ks : g.keysyms)
            if (KeymapTable::isKeypadKeysym(ks)) return true;
    return false;
}

}  // namespace

bool KeymapTable::isKeypadKeysym(std::uint32_t keysym) {
    // XK_KP_Space .. XK_KP_Equal, and the vendors' private keypad symbols.
    return (keysym >= 0xFF80 && keysym <= 0xFFBD) || (keysym >= 0x11000000 && keysym <= 0x1100FFFF);
}

std::unordered_map<char32_t, KeymapTable::Position> KeymapTable::build(const std::vector<Key>& keys,
                                                                       unsigned lockedMods, unsigned pressableMods) {
    std::unordered_map<char32_t, std::pair<int, Position>> best;
    for (const auto& key : keys) {
        const int keypad = isKeypadKey(key) ? kKeypadPenalty : 0;
        for (int g = 0; g < static_cast<int>(key.groups.size()); ++g) {
            const Group& group = key.groups[g];
            // No modifier is always a candidate, as level 0 often has no entry of its own.
            std::vector<unsigned> candidates{0};
            for (const auto& e : group.entries) candidates.push_back(e.mods);
            for (int lvl = 0; lvl < static_cast<int>(group.keysyms.size()); ++lvl) {
                const std::uint32_t ks = group.keysyms[lvl];
                const char32_t cp = ks ? xkb_keysym_to_utf32(ks) : 0;
                if (!cp) continue;
                for (unsigned m : candidates) {
                    if ((m & kForbiddenMods) || (m & ~pressableMods)) continue;
                    // Locked modifiers count only if the key type looks at them: with Shift (1)
                    // held, Mod2 (16) locked and typeMods 1, (1 | 16) & 1 gives 1, the Shift
                    // entry.
                    if (levelFor(group, (m | lockedMods) & group.typeMods) != lvl) continue;
                    const int score = keypad + (g != key.currentGroup ? kGroupSwitchPenalty : 0) +
                                      std::popcount(m) * kModifierPenalty;
                    auto it = best.find(cp);
                    // Strictly less, so the earlier key wins a tie; the lower key code is
                    // preferred only if `keys` comes in ascending order.
                    if (it == best.end() || score < it->second.first)
                        best[cp] = {score, Position{key.keycode, g == key.currentGroup ? -1 : g, m}};
                }
            }
        }
    }
    std::unordered_map<char32_t, Position> table;
    for (auto& [cp, entry] : best) table[cp] = entry.second;
    return table;
}

}  // namespace parlovo
