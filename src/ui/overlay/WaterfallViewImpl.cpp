#include "ui/overlay/WaterfallViewImpl.h"

#include <QPainter>
#include <QPointF>
#include <QThread>
#include <QVarLengthArray>

#include <cmath>

#include "overlay/WaterfallGeometry.h"
#include "ui/overlay/PaintTarget.h"

namespace parlovo {

namespace {

constexpr int kFrameIntervalMs = 1000 / 30;

// One-device-pixel lines take the toolkit's fast path; a wider pen is filled as a general
// shape, tens of times slower. On a screen of scale N (N device pixels per pixel) the
// one-pixel line is drawn as N one-device-pixel lines stacked a device pixel apart.
void strokeLine(QPainter& painter, const WaterfallLine& line, double height, qreal pixelRatio) {
    const auto n = static_cast<int>(line.points.size());
    if (n < 2) return;
    const int passes = pixelRatio > 1.5 ? static_cast<int>(std::lround(pixelRatio)) : 1;
    // Flip once into the toolkit's top-left space.
    QVarLengthArray<QPointF, 32> base(n);
    for (int i = 0; i < n; ++i) base[i] = QPointF(line.points[i].x, height - line.points[i].y);
    QVarLengthArray<QPointF, 32> shifted(n);
    QPen pen(Qt::black);
    pen.setWidthF(passes > 1 ? 0.0 : 1.0);  // 0: one device pixel
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    auto draw = [&](QPointF offset) {
        for (int pass = 0; pass < passes; ++pass) {
            const QPointF stack(0, (pass - (passes - 1) / 2.0) / pixelRatio);
            for (int i = 0; i < n; ++i) shifted[i] = base[i] + offset + stack;
            painter.drawPolyline(shifted.constData(), n);
        }
    };
    for (const auto& shadow : kWaterfallShadows) {
        // dy is upward in the view's own terms, so it goes down in the toolkit's.
        pen.setColor(QColor::fromRgbF(0, 0, 0, static_cast<float>(shadow.alpha)));
        painter.setPen(pen);
        draw(QPointF(shadow.dx, -shadow.dy));
    }
    const double k = line.brightness;
    pen.setColor(QColor::fromRgbF(static_cast<float>(k * kWaterfallTealR), static_cast<float>(k * kWaterfallTealG),
                                  static_cast<float>(k * kWaterfallTealB), 1.0f));
    painter.setPen(pen);
    draw(QPointF());
}

}  // namespace

WaterfallViewImpl::WaterfallViewImpl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

WaterfallViewImpl::~WaterfallViewImpl() = default;

void WaterfallViewImpl::reset() {
    waveforms_.clear();
    isTranscribing_ = false;
    frameCount_ = 0;
}

void WaterfallViewImpl::startAnimation() {
    if (animationTimer_) return;
    // A child timer dies with the view, so a tick never reaches a destroyed view.
    animationTimer_ = new QTimer(this);
    animationTimer_->setInterval(kFrameIntervalMs);
    animationTimer_->setTimerType(Qt::PreciseTimer);
    connect(animationTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    animationTimer_->start();
}

void WaterfallViewImpl::stopAnimation() {
    if (QThread::currentThread() == thread()) {
        stopAnimationNow();
        return;
    }
    // Queued to the view's own thread; dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        this, [this] { stopAnimationNow(); }, Qt::QueuedConnection);
}

void WaterfallViewImpl::stopAnimationNow() {
    if (!animationTimer_) return;
    animationTimer_->stop();
    animationTimer_->deleteLater();
    animationTimer_ = nullptr;
}

void WaterfallViewImpl::setTranscribing(bool transcribing) { isTranscribing_ = transcribing; }

void WaterfallViewImpl::pushWaveform(const WaveformRow& points) {
    waveforms_.push_front(points);
    if (waveforms_.size() > static_cast<std::size_t>(kWaterfallNumLines)) waveforms_.pop_back();
}

void WaterfallViewImpl::drawFrame(QPainter& painter, double width, double height) {
    ++frameCount_;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto lines = isTranscribing_ ? transcribingLines(frameCount_, width) : waterfallLines(waveforms_, width);
    const qreal pixelRatio = paintTargetPixelRatio(painter, *this);
    for (const auto& line : lines) strokeLine(painter, line, height, pixelRatio);
}

void WaterfallViewImpl::paintEvent(QPaintEvent*) {
    // The window is translucent and the toolkit clears the region before painting, so no
    // transparent fill here: a source-mode fill would also wipe the glow of the text labels
    // painted beneath in the same backing store.
    QPainter painter(this);
    drawFrame(painter, width(), height());
}

}  // namespace parlovo
