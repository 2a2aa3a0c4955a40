#pragma once
// The floating overlay window: frameless, transparent, above other windows, on every
// workspace, never focused and transparent to the mouse. Placed centred 20 pixels above the
// bottom of the available area of the display under the pointer. GUI thread only.
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "overlay/OverlayPanel.h"
#include "overlay/OverlayPlacement.h"

namespace parlovo {

class OverlayPanelImpl : public QWidget, public OverlayPanel {
    Q_OBJECT
public:
    // What placement needs from the desktop; by default read from the toolkit's screens and
    // cursor. Tests give their own.
    struct Desktop {
        std::vector<DisplayInfo> displays;  // in the system's order
        std::optional<int> primaryIndex;
        DesktopPoint pointer;
    };
    using DesktopSource = std::function<Desktop()>;

    explicit OverlayPanelImpl(DesktopSource source = {});

    // Puts the content view (360 × 130) into the panel; the panel owns it from then on.
    void setContentView(QWidget* view);

    void showOnMouseScreen() override;
    void hide() override;
    void followMouse() override;

    int currentScreenIndex() const { return currentScreenIndex_; }

    static Desktop toolkitDesktop();

private:
    // The display under the pointer and its index (0 when not found).
    std::optional<std::pair<int, DisplayInfo>> screenForMouse() const;
    void placeOn(const DisplayInfo& display);

    DesktopSource source_;
    int currentScreenIndex_ = -1;
};

}  // namespace parlovo
