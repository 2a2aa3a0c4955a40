#pragma once
// Where the overlay goes: the display under the pointer and the panel's origin on it.
// Desktop coordinates as the toolkit reports them: origin at the top left, y downward,
// in device-independent pixels. Pure functions; callable from any thread.
#include <optional>
#include <vector>

namespace parlovo {

struct DesktopRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    bool operator==(const DesktopRect&) const = default;
};

struct DesktopPoint {
    int x = 0;
    int y = 0;
    bool operator==(const DesktopPoint&) const = default;
};

struct DisplayInfo {
    DesktopRect frame;      // the whole display
    DesktopRect available;  // without panels and docks
};

inline constexpr int kOverlayWidth = 360;
inline constexpr int kOverlayHeight = 130;
inline constexpr int kOverlayBottomMargin = 20;

// Index of the first display whose frame holds the pointer; else the primary display;
// else the first. nullopt only when there is no display at all.
std::optional<int> displayIndexForPointer(const std::vector<DisplayInfo>& displays, DesktopPoint pointer,
                                          std::optional<int> primaryIndex);

// The panel's top-left corner: centred horizontally, its bottom 20 above the bottom of the
// available area.
DesktopPoint overlayOrigin(const DesktopRect& available);

}  // namespace parlovo
