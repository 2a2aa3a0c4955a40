#pragma once
// The floating overlay window: frameless, transparent, above other windows, on every
// workspace, never focused and transparent to the mouse. Placed centred 20 pixels above the
// bottom of the available area of the display under the pointer. Where no compositing
// manager runs (transparent pixels would be black), it is an opaque dark panel with rounded
// corners instead, shaped so that the desktop shows around them; asked at every show.
// GUI thread only.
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
    // Whether a compositing manager runs; by default asked of the X server.
    using CompositingSource = std::function<bool()>;

    static constexpr int kOpaqueCornerRadius = 14;

    explicit OverlayPanelImpl(DesktopSource source = {}, CompositingSource compositing = {});

    // Puts the content view (360 × 130) into the panel; the panel owns it from then on.
    void setContentView(QWidget* view);

    void showOnMouseScreen() override;
    void hide() override;
    void followMouse() override;

    int currentScreenIndex() const { return currentScreenIndex_; }
    // Whether the last show drew the opaque panel (no compositing manager).
    bool isOpaquePanel() const { return opaque_; }

    static Desktop toolkitDesktop();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyLook(bool composited);
    // The display under the pointer and its index (0 when not found).
    std::optional<std::pair<int, DisplayInfo>> screenForMouse() const;
    void placeOn(const DisplayInfo& display);

    DesktopSource source_;
    CompositingSource compositing_;
    int currentScreenIndex_ = -1;
    bool opaque_ = false;
};

}  // namespace parlovo
