// Figures for the overlay's main-thread work, painted into an image the size of the view
// as the window's backing store would be (antialiased, premultiplied ARGB).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "overlay/WaterfallGeometry.h"
#include "ui/overlay/OverlayViewControllerImpl.h"
#include "ui/overlay/RenderedOverlayPanel.h"
#include "ui/overlay/WaterfallViewImpl.h"

namespace {

using namespace parlovo;

WaveformRow levels(int t) {
    WaveformRow row(kWaterfallWavePoints);
    for (int i = 0; i < kWaterfallWavePoints; ++i)
        row[i] = static_cast<float>(0.5 + 0.5 * std::sin(0.4 * i + 0.9 * t)) * 0.6f;
    return row;
}

void paintFrames(benchmark::State& state, bool transcribing) {
    WaterfallViewImpl view;
    for (int t = 0; t < kWaterfallNumLines; ++t) view.pushWaveform(levels(t));
    view.setTranscribing(transcribing);
    QImage canvas(260, 90, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        view.drawFrame(painter, 260, 90);
        painter.end();
        benchmark::DoNotOptimize(canvas.constBits());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WaterfallFrame16Rows(benchmark::State& state) { paintFrames(state, false); }
void BM_TranscribingFrame(benchmark::State& state) { paintFrames(state, true); }

// Geometry alone: the share of a frame that is arithmetic rather than painting.
void BM_WaterfallGeometry16Rows(benchmark::State& state) {
    std::deque<WaveformRow> rows;
    for (int t = 0; t < kWaterfallNumLines; ++t) rows.push_front(levels(t));
    for (auto _ : state) benchmark::DoNotOptimize(waterfallLines(rows, 260));
}

// One transcript refresh: cutting the head of a long text and rendering the six labels
// (five blurred glow copies and the teal text).
void BM_TranscriptRefreshSixLabels(benchmark::State& state) {
    OverlayViewControllerImpl controller;
    QWidget* root = controller.view();
    QImage canvas(root->size(), QImage::Format_ARGB32_Premultiplied);
    std::string text;
    for (int i = 0; text.size() < 600; ++i) text += "and then the words keep coming " + std::to_string(i) + " ";
    int n = 0;
    for (auto _ : state) {
        controller.updateTranscript(text + std::to_string(n++));
        QCoreApplication::sendPostedEvents();
        canvas.fill(Qt::transparent);
        root->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}

// One frame of the overlay as a Wayland session shows it (RenderedOverlayPanel): the whole
// view rendered into pixels, compared with the last picture and copied for the surface; a
// new waveform row each frame, so every frame is presented. The argument is the screen's
// scale (2: a HiDPI screen, four times the pixels).
void BM_RenderedOverlayFrame(benchmark::State& state) {
    OverlayViewControllerImpl controller;
    long presented = 0;
    const int scale = static_cast<int>(state.range(0));
    RenderedOverlayPanel panel(
        {[&presented](const std::uint32_t*, int, int, int, int) { ++presented; }, [] {}, [scale] { return scale; }});
    panel.setContentView(controller.view());
    controller.updateTranscript("and then the words keep coming, one after another");
    QCoreApplication::sendPostedEvents();
    auto& waterfall = *controller.waterfallView();
    for (int t = 0; t < kWaterfallNumLines; ++t) waterfall.pushWaveform(levels(t));
    int t = kWaterfallNumLines;
    for (auto _ : state) {
        waterfall.pushWaveform(levels(t++));
        panel.renderFrame();
    }
    state.counters["presented"] = static_cast<double>(presented);
}

// The cut alone: fitting the tail of a long transcript into two lines.
void BM_HeadTruncationLongText(benchmark::State& state) {
    QString text;
    for (int i = 0; text.size() < 600; ++i) text += QString("and then the words keep coming %1 ").arg(i);
    const QFont font = OverlayLabel::labelFont();
    for (auto _ : state) benchmark::DoNotOptimize(OverlayLabel::headTruncated(text, font, 352, 2));
}

BENCHMARK(BM_WaterfallFrame16Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranscribingFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WaterfallGeometry16Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeadTruncationLongText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TranscriptRefreshSixLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderedOverlayFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
