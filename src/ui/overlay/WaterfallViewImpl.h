#pragma once
// The overlay's waveform picture on a QWidget (260 × 90 in the overlay): the newest rows as
// a receding stack of teal lines, or eight moving sine lines while transcribing. Redrawn
// 30 times a second between startAnimation() and stopAnimation(); no timer otherwise.
// GUI thread only, except stopAnimation(), which any thread may call.
#include <QTimer>
#include <QWidget>
#include <deque>

#include "overlay/WaterfallView.h"

class QPainter;

namespace parlovo {

class WaterfallViewImpl : public QWidget, public WaterfallView {
    Q_OBJECT
public:
    explicit WaterfallViewImpl(QWidget* parent = nullptr);
    ~WaterfallViewImpl() override;

    void reset() override;
    void startAnimation() override;
    void stopAnimation() override;
    void setTranscribing(bool transcribing) override;
    void pushWaveform(const WaveformRow& points) override;

    // One frame onto `painter` (bottom-left origin of a canvas `width` × `height`); counts
    // the frame. paintEvent draws through it; tests and benchmarks may call it directly.
    void drawFrame(QPainter& painter, double width, double height);

    const std::deque<WaveformRow>& waveforms() const { return waveforms_; }
    bool isTranscribing() const { return isTranscribing_; }
    long frameCount() const { return frameCount_; }
    bool isAnimating() const { return animationTimer_ != nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void stopAnimationNow();

    std::deque<WaveformRow> waveforms_;  // newest first
    bool isTranscribing_ = false;
    long frameCount_ = 0;
    QTimer* animationTimer_ = nullptr;  // child of this view
};

}  // namespace parlovo
