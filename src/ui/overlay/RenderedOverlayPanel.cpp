#include "ui/overlay/RenderedOverlayPanel.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "overlay/OverlayPlacement.h"

namespace parlovo {

RenderedOverlayPanel::RenderedOverlayPanel(Sink sink)
    : sink_(std::move(sink)),
      container_(std::make_unique<QWidget>()),
      frame_(kOverlayWidth, kOverlayHeight, QImage::Format_ARGB32_Premultiplied) {
    container_->setFixedSize(kOverlayWidth, kOverlayHeight);
    timer_.setInterval(kFrameInterval);
    connect(&timer_, &QTimer::timeout, this, [this] { renderFrame(); });
}

RenderedOverlayPanel::~RenderedOverlayPanel() { timer_.stop(); }

void RenderedOverlayPanel::setContentView(QWidget* view) {
    if (!view) return;
    delete content_.data();
    content_ = view;
    view->setParent(container_.get());
    view->setGeometry(0, 0, kOverlayWidth, kOverlayHeight);
}

void RenderedOverlayPanel::showOnMouseScreen() {
    if (timer_.isActive()) return;
    presented_ = QImage();
    renderFrame();
    timer_.start();
}

void RenderedOverlayPanel::hide() {
    const bool wasShown = timer_.isActive() || !presented_.isNull();
    timer_.stop();
    presented_ = QImage();
    if (wasShown && sink_.withdraw) sink_.withdraw();
}

void RenderedOverlayPanel::renderFrame() {
    if (!content_) return;
    // On a scaled (HiDPI) screen the views are drawn with that many device pixels per
    // overlay pixel, so that the compositor need not stretch a blurry picture.
    const int scale = std::clamp(sink_.scale ? sink_.scale() : 1, 1, kMaxScale);
    if (frame_.width() != kOverlayWidth * scale) {
        frame_ = QImage(kOverlayWidth * scale, kOverlayHeight * scale, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(scale);
    }
    frame_.fill(Qt::transparent);
    // Children only: the root has no background of its own, so what the views leave
    // unpainted stays transparent. Onto the picture itself rather than through a painter:
    // a scaled painter would draw each view into an unscaled pixmap first and stretch it.
    content_->render(&frame_, QPoint(), QRegion(), QWidget::DrawChildren);
    if (frame_ == presented_) return;
    presented_ = frame_.copy();
    if (sink_.present)
        sink_.present(reinterpret_cast<const std::uint32_t*>(presented_.constBits()), presented_.width(),
                      presented_.height(), static_cast<int>(presented_.bytesPerLine() / 4), scale);
}

}  // namespace parlovo
