#pragma once
// The look of our own windows (sign-in, onboarding, preferences, dictionary, history) and of
// the tray and overlay: the brand colours, fonts, frames given from the bottom-left corner,
// labels, the rounded buttons and the dark palette. GUI thread only.
#include <QAbstractButton>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>

namespace parlovo::style {

inline QColor rgba(double r, double g, double b, double a = 1.0) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

inline const QColor kTeal = rgba(0.24, 1.0, 0.85);  // the brand colour
inline const QColor kBackground = rgba(0.04, 0.04, 0.06);
inline const QColor kOffWhite = rgba(0.88, 0.94, 0.92);
inline const QColor kMuted = rgba(0.4, 0.54, 0.51, 0.9);

inline QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

inline QString css(const QColor& c) {
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// Frames are given from the bottom-left corner of their parent, y upward.
inline QRect fromBottom(int x, int y, int w, int h, int parentHeight) { return QRect(x, parentHeight - y - h, w, h); }

// Sizes are in the same device-independent pixels as the frames.
inline QFont systemFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

inline QFont boldMonospacedFont(int pixels) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

inline QLabel* makeLabel(const QString& text, QRect frame, const QFont& font, const QColor& color, Qt::Alignment align,
                         QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(frame);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(css(color)));
    return label;
}

inline QLabel* makeLabel(const QString& text, QRect frame, const QFont& font, const QColor& color, QWidget* parent) {
    return makeLabel(text, frame, font, color, Qt::AlignLeft, parent);
}

inline void styleRoundedButton(QPushButton* button, const QFont& font) {
    button->setFont(font);
    button->setStyleSheet(
        QString("QPushButton { color: %1; background-color: rgba(255, 255, 255, 0.10);"
                " border: 1px solid rgba(255, 255, 255, 0.18); border-radius: 6px; padding: 0 6px; }"
                "QPushButton:hover { background-color: rgba(255, 255, 255, 0.16); }"
                "QPushButton:pressed { background-color: rgba(255, 255, 255, 0.24); }"
                "QPushButton:disabled { color: rgba(224, 240, 235, 0.4); background-color: rgba(255, 255, 255, 0.05); }"
                "QPushButton:default { border: 1px solid rgba(61, 255, 217, 0.6); }")
            .arg(css(kOffWhite)));
}

// Widens a button or checkbox (never narrows it) so that the longest of `titles` fits with
// the font it has, growing to the right up to `maxRight` in its parent and then to the left:
// the layouts' frames were drawn for one font, the desktop's may be wider.
inline void widenToFit(QAbstractButton* button, const QStringList& titles, int maxRight) {
    button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool isCheckbox = qobject_cast<QCheckBox*>(button) != nullptr;
    const QRect contents = button->style()->subElementRect(
        isCheckbox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    // The room the style keeps for itself: padding and border, or the check box and spacing.
    const int chrome = isCheckbox ? contents.left() + 2 : button->width() - contents.width();
    int widest = 0;
    for (const auto& title : titles) widest = std::max(widest, button->fontMetrics().horizontalAdvance(title));
    const int needed = chrome + widest;
    if (needed <= button->width()) return;
    QRect frame = button->geometry();
    frame.setWidth(needed);
    if (frame.right() >= maxRight) frame.moveRight(std::max(needed - 1, maxRight - 1));
    button->setGeometry(frame);
}

// A checkbox with a visible box on the dark background: a teal box when checked.
inline QCheckBox* makeCheckbox(const QString& title, QRect frame, bool on, QWidget* parent, int pixels = 13,
                               const QColor& color = kOffWhite) {
    auto* box = new QCheckBox(title, parent);
    box->setGeometry(frame);
    box->setFont(systemFont(pixels));
    box->setChecked(on);
    box->setStyleSheet(QString("QCheckBox { color: %1; background: transparent; spacing: 6px; }"
                               "QCheckBox::indicator { width: 14px; height: 14px; border-radius: 3px;"
                               " border: 1px solid rgba(255, 255, 255, 0.3); background: rgba(255, 255, 255, 0.08); }"
                               "QCheckBox::indicator:checked { background: %2; border: 1px solid %2; }")
                           .arg(css(color), css(kTeal)));
    return box;
}

// The dark palette of our own windows (never the application's).
inline void applyDarkPalette(QWidget* window) {
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::Base, rgba(0.08, 0.08, 0.11));
    palette.setColor(QPalette::AlternateBase, rgba(0.11, 0.11, 0.15));
    palette.setColor(QPalette::WindowText, kOffWhite);
    palette.setColor(QPalette::Text, kOffWhite);
    palette.setColor(QPalette::ButtonText, kOffWhite);
    palette.setColor(QPalette::Button, rgba(0.14, 0.14, 0.18));
    palette.setColor(QPalette::Highlight, withAlpha(kTeal, 0.35));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, rgba(0.88, 0.94, 0.92, 0.35));
    palette.setColor(QPalette::ToolTipBase, rgba(0.14, 0.14, 0.18));
    palette.setColor(QPalette::ToolTipText, kOffWhite);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

}  // namespace parlovo::style
