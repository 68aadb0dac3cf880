#pragma once
// A paint device that records what a painter draws on it instead of drawing
// it: each line, point, rectangle, polygon, path, text run and pixmap with the
// pen (and brush and font) it was drawn with, in painter units (before the
// painter's transform) and in the order drawn. A call that hands the painter
// several shapes at once is recorded as one entry per shape, so a test sees
// the same record whether shapes were batched or not.
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QTextItem>
#include <climits>
#include <string>
#include <vector>

#include "utils/text_form.h"

namespace canvas_test {

struct PaintOp {
    std::string kind;  // line, point, rect, polygon, path, text, pixmap
    QPen pen;
    QBrush brush;
    QFont font;
    std::vector<QPointF> points;  // the shape's points: a line's two ends, a rect's two corners, …
    QString text;
};

class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<PaintOp> ops;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& s) override {
        if (s.state() & DirtyPen) pen_ = s.pen();
        if (s.state() & DirtyBrush) brush_ = s.brush();
        if (s.state() & DirtyFont) font_ = s.font();
    }

    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) add("line", {lines[i].p1(), lines[i].p2()});
    }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i) add("point", {points[i]});
    }
    void drawRects(const QRectF* rects, int count) override {
        // The corners as given: x, y and x + w, y + h, not normalised.
        for (int i = 0; i < count; ++i)
            add("rect", {rects[i].topLeft(), QPointF(rects[i].x() + rects[i].width(), rects[i].y() + rects[i].height())});
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override {
        add("polygon", std::vector<QPointF>(points, points + count));
    }
    void drawPath(const QPainterPath& path) override {
        std::vector<QPointF> points;
        for (int i = 0; i < path.elementCount(); ++i) points.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
        add("path", points);
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        add("text", {p});
        ops.back().text = item.text();
        ops.back().font = item.font();
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override {
        add("pixmap", {r.topLeft(), r.bottomRight()});
    }

private:
    void add(const char* kind, std::vector<QPointF> points) {
        ops.push_back(PaintOp{kind, pen_, brush_, font_, std::move(points), {}});
    }

    QPen pen_;
    QBrush brush_;
    QFont font_;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(QSize size = QSize(200, 100)) : size_(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine; }

    mutable RecordingEngine engine;

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return size_.width();
            case PdmHeight: return size_.height();
            case PdmWidthMM: return size_.width() * 254 / 960;
            case PdmHeightMM: return size_.height() * 254 / 960;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmNumColors: return INT_MAX;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
};

// Text forms for readable expectations.
inline std::string of(const QPointF& p) { return "(" + tarnel::text::of(p.x()) + ", " + tarnel::text::of(p.y()) + ")"; }

inline std::string of(const QColor& c) {
    return tarnel::text::of(std::vector<int>{c.red(), c.green(), c.blue(), c.alpha()});
}

// "[r, g, b, a] width", then " round" for round caps.
inline std::string of(const QPen& pen) {
    return of(pen.color()) + " " + tarnel::text::of(pen.widthF()) + (pen.capStyle() == Qt::RoundCap ? " round" : "");
}

// "kind (x, y) (x, y) … | pen"; a text run shows its text and the start of
// its baseline, to one decimal: text is placed on a grid of 1/64.
inline std::string of(const PaintOp& op) {
    std::string s = op.kind;
    if (op.kind == "text") {
        const QPointF p = op.points.front();
        return s + " \"" + op.text.toStdString() + "\" (" + tarnel::text::fixed(p.x(), 1) + ", " +
               tarnel::text::fixed(p.y(), 1) + ") | " + of(op.pen);
    }
    for (const auto& p : op.points) s += " " + of(p);
    if (op.kind == "path") return s + " | fill " + of(op.brush.color());
    if (op.kind == "pixmap") return s;
    return s + " | " + of(op.pen);
}

inline std::vector<std::string> of(const std::vector<PaintOp>& ops) {
    std::vector<std::string> out;
    for (const auto& op : ops) out.push_back(of(op));
    return out;
}

}  // namespace canvas_test
