#include "ui/preferences/HotkeyCaptureKeyFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace parlovo {

HotkeyCaptureKeyFilter::HotkeyCaptureKeyFilter(HotkeyCapture& capture, std::function<QWidget*()> window,
                                               QObject* parent)
    : QObject(parent), capture_(capture), window_(std::move(window)) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

HotkeyCaptureKeyFilter::~HotkeyCaptureKeyFilter() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool HotkeyCaptureKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    if (!capture_.isCapturing()) return QObject::eventFilter(watched, event);
    // Another window of ours (the history, a dialog) keeps its keys while the capture waits.
    QWidget* window = window_ ? window_() : nullptr;
    if (!window || !window->isActiveWindow()) return QObject::eventFilter(watched, event);
    if (type == QEvent::ShortcutOverride) {
        // Accepted, so no shortcut runs; the key press that follows comes here too.
        event->accept();
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Under X11 (and Wayland) the native scan code is the X keycode: evdev code + 8.
    auto translated = translator_.translate(key->nativeScanCode(), type == QEvent::KeyPress, key->isAutoRepeat());
    if (translated) {
        if (translated->type == KeyEventType::FlagsChanged)
            capture_.handleFlagsChanged(translated->keyCode, translated->flags);
        else if (translated->type == KeyEventType::KeyDown)
            capture_.handleKeyDown(translated->keyCode);
    }
    return true;
}

}  // namespace parlovo
