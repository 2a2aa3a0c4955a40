#pragma once
// Which key of the compositor's keymap types each character on the active layout, and with
// which of Shift and AltGr (level three). Typing through evdev key codes goes through the
// compositor's own keymap, so only the characters found here can be typed; any other text
// takes the clipboard. Plain logic over xkbcommon; not thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct xkb_keymap;

namespace parlovo {

// The lock keys in effect (KWin tells them through its keystate protocol).
struct LockKeys {
    bool capsLock = false;
    bool numLock = false;
};

class LayoutKeyTable {
public:
    struct Key {
        std::uint32_t evdev = 0;  // linux/input-event-codes.h
        bool shift = false;
        bool levelThree = false;  // AltGr

        bool operator==(const Key&) const = default;
    };

    LayoutKeyTable() = default;
    // `layout`: the active layout (group) index; `lockedMods`: the locked modifier mask of
    // the compositor's state (Caps Lock, Num Lock), which changes what a key types.
    LayoutKeyTable(xkb_keymap* keymap, std::uint32_t layout, std::uint32_t lockedMods = 0);
    using Locks = LockKeys;
    // From XKB keymap text (as wl_keyboard.keymap sends it); an empty table when it does
    // not compile.
    static LayoutKeyTable fromText(const std::string& keymapText, std::uint32_t layout, Locks locks = {});

    bool empty() const { return keys_.empty(); }
    // Line feed is Return and tab is Tab, wherever the layout has them.
    std::optional<Key> keyFor(char32_t c) const;
    // True when every character of `text` (UTF-16) has a key: a lone surrogate half or a
    // control character other than line feed and tab has none.
    bool covers(const std::u16string& text) const;
    // The keys that hold Shift and level three on this keymap (evdev), when it has them.
    std::optional<std::uint32_t> shiftKey() const { return shiftKey_; }
    std::optional<std::uint32_t> levelThreeKey() const { return levelThreeKey_; }

private:
    std::unordered_map<char32_t, Key> keys_;
    std::optional<std::uint32_t> shiftKey_;
    std::optional<std::uint32_t> levelThreeKey_;
};

}  // namespace parlovo
