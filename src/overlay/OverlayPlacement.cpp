/*
 * Chooses the display for the overlay and computes its top-left corner there, centred near the
 * bottom edge.
 */
#include "overlay/OverlayPlacement.h"

#include <cmath>

namespace parlovo {

std::optional<int> displayIndexForPointer(const std::vector<DisplayInfo>& displays, DesktopPoint pointer,
                                          std::optional<int> primaryIndex) {
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (displays[i].frame.contains(pointer.x, pointer.y)) return static_cast<int>(i);
    // A stale primary index, such as 2 with two displays, is skipped in favour of the first
    // display.
    if (primaryIndex && *primaryIndex >= 0 && static_cast<std::size_t>(*primaryIndex) < displays.size())
        return primaryIndex;
    if (!displays.empty()) return 0;
    return std::nullopt;
}

DesktopPoint overlayOrigin(const DesktopRect& available) {
    // Bottom-left rule (x = vx + (vw − 360) / 2, y = vy + 20) turned into top-left terms.
    const double x = available.x + (available.width - kOverlayWidth) * 0.5;
    const int y = available.y + available.height - kOverlayBottomMargin - kOverlayHeight;
    // Floor rounds consistently left of the origin too: -862.5 becomes -863, where a bare cast
    // would give -862.
    return {static_cast<int>(std::floor(x)), y};
}

}  // namespace parlovo
