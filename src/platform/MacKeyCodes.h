#pragma once
// The physical-key map between Linux evdev key codes (linux/input-event-codes.h; an X
// keycode of the evdev keymap is the evdev code + 8) and the macOS virtual key codes that
// the hotkey settings store. Keys are matched by position, not by the symbol they type.
// Pure data; thread-safe.
#include <cstdint>
#include <optional>

namespace parlovo {

// nullopt for keys with no macOS counterpart.
std::optional<std::uint16_t> macKeyCodeForEvdev(std::uint32_t evdevCode);
// nullopt for macOS codes with no key on a PC keyboard.
std::optional<std::uint32_t> evdevForMacKeyCode(std::uint16_t macKeyCode);

inline constexpr std::uint32_t kEvdevToXKeycodeOffset = 8;

}  // namespace parlovo
