/*
 * Lets a test paint with an ordinary QPainter and then read the drawing calls back instead of
 * comparing pixels. QPainter gets the engine from the device, reports pen changes to it and then
 * sends the shapes. The lists and counts grow over the device's whole life, as a new painter does
 * not clear them.
 */
#pragma once
// A paint device that records the polylines painted on it with their pens, in order.
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPolygonF>
#include <vector>

namespace parlovo::test {

struct RecordedStroke {
    QPolygonF points;
    QPen pen;
};

class RecordingPaintEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating any, so the points arrive in the
    // painter's logical coordinates with no transform applied.
    RecordingPaintEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // The pen is reported only when it changes, so the last one is kept for the strokes that
        // follow.
        if (state.state() & QPaintEngine::DirtyPen) pen_ = state.pen();
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        // The points belong to the caller and are copied. Closed polygons are only counted, which
        // lets a test assert that there were none.
        if (mode == PolylineMode)
            strokes.push_back({QPolygonF(QList<QPointF>(points, points + count)), pen_});
        else
            otherDrawings++;
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { otherDrawings++; }
    void drawPath(const QPainterPath&) override { otherDrawings++; }
    Type type() const override { return QPaintEngine::User; }

    std::vector<RecordedStroke> strokes;
    int otherDrawings = 0;

private:
    QPen pen_;
};

class RecordingPaintDevice : public QPaintDevice {
public:
    RecordingPaintDevice(int width, int height) : width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<RecordedStroke>& strokes() const { return engine_.strokes; }
    int otherDrawings() const { return engine_.otherDrawings; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return width_;
            case PdmHeight:
                return height_;
            case PdmWidthMM:
                // Millimetres at 96 dots per inch in whole numbers: 960 pixels give 254.
                return width_ * 254 / 960;
            case PdmHeightMM:
                return height_ * 254 / 960;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    int width_;
    int height_;
    // Mutable because paintEngine() is const but has to return an engine that can be written to.
    mutable RecordingPaintEngine engine_;
};

}  // namespace parlovo::test
