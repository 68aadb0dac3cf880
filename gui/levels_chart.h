#pragma once
// The histogram strip of the image adjustment panel: the red, green and blue
// histograms of the active image overlaid on white, each channel's display
// range as a tick and a ramp, three colour selectors that hide channels, and
// hazard stripes when no channel is shown. The bars are drawn once into a
// cached pixmap; moving the range markers repaints over it.
#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QCheckBox;

namespace levels_chart {
// The channel colours. Every painting step takes a copy with its own alpha.
inline const QColor red{228, 26, 27};
inline const QColor green{78, 175, 74};
inline const QColor blue{55, 126, 184};
}  // namespace levels_chart

class HistogramWidget : public QWidget {
    Q_OBJECT
public:
    // Per channel: bin counts (an absent entry is carried through), bin positions.
    using ValueSeq = std::vector<std::optional<std::vector<double>>>;
    using PositionSeq = std::vector<std::vector<double>>;

    HistogramWidget(std::optional<ValueSeq> values, std::optional<PositionSeq> positions);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Keeps copies of the data, with log10(count + 1) of each present entry,
    // and drops the bars.
    void set_hist_vals_positions(const ValueSeq& vals, const PositionSeq& pos);
    void set_hist_to_none();
    // The range of channel c (0 red, 1 green, 2 blue), or of all three when c is
    // absent. IndexError, changing nothing, for any other c. Keeps the bars.
    void set_min_max(double l, double r, std::optional<int> c = std::nullopt);
    void set_log_scale(bool val);
    // Checks all three selectors, without the click handlers.
    void resetColorSelectors();
    virtual void redrawPixmap();
    // After a click: reports the channel when exactly one selector is checked.
    virtual void handle_one_color_chosen();

    std::optional<ValueSeq> values;
    std::optional<ValueSeq> log_values = ValueSeq{};
    std::optional<PositionSeq> positions;
    QPainter painter;
    QPixmap hist_pixmap;  // null: no cached bars
    bool log_scale = false;
    std::array<QCheckBox*, 3> checkbox{};
    int alpha = 200;
    std::array<double, 3> left{0, 0, 0};
    std::array<double, 3> right{256, 256, 256};

signals:
    void oneColorVisible(int channel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    virtual void _paint_histogram();
    virtual void _paint_adjustment_zone();
    virtual void _paint_warning();
    virtual void _paint_axes();

private:
    bool _checked(std::size_t c) const;
};
