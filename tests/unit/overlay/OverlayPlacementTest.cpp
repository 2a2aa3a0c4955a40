/*
 * Checks two pure functions: one picks the display for the overlay from the pointer position, the
 * other computes the overlay's top-left corner within that display's available area.
 */
#include "overlay/OverlayPlacement.h"

#include <gtest/gtest.h>

namespace parlovo {
namespace {

// Two displays side by side; the right one is shorter and has a panel at its top.
const std::vector<DisplayInfo> kDisplays = {
    {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
    {{1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}},
};

TEST(OverlayPlacement, PicksTheDisplayUnderThePointerElseThePrimaryElseTheFirst) {
    struct Case {
        const char* name;
        std::vector<DisplayInfo> displays;
        DesktopPoint pointer;
        std::optional<int> primary;
        std::optional<int> expected;
    };
    // Edges are half-open: x = 1920 belongs to the right display and 1919 to the left. The point
    // (2000, 1050) lies below the right display, which is 1024 high, so the primary decides.
    const Case cases[] = {
        {"left display", kDisplays, {100, 100}, 0, 0},
        {"right display", kDisplays, {2000, 500}, 0, 1},
        {"left edge of the right display", kDisplays, {1920, 0}, 0, 1},
        {"last column of the left display", kDisplays, {1919, 1079}, 1, 0},
        {"below the shorter display", kDisplays, {2000, 1050}, 1, 1},
        {"outside every display, primary 0", kDisplays, {-5, -5}, 0, 0},
        {"outside, no primary", kDisplays, {5000, 5}, std::nullopt, 0},
        {"no displays", {}, {0, 0}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(displayIndexForPointer(c.displays, c.pointer, c.primary), c.expected) << c.name;
}

TEST(OverlayPlacement, CentresTheOverlayTwentyAboveTheBottomOfTheAvailableArea) {
    struct Case {
        DesktopRect available;
        DesktopPoint expected;
    };
    // The overlay is 360 by 130. For the odd width, (1365 − 360) / 2 = 502.5 becomes 502, and 768
    // − 150 = 618.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, {780, 890}},       // 1040 − 20 − 130
        {{1920, 24, 1280, 1000}, {2380, 874}},  // 1920 + (1280 − 360) / 2; 24 + 1000 − 150
        {{0, 0, 1365, 768}, {502, 618}},        // odd width: the half pixel goes left
    };
    for (const auto& c : cases) EXPECT_EQ(overlayOrigin(c.available), c.expected);
}

}  // namespace
}  // namespace parlovo
