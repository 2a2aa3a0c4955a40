#pragma once
// The overlay panel for desktops where a surface of our own shows the overlay (a
// layer-shell surface on Wayland, where toolkit windows cannot stay on top without taking
// the focus). The content view never becomes a window: while the panel is shown it is
// rendered into premultiplied ARGB32 pixels (kFrameInterval apart, as the waterfall
// animates) and each picture that differs from the last is handed to the sink. Placement
// is the surface's business, so followMouse() does nothing. GUI thread only; the sink is
// called on it and may block briefly.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "overlay/OverlayPanel.h"

class QWidget;

namespace parlovo {

class RenderedOverlayPanel : public QObject, public OverlayPanel {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{33};
    static constexpr int kMaxScale = 4;

    struct Sink {
        // Shows a picture: width × height pixels, `stride` pixels per row, drawn for `scale`
        // device pixels per overlay pixel.
        std::function<void(const std::uint32_t* argb, int width, int height, int stride, int scale)> present;
        // Takes the overlay off screen.
        std::function<void()> withdraw;
        // The scale of the screen the overlay is on (unset: 1), asked before each frame.
        std::function<int()> scale;
    };

    explicit RenderedOverlayPanel(Sink sink);
    ~RenderedOverlayPanel() override;

    // The content view (360 × 130); the panel owns it from then on (replacing any earlier one).
    void setContentView(QWidget* view);

    void showOnMouseScreen() override;
    void hide() override;
    void followMouse() override {}

    bool isShown() const { return timer_.isActive(); }
    // Renders the content and presents it when it changed (what each frame does).
    void renderFrame();

private:
    Sink sink_;
    std::unique_ptr<QWidget> container_;  // never shown; owns the content
    QPointer<QWidget> content_;
    QTimer timer_;
    QImage frame_;      // at the current scale
    QImage presented_;  // the last picture handed to the sink; null after hide()
};

}  // namespace parlovo
