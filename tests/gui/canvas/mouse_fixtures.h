#pragma once
// Hand-made mouse and wheel events for the canvas, sent as Qt delivers them,
// helpers to read the signal log of a gesture, and the ways a drag ends.
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/canvas/canvas_fixtures.h"

namespace canvas_test {

// A press names its button and holds it from then on, a release names its
// button and no longer holds it, a move names none and carries what is held.
// A double click arrives as press, release, double-click event, release.
// Positions are widget pixels; `image_at` converts an image point.
class Mouse {
public:
    explicit Mouse(PieceViewerWidget& canvas) : c_(canvas) {}

    Qt::MouseButtons held;

    QPointF image_at(double x, double y) const { return c_.to_widget(QPointF(x, y)); }

    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) {
        held |= b;
        send(QEvent::MouseButtonPress, p, b);
    }
    void release(QPointF p, Qt::MouseButton b = Qt::LeftButton) {
        held &= ~Qt::MouseButtons(b);
        send(QEvent::MouseButtonRelease, p, b);
    }
    void move(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton); }
    void click(QPointF p) {
        press(p);
        release(p);
    }
    void drag(QPointF from, QPointF to) {
        press(from);
        move(to);
        release(to);
    }
    void double_click(QPointF p) {
        click(p);
        double_click_event(p);
        release(p);
    }
    // The second press of a double click, which Qt sends instead of a press.
    void double_click_event(QPointF p) {
        held |= Qt::LeftButton;
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    }
    void wheel(int angle_y) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, angle_y), held, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&c_, &e);
    }

private:
    void send(QEvent::Type type, QPointF p, Qt::MouseButton b) {
        QMouseEvent e(type, p, c_.mapToGlobal(p), b, held, Qt::NoModifier);
        QApplication::sendEvent(&c_, &e);
    }

    PieceViewerWidget& c_;
};

// A canvas on a fresh piece of 100 × 160 pixels, in move mode, with a mouse.
struct MouseOnPiece {
    PieceOnCochlea p;
    PieceViewerWidget c{p.piece};
    Mouse m{c};
};

// The log without the lines that begin with any of `noise`.
inline std::vector<std::string> lines_except(const SignalLog& log,
                                             std::initializer_list<const char*> noise = {"mouse_position_signal",
                                                                                        "rescaled(1.0)"}) {
    std::vector<std::string> kept;
    for (const auto& line : log.lines)
        if (std::none_of(noise.begin(), noise.end(), [&](const char* n) { return line.rfind(n, 0) == 0; }))
            kept.push_back(line);
    return kept;
}

using Lines = std::vector<std::string>;

// One way a drag under way ends, on a fixture that holds the canvas as `c`
// and its mouse as `m`: `at` is where the pointer is, `other` a piece that
// may be shown instead.
template <typename Fixture>
struct DragEnd {
    const char* name;
    std::function<void(Fixture&, QPointF at, const std::shared_ptr<Piece>& other)> end;
};

// An end that calls `member` of the canvas.
template <typename Fixture>
DragEnd<Fixture> calling(const char* name, void (PieceViewerWidget::*member)()) {
    return {name, [member](Fixture& t, QPointF, const std::shared_ptr<Piece>&) { (t.c.*member)(); }};
}

// Every way a drag ends, its release first: a switch to another mode and to
// its own (`own_mode`) again, then `more`, then Escape, another piece shown
// and none.
template <typename Fixture>
std::vector<DragEnd<Fixture>> every_end_of_a_drag(void (PieceViewerWidget::*own_mode)(),
                                                  std::initializer_list<DragEnd<Fixture>> more = {}) {
    using W = PieceViewerWidget;
    std::vector<DragEnd<Fixture>> ends = {
        {"the release", [](Fixture& t, QPointF at, const std::shared_ptr<Piece>&) { t.m.release(at); }},
        calling<Fixture>("a switch to another mode", &W::enableMoveMode),
        calling<Fixture>("the same mode again", own_mode),
    };
    ends.insert(ends.end(), more.begin(), more.end());
    ends.push_back(calling<Fixture>("Escape", &W::resetAllAnnotationState));
    ends.push_back({"another piece shown",
                    [](Fixture& t, QPointF, const std::shared_ptr<Piece>& other) { t.c.setActivePiece(other); }});
    ends.push_back(calling<Fixture>("the viewer emptied", &W::resetImageViewer));
    return ends;
}

}  // namespace canvas_test
