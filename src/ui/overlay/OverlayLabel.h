#pragma once
// One text label of the overlay: at most two centred lines in `textRect`, the head of a
// longer text cut with an ellipsis so the latest words stay visible, optionally over a
// blurred shadow of the same colour that may spread outside `textRect` (the widget covers
// the whole overlay so the glow is not clipped). The rendering is cached and redone only
// when the text or the size changes. GUI thread only.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace parlovo {

class OverlayLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2;

    OverlayLabel(QRect textRect, QColor textColor, int shadowBlurRadius, QWidget* parent = nullptr);

    void setText(const QString& text);
    // As setText, with the cut text already worked out (the overlay's six labels share one).
    void setText(const QString& text, const QString& shown);
    const QString& text() const { return text_; }        // as given
    const QString& shownText() const { return shown_; }  // after cutting the head
    QColor textColor() const { return textColor_; }
    int shadowBlurRadius() const { return shadowBlurRadius_; }
    QRect textRect() const { return textRect_; }

    // The overlay's label font: the system font at 11 points, medium weight.
    static QFont labelFont();
    // `text` cut at its start ("…" + tail) so that it wraps into at most `maxLines` lines
    // of `width`; unchanged when it already fits. Cuts fall on grapheme boundaries.
    static QString headTruncated(const QString& text, const QFont& font, qreal width, int maxLines);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // At `dpr` device pixels per pixel: the painter's, so that drawing the cache is a plain
    // copy (a scaled one is slow and blurs the text).
    void render(qreal dpr);

    QRect textRect_;
    QColor textColor_;
    int shadowBlurRadius_;
    QString text_;
    QString shown_;
    QImage cache_;
    bool cacheValid_ = false;
};

}  // namespace parlovo
