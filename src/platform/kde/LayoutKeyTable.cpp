#include "platform/kde/LayoutKeyTable.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/Utf8.h"
#include "platform/MacKeyCodes.h"

namespace parlovo {

namespace {

struct StateFree {
    void operator()(xkb_state* s) const { xkb_state_unref(s); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
using State = std::unique_ptr<xkb_state, StateFree>;

// The real modifiers a key sets while held, found by pressing it on a fresh state.
std::uint32_t modsOfKey(xkb_keymap* keymap, xkb_keycode_t key, std::uint32_t layout) {
    State state(xkb_state_new(keymap));
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout);
    xkb_state_update_key(state.get(), key, XKB_KEY_DOWN);
    return static_cast<std::uint32_t>(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED));
}

// The keys of a PC keyboard's main block (evdev codes up to 127) come first: a character or
// modifier that is also on an extra key (a Euro key, a level-three key no keyboard has) is
// typed the way a user would type it.
std::vector<xkb_keycode_t> keysInOrder(xkb_keymap* keymap) {
    const xkb_keycode_t min = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), kEvdevToXKeycodeOffset);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    std::vector<xkb_keycode_t> main, extra;
    for (xkb_keycode_t kc = min; kc <= max && kc != 0; ++kc)
        (kc - kEvdevToXKeycodeOffset <= 127 ? main : extra).push_back(kc);
    main.insert(main.end(), extra.begin(), extra.end());
    return main;
}

// The first key whose base level is `keysym`, and the modifiers it sets.
std::optional<std::pair<xkb_keycode_t, std::uint32_t>> modifierKey(xkb_keymap* keymap, xkb_keysym_t keysym,
                                                                   std::uint32_t layout, xkb_keycode_t preferred) {
    std::vector<xkb_keycode_t> keys = keysInOrder(keymap);
    keys.insert(keys.begin(), preferred);
    for (xkb_keycode_t kc : keys) {
        if (kc < xkb_keymap_min_keycode(keymap) || kc > xkb_keymap_max_keycode(keymap)) continue;
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
        if (n == 1 && syms[0] == keysym) {
            const std::uint32_t mods = modsOfKey(keymap, kc, layout);
            if (mods) return std::make_pair(kc, mods);
        }
    }
    return std::nullopt;
}

}  // namespace

LayoutKeyTable::LayoutKeyTable(xkb_keymap* keymap, std::uint32_t layout, std::uint32_t lockedMods) {
    if (!keymap) return;
    if (layout >= xkb_keymap_num_layouts(keymap)) layout = 0;
    // The left Shift and the right Alt (AltGr) keys where the layout has them there.
    const auto shift = modifierKey(keymap, XKB_KEY_Shift_L, layout, 42 + kEvdevToXKeycodeOffset);
    const auto level3 = modifierKey(keymap, XKB_KEY_ISO_Level3_Shift, layout, 100 + kEvdevToXKeycodeOffset);
    if (shift) shiftKey_ = shift->first - kEvdevToXKeycodeOffset;
    if (level3) levelThreeKey_ = level3->first - kEvdevToXKeycodeOffset;

    struct Level {
        bool shift, level3;
    };
    // Fewest modifiers first: a character on two levels is typed the simpler way.
    std::vector<Level> levels = {{false, false}};
    if (shift) levels.push_back({true, false});
    if (level3) levels.push_back({false, true});
    if (shift && level3) levels.push_back({true, true});

    State state(xkb_state_new(keymap));
    const std::vector<xkb_keycode_t> keys = keysInOrder(keymap);
    const auto firstExtra =
        std::find_if(keys.begin(), keys.end(), [](xkb_keycode_t kc) { return kc - kEvdevToXKeycodeOffset > 127; });
    const std::vector<xkb_keycode_t> blocks[] = {{keys.begin(), firstExtra}, {firstExtra, keys.end()}};
    for (const auto& block : blocks)
        for (const Level& level : levels) {
            const std::uint32_t depressed = (level.shift ? shift->second : 0) | (level.level3 ? level3->second : 0);
            xkb_state_update_mask(state.get(), depressed, 0, lockedMods, 0, 0, layout);
            for (xkb_keycode_t kc : block) {
                const xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), kc);
                if (sym == XKB_KEY_NoSymbol) continue;
                char32_t c = 0;
                if (sym == XKB_KEY_Return)
                    c = U'\n';
                else if (sym == XKB_KEY_Tab)
                    c = U'\t';
                else
                    c = xkb_keysym_to_utf32(sym);
                if (c == 0 || (c < 0x20 && c != U'\n' && c != U'\t') || c == 0x7f) continue;
                keys_.try_emplace(c, Key{kc - kEvdevToXKeycodeOffset, level.shift, level.level3});
            }
        }
}

LayoutKeyTable LayoutKeyTable::fromText(const std::string& keymapText, std::uint32_t layout, Locks locks) {
    std::unique_ptr<xkb_context, ContextFree> context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES));
    if (!context) return {};
    std::unique_ptr<xkb_keymap, KeymapFree> keymap(xkb_keymap_new_from_buffer(
        context.get(), keymapText.data(), keymapText.size(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return {};
    std::uint32_t lockedMods = 0;
    auto lockOf = [&](const char* name) {
        const xkb_mod_index_t i = xkb_keymap_mod_get_index(keymap.get(), name);
        return i == XKB_MOD_INVALID ? 0u : 1u << i;
    };
    if (locks.capsLock) lockedMods |= lockOf(XKB_MOD_NAME_CAPS);
    if (locks.numLock) lockedMods |= lockOf(XKB_MOD_NAME_NUM);
    return LayoutKeyTable(keymap.get(), layout, lockedMods);
}

std::optional<LayoutKeyTable::Key> LayoutKeyTable::keyFor(char32_t c) const {
    auto it = keys_.find(c);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

bool LayoutKeyTable::covers(const std::u16string& text) const {
    // A lone surrogate comes out as U+FFFD, which no layout has a key for.
    for (char32_t c : utf8::codePointsOf(text))
        if (!keyFor(c)) return false;
    return true;
}

}  // namespace parlovo
