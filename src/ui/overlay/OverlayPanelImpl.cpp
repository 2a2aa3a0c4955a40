/*
 * Shows, moves and paints the overlay's window. A show first asks whether a compositing manager
 * runs and settles the look from the answer, then finds the display under the pointer, places the
 * window there and only then makes it visible. followMouse() repeats the display lookup but moves
 * the window only when the index differs from the remembered one, which hide() sets back to -1.
 * Both the desktop and the compositing state come through function objects, with the toolkit's own
 * answers as the fallback.
 */
#include "ui/overlay/OverlayPanelImpl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include "ui/Style.h"
#include "ui/overlay/CompositingProbe.h"

namespace parlovo {

namespace {

DesktopRect fromQt(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

OverlayPanelImpl::OverlayPanelImpl(DesktopSource source, CompositingSource compositing)
    : QWidget(nullptr,
              // Unmanaged by the window manager: on every workspace, no taskbar entry, never
              // focused; and the pointer goes through it to the window beneath.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      source_(source ? std::move(source) : DesktopSource(&OverlayPanelImpl::toolkitDesktop)),
      compositing_(compositing ? std::move(compositing) : CompositingSource(&compositingManagerRunning)) {
    setObjectName("overlayPanel");
    setWindowTitle("Parlovo");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kOverlayWidth, kOverlayHeight);
}

void OverlayPanelImpl::setContentView(QWidget* view) {
    if (!view) return;
    view->setParent(this);
    view->setGeometry(0, 0, kOverlayWidth, kOverlayHeight);
    // setParent() hides a widget, so show() has to come after it; the view then appears and
    // disappears with the panel.
    view->show();
}

OverlayPanelImpl::Desktop OverlayPanelImpl::toolkitDesktop() {
    Desktop desktop;
    const auto screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        desktop.displays.push_back({fromQt(screens[i]->geometry()), fromQt(screens[i]->availableGeometry())});
        // Stays unset when no screen matches the primary one, for example when the list is empty.
        if (screens[i] == primary) desktop.primaryIndex = i;
    }
    const QPoint pos = QCursor::pos();
    desktop.pointer = {pos.x(), pos.y()};
    return desktop;
}

std::optional<std::pair<int, DisplayInfo>> OverlayPanelImpl::screenForMouse() const {
    const Desktop desktop = source_();
    const auto index = displayIndexForPointer(desktop.displays, desktop.pointer, desktop.primaryIndex);
    if (!index) return std::nullopt;
    return std::make_pair(*index, desktop.displays[static_cast<std::size_t>(*index)]);
}

void OverlayPanelImpl::placeOn(const DisplayInfo& display) {
    const DesktopPoint origin = overlayOrigin(display.available);
    move(origin.x, origin.y);
}

void OverlayPanelImpl::applyLook(bool composited) {
    // Nothing to do when the look is already right: on a first show with a compositing manager,
    // opaque_ is false and !composited is false, so no mask is touched.
    if (opaque_ == !composited) return;
    opaque_ = !composited;
    if (opaque_) {
        // The window's shape (the X Shape extension, through Qt): outside the rounded
        // rectangle the window does not exist, so the desktop shows there.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kOpaqueCornerRadius, kOpaqueCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    update();
}

void OverlayPanelImpl::paintEvent(QPaintEvent*) {
    if (!opaque_) return;  // composited: only the views draw, over what lies beneath
    QPainter painter(this);
    // Every pixel inside the shape, opaque: there is nothing to blend with.
    painter.fillRect(rect(), style::kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::withAlpha(style::kTeal, 0.35), 1));
    painter.setBrush(Qt::NoBrush);
    // Moving in by half a pixel puts the centre of the 1-pixel pen in the middle of the edge
    // pixels, so the line does not spread over two rows. The radius shrinks by the same 0.5, from
    // 14 to 13.5, to keep the curve parallel to the mask.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kOpaqueCornerRadius - 0.5,
                            kOpaqueCornerRadius - 0.5);
}

void OverlayPanelImpl::showOnMouseScreen() {
    applyLook(compositing_());
    const auto screen = screenForMouse();
    // Without a display the index falls back to 0 and the window is shown where it last stood.
    currentScreenIndex_ = screen ? screen->first : 0;
    if (screen) placeOn(screen->second);
    show();
    raise();
}

void OverlayPanelImpl::hide() {
    // Qualified, since a plain hide() would call this method again without end.
    QWidget::hide();
    currentScreenIndex_ = -1;
}

void OverlayPanelImpl::followMouse() {
    const auto screen = screenForMouse();
    const int index = screen ? screen->first : 0;
    if (index == currentScreenIndex_) return;
    currentScreenIndex_ = index;
    if (screen) placeOn(screen->second);
}

}  // namespace parlovo
