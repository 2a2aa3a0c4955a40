/*
 * Builds an XKB keymap in which every character to be typed sits on a key of its own. Text goes
 * through keysymsFor(), then assign() gives each new keysym a free keycode, text() writes the
 * keymap and keycodeFor() finds the key to press. assign() must come before the other two, as both
 * read the slots it fills. Position i in slotOrder_ always belongs to slotKeycodes()[i], and
 * slotByKeysym_ holds the same pairing for lookup.
 */
#include "platform/wayland/VirtualKeymap.h"
#include "base/Utf8.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <set>

namespace parlovo {

namespace {

struct FixedKey {
    std::uint32_t keycode;
    const char* name;     // XKB key name, as on a PC keyboard
    const char* symbols;  // the levels
};

// A row added here is written to the keymap and kept out of the slots, but keycodeFor() returns it
// only if fixedKeycodeFor() lists its keysym too.
constexpr FixedKey kFixedKeys[] = {
    {VirtualKeymap::kEscape, "ESC", "Escape"},      {VirtualKeymap::kTab, "TAB", "Tab"},
    {VirtualKeymap::kReturn, "RTRN", "Return"},     {VirtualKeymap::kLeftControl, "LCTL", "Control_L"},
    {VirtualKeymap::kLeftShift, "LFSH", "Shift_L"}, {VirtualKeymap::kV, "AB04", "v, V"},
    {VirtualKeymap::kLeftAlt, "LALT", "Alt_L"},     {VirtualKeymap::kSpace, "SPCE", "space"},
    {VirtualKeymap::kLeftSuper, "LWIN", "Super_L"},
};

// Key codes a slot must never use: the fixed keys, every modifier and lock key, the
// function keys, the power keys.
std::set<std::uint32_t> reservedKeycodes() {
    std::set<std::uint32_t> r{8, 62, 66, 77, 78, 92, 105, 108, 124, 134, 135, 150, 151, 95, 96};
    for (const auto& k : kFixedKeys) r.insert(k.keycode);
    for (std::uint32_t kc = 67; kc <= 76; ++kc) r.insert(kc);    // F1-F10
    for (std::uint32_t kc = 191; kc <= 207; ++kc) r.insert(kc);  // F13-F24, modifier aliases
    return r;
}

// Returns 0 for a keysym without a fixed key. Capital V is left out although the V key carries it:
// a bare keycode cannot say that Shift is needed, so V gets a slot.
std::uint32_t fixedKeycodeFor(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_Return:
            return VirtualKeymap::kReturn;
        case XKB_KEY_Tab:
            return VirtualKeymap::kTab;
        case XKB_KEY_space:
            return VirtualKeymap::kSpace;
        case XKB_KEY_v:
            return VirtualKeymap::kV;
        default:
            return 0;
    }
}

std::string keysymName(std::uint32_t keysym) {
    std::array<char, 64> buf{};
    // A keysym without a name becomes NoSymbol, which keeps the keymap well formed and leaves that
    // key without a character.
    if (xkb_keysym_get_name(keysym, buf.data(), buf.size()) <= 0) return "NoSymbol";
    return buf.data();
}

}  // namespace

std::uint32_t VirtualKeymap::keysymForCodePoint(char32_t cp) {
    // Printable Latin-1 keysyms equal their code points, so é (U+00E9) gives 0xE9. Others get the
    // Unicode flag: U+20AC gives 0x010020AC.
    if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
    return 0x01000000u | static_cast<std::uint32_t>(cp);
}

// Carriage returns are dropped with the other control characters, so "a\r\nb" gives a, Return, b
// and not two Returns.
std::vector<std::uint32_t> VirtualKeymap::keysymsFor(const std::u16string& chunk) {
    std::vector<std::uint32_t> out;
    out.reserve(chunk.size());
    for (char32_t cp : utf8::codePointsOf(chunk)) {
        if (cp == U'\n')
            out.push_back(XKB_KEY_Return);
        else if (cp == U'\t')
            out.push_back(XKB_KEY_Tab);
        else if (cp < 0x20 || cp == 0x7F)
            continue;
        else
            out.push_back(keysymForCodePoint(cp));
    }
    return out;
}

// Built once in ascending order. The order must stay fixed, because a slot is known by its index
// here.
const std::vector<std::uint32_t>& VirtualKeymap::slotKeycodes() {
    static const std::vector<std::uint32_t> slots = [] {
        const auto reserved = reservedKeycodes();
        std::vector<std::uint32_t> v;
        for (std::uint32_t kc = 9; kc <= 255; ++kc)
            if (!reserved.count(kc)) v.push_back(kc);
        return v;
    }();
    return slots;
}

// Added leaves earlier keycodes as they were; StartedOver may give them to other keysyms, so codes
// looked up before are stale. Either way the text() produced earlier is out of date.
VirtualKeymap::Change VirtualKeymap::assign(const std::vector<std::uint32_t>& keysyms) {
    std::vector<std::uint32_t> missing;
    for (std::uint32_t ks : keysyms) {
        if (fixedKeycodeFor(ks) || slotByKeysym_.count(ks)) continue;
        if (std::find(missing.begin(), missing.end(), ks) == missing.end()) missing.push_back(ks);
    }
    if (missing.empty()) return Change::None;
    const auto& slots = slotKeycodes();
    Change change = Change::Added;
    // With two slots free and three new keysyms, nothing is squeezed in: all slots are emptied
    // first.
    if (slotOrder_.size() + missing.size() > slots.size()) {
        // Start over with just this text's keysyms, so they all get a key.
        slotByKeysym_.clear();
        slotOrder_.clear();
        missing.clear();
        // Collects again from the full list, since keysyms that had a slot a moment ago have just
        // lost it.
        for (std::uint32_t ks : keysyms)
            if (!fixedKeycodeFor(ks) && std::find(missing.begin(), missing.end(), ks) == missing.end())
                missing.push_back(ks);
        change = Change::StartedOver;
    }
    for (std::uint32_t ks : missing) {
        // Reached only when one text has more distinct keysyms than there are slots; the rest get
        // no key and keycodeFor() returns nullopt for them.
        if (slotOrder_.size() == slots.size()) break;
        // The next free slot is the one at the current count: with three in use, slots[3].
        slotByKeysym_[ks] = slots[slotOrder_.size()];
        slotOrder_.push_back(ks);
    }
    return change;
}

std::optional<std::uint32_t> VirtualKeymap::keycodeFor(std::uint32_t keysym) const {
    if (std::uint32_t kc = fixedKeycodeFor(keysym)) return kc;
    auto it = slotByKeysym_.find(keysym);
    if (it == slotByKeysym_.end()) return std::nullopt;
    return it->second;
}

std::string VirtualKeymap::text() const {
    const auto& slots = slotKeycodes();
    std::string keycodes, symbols;
    for (const auto& k : kFixedKeys) {
        keycodes += "    <" + std::string(k.name) + "> = " + std::to_string(k.keycode) + ";\n";
        symbols += "    key <" + std::string(k.name) + "> { [ " + k.symbols + " ] };\n";
    }
    for (std::size_t i = 0; i < slotOrder_.size(); ++i) {
        // Each slot key has a single level, so its character needs no Shift.
        const std::string name = "K" + std::to_string(slots[i]);
        keycodes += "    <" + name + "> = " + std::to_string(slots[i]) + ";\n";
        symbols += "    key <" + name + "> { [ " + keysymName(slotOrder_[i]) + " ] };\n";
    }
    // The modifier_map lines refer to key names from kFixedKeys, so renaming one there means
    // changing it here.
    return "xkb_keymap {\n"
           "  xkb_keycodes \"parlovo\" {\n"
           "    minimum = 8;\n"
           "    maximum = 255;\n" +
           keycodes +
           "  };\n"
           "  xkb_types \"parlovo\" { include \"complete\" };\n"
           "  xkb_compatibility \"parlovo\" { include \"complete\" };\n"
           "  xkb_symbols \"parlovo\" {\n" +
           symbols +
           "    modifier_map Shift { <LFSH> };\n"
           "    modifier_map Control { <LCTL> };\n"
           "    modifier_map Mod1 { <LALT> };\n"
           "    modifier_map Mod4 { <LWIN> };\n"
           "  };\n"
           "};\n";
}

}  // namespace parlovo
