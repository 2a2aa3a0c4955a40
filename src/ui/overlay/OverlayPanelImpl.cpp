/*
 * Keeps a fixed-size, input-transparent window on the display chosen for the pointer. Each show or
 * follow call takes a fresh desktop snapshot from source_, has it resolved to a display index, and
 * moves the window to the origin computed from that display's available area. currentScreenIndex_
 * carries the last choice between calls, so following the pointer moves the window only when the
 * index changes.
 */
#include "ui/overlay/OverlayPanelImpl.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace parlovo {

namespace {

DesktopRect fromQt(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

}  // namespace

// An empty source falls back to toolkitDesktop(), so source_ can be called without a check.
OverlayPanelImpl::OverlayPanelImpl(DesktopSource source)
    : QWidget(nullptr,
              // Unmanaged by the window manager: on every workspace, no taskbar entry, never
              // focused; and the pointer goes through it to the window beneath.
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      source_(source ? std::move(source) : DesktopSource(&OverlayPanelImpl::toolkitDesktop)) {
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
    // Reparenting hides a widget, so the show() below is needed for the content to appear with the
    // panel.
    view->setParent(this);
    view->setGeometry(0, 0, kOverlayWidth, kOverlayHeight);
    view->show();
}

OverlayPanelImpl::Desktop OverlayPanelImpl::toolkitDesktop() {
    Desktop desktop;
    const auto screens = QGuiApplication::screens();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        desktop.displays.push_back({fromQt(screens[i]->geometry()), fromQt(screens[i]->availableGeometry())});
        // Stays unset when no screen matches the primary one.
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

void OverlayPanelImpl::showOnMouseScreen() {
    const auto screen = screenForMouse();
    // With no display found the index becomes 0 and the panel is still shown, at its present
    // position.
    currentScreenIndex_ = screen ? screen->first : 0;
    if (screen) placeOn(screen->second);
    show();
    raise();
}

void OverlayPanelImpl::hide() {
    QWidget::hide();
    // Matches no display index, so a display chosen before hiding is not taken as current
    // afterwards.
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
