#pragma once
// The tray's phase icons, drawn by us: a microphone (idle), a microphone with a plus
// (recording) and an ellipsis in a circle (transcribing). Light glyphs with a dark outline,
// so they read on light and dark panels. Main thread (QPainter on a QPixmap).
#include <QColor>
#include <QIcon>
#include <optional>

namespace parlovo {

enum class TrayIconKind { Microphone, MicrophonePlus, Ellipsis };

QIcon makeTrayIcon(TrayIconKind kind, std::optional<QColor> tint = std::nullopt);
QPixmap drawTrayIcon(TrayIconKind kind, int size, std::optional<QColor> tint = std::nullopt);

}  // namespace parlovo
