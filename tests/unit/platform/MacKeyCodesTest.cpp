/*
 * Checks that the mappings between Linux evdev codes and macOS virtual key codes agree in both
 * directions, first on known pairs and then over whole code ranges.
 */
#include <gtest/gtest.h>

#include "platform/MacKeyCodes.h"

namespace parlovo {
namespace {

TEST(MacKeyCodes, MapsPhysicalKeysByPosition) {
    struct Case {
        std::uint32_t evdev;
        std::uint16_t mac;
        const char* key;
    };
    const Case cases[] = {
        {29, 59, "Ctrl_L"},   {97, 62, "Ctrl_R"},  {56, 58, "Alt_L"},   {100, 61, "Alt_R"}, {125, 55, "Super_L"},
        {126, 54, "Super_R"}, {42, 56, "Shift_L"}, {54, 60, "Shift_R"}, {47, 9, "V"},       {1, 53, "Escape"},
        {28, 36, "Return"},   {15, 48, "Tab"},     {57, 49, "Space"},   {59, 122, "F1"},    {7, 22, "6"},
        {8, 26, "7"},         {30, 0, "A"},        {41, 50, "grave"},   {88, 111, "F12"},   {190, 90, "F20"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(macKeyCodeForEvdev(c.evdev), c.mac) << c.key;
        EXPECT_EQ(evdevForMacKeyCode(c.mac), c.evdev) << c.key;
    }
}

TEST(MacKeyCodes, EveryNamedKeyHasAPhysicalKeyAndTheMapIsOneToOne) {
    for (std::uint16_t mac = 0; mac <= 50; ++mac) {
        auto evdev = evdevForMacKeyCode(mac);
        ASSERT_TRUE(evdev) << mac;
        EXPECT_EQ(macKeyCodeForEvdev(*evdev), mac);
    }
    for (std::uint32_t evdev = 0; evdev < 768; ++evdev) {
        // Code 0 is the A key, so this tests whether a mapping exists, not whether the code is
        // nonzero. If two evdev codes shared one macOS code, the way back could return only one of
        // them and the check would fail for the other.
        if (auto mac = macKeyCodeForEvdev(evdev)) {
            EXPECT_EQ(evdevForMacKeyCode(*mac), evdev) << evdev;
        }
    }
    EXPECT_FALSE(macKeyCodeForEvdev(0));   // KEY_RESERVED
    EXPECT_FALSE(evdevForMacKeyCode(52));  // no such macOS key
}

}  // namespace
}  // namespace parlovo
