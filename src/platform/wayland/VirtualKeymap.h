#pragma once
// The keymap of our virtual keyboard, as XKB text. A few fixed keys sit where a PC keyboard
// has them (Escape, Tab, Return, space, V and the left Ctrl, Shift, Alt and Super) for the
// chords; every other character we type gets a "slot" key of its own whose only level is
// that character's keysym, so typing never needs a modifier and works whatever layout the
// user has. Slots are handed out cumulatively: a character keeps its key until the slots
// run out, and only then does the map start over. Plain logic, no I/O; not thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace parlovo {

class VirtualKeymap {
public:
    // XKB key codes (evdev code + 8) of the fixed keys.
    static constexpr std::uint32_t kEscape = 9;
    static constexpr std::uint32_t kTab = 23;
    static constexpr std::uint32_t kReturn = 36;
    static constexpr std::uint32_t kLeftControl = 37;
    static constexpr std::uint32_t kLeftShift = 50;
    static constexpr std::uint32_t kV = 55;
    static constexpr std::uint32_t kLeftAlt = 64;
    static constexpr std::uint32_t kSpace = 65;
    static constexpr std::uint32_t kLeftSuper = 133;

    // Modifier masks of this keymap (real modifiers Shift, Control, Mod1, Mod4).
    static constexpr std::uint32_t kShiftMask = 1u << 0;
    static constexpr std::uint32_t kControlMask = 1u << 2;
    static constexpr std::uint32_t kAltMask = 1u << 3;
    static constexpr std::uint32_t kSuperMask = 1u << 6;

    // The keysyms that type `chunk` (UTF-16; a lone surrogate half becomes U+FFFD): line
    // feed is Return, tab is Tab, carriage return and other control characters are left
    // out (they would edit or submit rather than insert).
    static std::vector<std::uint32_t> keysymsFor(const std::u16string& chunk);
    // The keysym of one code point: Latin-1 directly, any other as a Unicode keysym.
    static std::uint32_t keysymForCodePoint(char32_t cp);

    // The key codes slots may use: none of a modifier, lock, function or fixed key, so
    // that a compositor binding on a key code (bindcode) or a monitor watching physical
    // keys never mistakes a typed character for one of those keys.
    static const std::vector<std::uint32_t>& slotKeycodes();

    enum class Change {
        None,        // every keysym already had a key
        Added,       // new slots taken; existing keys kept their keysyms
        StartedOver  // the slots ran out: the map now holds only these keysyms
    };
    // Gives every keysym a key. More distinct keysyms than slots is an error of the caller
    // (a chunk is short); the ones that do not fit are left without a key.
    Change assign(const std::vector<std::uint32_t>& keysyms);

    // The key code typing `keysym` without modifiers, if the map has one.
    std::optional<std::uint32_t> keycodeFor(std::uint32_t keysym) const;

    // The whole keymap in the XKB text format (xkb_keymap { ... };).
    std::string text() const;

private:
    std::unordered_map<std::uint32_t, std::uint32_t> slotByKeysym_;  // keysym -> key code
    std::vector<std::uint32_t> slotOrder_;                           // keysyms by slot
};

}  // namespace parlovo
