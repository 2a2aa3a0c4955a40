#pragma once
// The device pixels per pixel of what a painter really paints on: a window's backing store,
// or the picture the overlay is rendered into on Wayland (QWidget::render redirects a
// widget's painter there, and the widget's own ratio is then not the one that counts).
#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

namespace parlovo {

inline qreal paintTargetPixelRatio(QPainter& painter, const QWidget& widget) {
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    return target ? target->devicePixelRatioF() : widget.devicePixelRatioF();
}

}  // namespace parlovo
