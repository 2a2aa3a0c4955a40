/*
 * Draws the tray glyphs from vector paths whose coordinates are fractions of the icon's side, so
 * one description serves every size. drawTrayIcon picks the path for a kind and paints it, rim
 * first, on a transparent pixmap; makeTrayIcon repeats that for several sizes and collects them in
 * one QIcon.
 */
#include "ui/tray/TrayIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace parlovo {

namespace {

// The pen is centred on the path, so half its width falls inside and is covered by the fill.
// Doubling it leaves a visible rim of outline pixels.
void strokeAndFill(QPainter& p, const QPainterPath& path, const QColor& fill, qreal outline) {
    // Outline first, then the glyph over it: a dark rim around a light body.
    p.setPen(QPen(QColor(20, 20, 24, 220), outline * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
}

// The parts overlap; simplified() merges them into one shape, without which the rim would also be
// drawn along the inner edges.
QPainterPath microphonePath(qreal s) {
    QPainterPath path;
    // Capsule.
    QRectF capsule(s * 0.36, s * 0.08, s * 0.28, s * 0.50);
    path.addRoundedRect(capsule, s * 0.14, s * 0.14);
    // Cradle: a U under the capsule, as a stroked outline turned into an area.
    QPainterPath cradle;
    // Qt counts angles counter-clockwise from three o'clock, so 180 plus a sweep of 180 runs from
    // the left through the bottom to the right.
    cradle.arcMoveTo(QRectF(s * 0.24, s * 0.18, s * 0.52, s * 0.52), 180);
    cradle.arcTo(QRectF(s * 0.24, s * 0.18, s * 0.52, s * 0.52), 180, 180);
    QPainterPathStroker stroker;
    stroker.setWidth(s * 0.075);
    stroker.setCapStyle(Qt::RoundCap);
    path.addPath(stroker.createStroke(cradle));
    // Stem and base.
    path.addRect(QRectF(s * 0.4625, s * 0.70, s * 0.075, s * 0.14));
    path.addRoundedRect(QRectF(s * 0.32, s * 0.82, s * 0.36, s * 0.075), s * 0.03, s * 0.03);
    return path.simplified();
}

QPainterPath plusPath(qreal s) {
    QPainterPath path;
    // (cx, cy) is the centre, arm half the length of a bar and w its thickness; the plus spans
    // 0.63 to 0.97 of the width.
    qreal cx = s * 0.80, cy = s * 0.78, arm = s * 0.17, w = s * 0.09;
    path.addRect(QRectF(cx - arm, cy - w / 2, arm * 2, w));
    path.addRect(QRectF(cx - w / 2, cy - arm, w, arm * 2));
    return path.simplified();
}

QPainterPath ellipsisPath(qreal s) {
    QPainterPath ring;
    ring.addEllipse(QRectF(s * 0.10, s * 0.10, s * 0.80, s * 0.80));
    QPainterPathStroker stroker;
    stroker.setWidth(s * 0.08);
    QPainterPath path = stroker.createStroke(ring);
    // The dots sit at 0.31, 0.50 and 0.69 of the width, on the ring's horizontal middle.
    for (int i = -1; i <= 1; ++i) path.addEllipse(QPointF(s * 0.5 + i * s * 0.19, s * 0.5), s * 0.065, s * 0.065);
    return path.simplified();
}

}  // namespace

QPixmap drawTrayIcon(TrayIconKind kind, int size, std::optional<QColor> tint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Grows with the icon but never drops below one pixel: 16 would give 0.73 and gets 1, while 44
    // gets 2.
    const qreal outline = std::max<qreal>(1.0, s / 22.0);
    QColor fill = tint.value_or(QColor(245, 245, 247));
    switch (kind) {
        case TrayIconKind::Microphone:
            strokeAndFill(p, microphonePath(s), fill, outline);
            break;
        case TrayIconKind::MicrophonePlus: {
            // Scaling shrinks the microphone towards the top left. Its base then ends at 0.612 of
            // the width, just short of the plus at 0.63.
            QPainterPath mic = microphonePath(s * 0.9);
            strokeAndFill(p, mic, fill, outline);
            // The recording mark stands out in red-orange whatever the panel colour.
            strokeAndFill(p, plusPath(s), tint.value_or(QColor(255, 92, 72)), outline);
            break;
        }
        case TrayIconKind::Ellipsis:
            strokeAndFill(p, ellipsisPath(s), fill, outline);
            break;
    }
    return pixmap;
}

QIcon makeTrayIcon(TrayIconKind kind, std::optional<QColor> tint) {
    QIcon icon;
    // Each size is drawn on its own, so small icons keep the minimum rim instead of a scaled-down
    // one.
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawTrayIcon(kind, size, tint));
    return icon;
}

}  // namespace parlovo
