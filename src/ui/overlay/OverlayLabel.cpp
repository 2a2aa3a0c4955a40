#include "ui/overlay/OverlayLabel.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/overlay/PaintTarget.h"

namespace parlovo {

namespace {

const QChar kEllipsis(0x2026);

QTextOption wrapOption() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// QTextLayout does not break at '\n'; a line separator it does.
QString forLayout(QString text) {
    text.replace(QChar('\n'), QChar::LineSeparator);
    text.remove(QChar('\r'));
    return text;
}

int wrappedLineCount(const QString& text, const QFont& font, qreal width) {
    QTextLayout layout(text, font);
    layout.setTextOption(wrapOption());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// Blurs the alpha of a premultiplied image in place: three box passes each way, close to a
// Gaussian of the given standard deviation (in device pixels). Only `area` can hold glyphs;
// the blur spreads them at most three box radii further, so the work stays within that.
void blurAlpha(QImage& image, double sigma, QRect area) {
    if (sigma <= 0.1) return;
    const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const QRect region = area.adjusted(-3 * radius, -3 * radius, 3 * radius, 3 * radius) & image.rect();
    if (region.isEmpty()) return;
    const int w = region.width();
    const int h = region.height();
    std::vector<int> alpha(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(region.top() + y)) + region.left();
        for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(row[x]);
    }
    std::vector<int> line(static_cast<std::size_t>(std::max(w, h)));
    auto boxPass = [&](int count, int stride, int start) {
        // Running sum over a window of 2r+1, edges treated as transparent.
        const int window = 2 * radius + 1;
        int sum = 0;
        for (int i = 0; i < count; ++i)
            line[i] = alpha[static_cast<std::size_t>(start) + static_cast<std::size_t>(i) * stride];
        for (int i = 0; i < std::min(radius, count); ++i) sum += line[i];
        for (int i = 0; i < count; ++i) {
            const int add = i + radius;
            const int drop = i - radius - 1;
            if (add < count) sum += line[add];
            if (drop >= 0) sum -= line[drop];
            alpha[static_cast<std::size_t>(start) + static_cast<std::size_t>(i) * stride] = sum / window;
        }
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxPass(w, 1, y * w);
        for (int x = 0; x < w; ++x) boxPass(h, w, x);
    }
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(region.top() + y)) + region.left();
        for (int x = 0; x < w; ++x) row[x] = qRgba(0, 0, 0, alpha[static_cast<std::size_t>(y) * w + x]);
    }
}

}  // namespace

OverlayLabel::OverlayLabel(QRect textRect, QColor textColor, int shadowBlurRadius, QWidget* parent)
    : QWidget(parent), textRect_(textRect), textColor_(textColor), shadowBlurRadius_(shadowBlurRadius) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    setFont(labelFont());
}

QFont OverlayLabel::labelFont() {
    QFont font;  // the application's system font
    // Sizes are in the same device-independent pixels as every frame of the overlay.
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QString OverlayLabel::headTruncated(const QString& text, const QFont& font, qreal width, int maxLines) {
    const QString laidOut = forLayout(text);
    if (wrappedLineCount(laidOut, font, width) <= maxLines) return text;
    // Grapheme starts, so a cut never splits a character or an emoji sequence.
    std::vector<int> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, laidOut);
    for (int pos = finder.toNextBoundary(); pos > 0 && pos < laidOut.size(); pos = finder.toNextBoundary())
        starts.push_back(pos);
    auto candidate = [&](int start) {
        QString tail = laidOut.mid(start);
        while (!tail.isEmpty() && (tail.front().isSpace() || tail.front() == QChar::LineSeparator)) tail.remove(0, 1);
        return QString(kEllipsis) + tail;
    };
    // Fewer characters never need more lines, so the shortest cut that fits is found by bisection.
    std::size_t lo = 0, hi = starts.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (wrappedLineCount(candidate(starts[mid]), font, width) <= maxLines)
            hi = mid;
        else
            lo = mid + 1;
    }
    QString result = lo < starts.size() ? candidate(starts[lo]) : QString(kEllipsis);
    result.replace(QChar::LineSeparator, QChar('\n'));
    return result;
}

void OverlayLabel::setText(const QString& text) {
    setText(text, headTruncated(text, font(), textRect_.width(), kMaxLines));
}

void OverlayLabel::setText(const QString& text, const QString& shown) {
    if (text == text_ && shown == shown_) return;
    text_ = text;
    shown_ = shown;
    cacheValid_ = false;
    update();
}

void OverlayLabel::resizeEvent(QResizeEvent*) { cacheValid_ = false; }

void OverlayLabel::render(qreal dpr) {
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    QImage glyphs(pixels, QImage::Format_ARGB32_Premultiplied);
    glyphs.setDevicePixelRatio(dpr);
    glyphs.fill(Qt::transparent);
    if (!shown_.isEmpty()) {
        QPainter p(&glyphs);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setPen(QColor(0, 0, 0));
        QTextLayout layout(forLayout(shown_), font());
        layout.setTextOption(wrapOption());
        layout.beginLayout();
        qreal y = textRect_.top();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textRect_.width());
            line.setPosition(QPointF(textRect_.left() + (textRect_.width() - line.naturalTextWidth()) / 2.0, y));
            y += line.height();
        }
        layout.endLayout();
        layout.draw(&p, QPointF(0, 0));
    }
    // `glyphs` holds the text as an opaque black mask; colour it and, for a glow label,
    // put the blurred copy underneath.
    cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(dpr);
    cache_.fill(Qt::transparent);
    QPainter out(&cache_);
    if (shadowBlurRadius_ > 0 && !shown_.isEmpty()) {
        QImage shadow = glyphs.copy();
        shadow.setDevicePixelRatio(dpr);
        // A shadow's blur radius is about twice the standard deviation of its Gaussian.
        const QRect glyphArea =
            QRectF(QPointF(textRect_.topLeft()) * dpr, QSizeF(textRect_.size()) * dpr).toAlignedRect();
        blurAlpha(shadow, shadowBlurRadius_ * dpr / 2.0, glyphArea.adjusted(-2, -2, 2, 2));
        QPainter tint(&shadow);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), size()), textColor_);
        tint.end();
        out.drawImage(QPointF(0, 0), shadow);
    }
    QImage text = glyphs;
    {
        QPainter tint(&text);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(QRect(QPoint(0, 0), size()), textColor_);
    }
    out.drawImage(QPointF(0, 0), text);
    out.end();
    cacheValid_ = true;
}

void OverlayLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal dpr = paintTargetPixelRatio(painter, *this);
    if (!cacheValid_ || cache_.devicePixelRatioF() != dpr) render(dpr);
    painter.drawImage(QPointF(0, 0), cache_);
}

}  // namespace parlovo
