#pragma once
// Shared pieces of the canvas tests: pieces on a cochlea, an ordered log of
// every canvas signal, a paint counter and a stdout catcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/canvas.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "utils/text_form.h"

namespace canvas_test {

// The one application of the test binary, made before the first test.
struct Application : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
inline const auto* const application_environment = ::testing::AddGlobalTestEnvironment(new Application);

// A canvas that counts its paint events.
class CountingCanvas : public PieceViewerWidget {
public:
    using PieceViewerWidget::PieceViewerWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        PieceViewerWidget::paintEvent(event);
    }
};

// A cochlea holding one piece with an 8-bit image of rows × cols × 3, every
// pixel (r, g, b) = (10, 20, 30) unless `fill` says otherwise.
struct PieceOnCochlea {
    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::shared_ptr<Piece> piece;

    explicit PieceOnCochlea(std::int64_t rows = 100, std::int64_t cols = 160, std::int64_t id = 0) {
        std::vector<std::uint8_t> values(static_cast<std::size_t>(rows * cols * 3));
        for (std::size_t i = 0; i < values.size(); i += 3) values[i] = 10, values[i + 1] = 20, values[i + 2] = 30;
        piece = std::make_shared<Piece>(tarnel::ImageArray::from_values(rows, cols, 3, std::move(values)), "piece.tif",
                                        id, cochlea);
        cochlea->add_child(piece);
    }
};

inline std::string ids_of(const std::vector<std::shared_ptr<StateItem>>& items) {
    std::vector<std::int64_t> ids;
    for (const auto& i : items) ids.push_back(i ? i->id : -1);
    return tarnel::text::of(ids);
}

// Every signal of the canvas, in the order it arrived.
struct SignalLog {
    std::vector<std::string> lines;

    explicit SignalLog(PieceViewerWidget& c) {
        using W = PieceViewerWidget;
        using tarnel::text::of;
        QObject::connect(&c, &W::rescaled, [this](double f) { lines.push_back("rescaled(" + of(f) + ")"); });
        QObject::connect(&c, &W::updated_state, [this] { lines.push_back("updated_state"); });
        QObject::connect(&c, &W::children_removed,
                         [this](const auto& items) { lines.push_back("children_removed(" + ids_of(items) + ")"); });
        QObject::connect(&c, &W::mouse_position_signal,
                         [this](const auto& p) { lines.push_back("mouse_position_signal(" + of(p) + ")"); });
        QObject::connect(&c, &W::selected_child_changed, [this](const auto& items) {
            lines.push_back("selected_child_changed(" + ids_of(items) + ")");
        });
        QObject::connect(&c, &W::liveUpdateRegionChanged,
                         [this](const auto& s) { lines.push_back("liveUpdateRegionChanged(" + of(s) + ")"); });
        QObject::connect(&c, &W::modeChanged,
                         [this](const QString& m) { lines.push_back("modeChanged(" + m.toStdString() + ")"); });
        QObject::connect(&c, &W::tonotopyPathEdited,
                         [this](bool e) { lines.push_back("tonotopyPathEdited(" + of(e) + ")"); });
        QObject::connect(&c, &W::evalRegionNotTiled,
                         [this](const QString& why) { lines.push_back("evalRegionNotTiled(" + why.toStdString() + ")"); });
        QObject::connect(&c, &W::freqPathRefused,
                         [this](const QString& why) { lines.push_back("freqPathRefused(" + why.toStdString() + ")"); });
    }
};

// Shows the canvas offscreen and lets pending paints happen.
inline void show_and_settle(CountingCanvas& c) {
    c.show();
    tarnel::testing::process_events_until([&] { return c.paints > 0; });
    QCoreApplication::processEvents();
}

// Runs `op` and tells whether the canvas painted afterwards.
template <typename Op>
bool repaints(CountingCanvas& c, Op op) {
    QCoreApplication::processEvents();
    c.paints = 0;
    op();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return c.paints > 0;
}

// Catches what goes to standard output while it lives.
class StdoutCatcher {
public:
    StdoutCatcher() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~StdoutCatcher() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::stringstream buffer_;
    std::streambuf* old_;
};

}  // namespace canvas_test
