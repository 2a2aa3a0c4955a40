#include "platform/MacKeyCodes.h"

#include <array>
#include <utility>

namespace parlovo {

namespace {

// {evdev, macOS}. One entry per key in each direction.
constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 120> kMap{{
    // Letters.
    {30, 0},
    {48, 11},
    {46, 8},
    {32, 2},
    {18, 14},
    {33, 3},
    {34, 5},
    {35, 4},
    {23, 34},
    {36, 38},
    {37, 40},
    {38, 37},
    {50, 46},
    {49, 45},
    {24, 31},
    {25, 35},
    {16, 12},
    {19, 15},
    {31, 1},
    {20, 17},
    {22, 32},
    {47, 9},
    {17, 13},
    {45, 7},
    {21, 16},
    {44, 6},
    // Digits 1..0.
    {2, 18},
    {3, 19},
    {4, 20},
    {5, 21},
    {6, 23},
    {7, 22},
    {8, 26},
    {9, 28},
    {10, 25},
    {11, 29},
    // Punctuation: - = [ ] \ ; ' ` , . / and the ISO key beside the left Shift.
    {12, 27},
    {13, 24},
    {26, 33},
    {27, 30},
    {43, 42},
    {39, 41},
    {40, 39},
    {41, 50},
    {51, 43},
    {52, 47},
    {53, 44},
    {86, 10},
    // Editing and navigation.
    {1, 53},
    {14, 51},
    {15, 48},
    {28, 36},
    {57, 49},
    {58, 57},
    {110, 114},
    {111, 117},
    {102, 115},
    {107, 119},
    {104, 116},
    {109, 121},
    {105, 123},
    {106, 124},
    {108, 125},
    {103, 126},
    {127, 110},
    // Modifiers: Ctrl, Shift, Alt, Super (left, right) and Fn.
    {29, 59},
    {97, 62},
    {42, 56},
    {54, 60},
    {56, 58},
    {100, 61},
    {125, 55},
    {126, 54},
    {464, 63},
    // Function keys F1..F20.
    {59, 122},
    {60, 120},
    {61, 99},
    {62, 118},
    {63, 96},
    {64, 97},
    {65, 98},
    {66, 100},
    {67, 101},
    {68, 109},
    {87, 103},
    {88, 111},
    {183, 105},
    {184, 107},
    {185, 113},
    {186, 106},
    {187, 64},
    {188, 79},
    {189, 80},
    {190, 90},
    // Keypad: 0..9, . * + / - = Enter, and Num Lock at the position of Clear.
    {82, 82},
    {79, 83},
    {80, 84},
    {81, 85},
    {75, 86},
    {76, 87},
    {77, 88},
    {71, 89},
    {72, 91},
    {73, 92},
    {83, 65},
    {55, 67},
    {78, 69},
    {98, 75},
    {74, 78},
    {117, 81},
    {96, 76},
    {69, 71},
    // Volume.
    {113, 74},
    {114, 73},
    {115, 72},
    // Japanese keyboards: Yen, Ro, keypad comma, Muhenkan (Eisu), Henkan (Kana).
    {124, 93},
    {89, 94},
    {95, 95},
    {94, 102},
    {92, 104},
}};

}  // namespace

std::optional<std::uint16_t> macKeyCodeForEvdev(std::uint32_t evdevCode) {
    for (const auto& [evdev, mac] : kMap)
        if (evdev == evdevCode) return mac;
    return std::nullopt;
}

std::optional<std::uint32_t> evdevForMacKeyCode(std::uint16_t macKeyCode) {
    for (const auto& [evdev, mac] : kMap)
        if (mac == macKeyCode) return evdev;
    return std::nullopt;
}

}  // namespace parlovo
