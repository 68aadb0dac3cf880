#pragma once
// The piece card: a 45-pixel strip summing up the piece the cochlea has
// selected (name, image memory, device, basal and apical frequency around a
// small tonotopy legend, IHC, OHC and synapse counts). It holds the cochlea
// weakly and shows what it read at the last refresh.
#include <QPainter>
#include <QString>
#include <QWidget>
#include <memory>

#include "widgets/tapper.h"

class Cochlea;
class QLabel;

// The legend between the two frequencies: a black line from a blue (basal)
// dot to a red (apical) dot, whatever colours the canvas uses.
class TonotopyGraphic : public QWidget {
    Q_OBJECT
public:
    explicit TonotopyGraphic(QWidget* parent = nullptr);

    // Reused by every paint and ended on every path.
    std::unique_ptr<QPainter> painter;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class PieceSidebarInfoWidget : public QWidget {
    Q_OBJECT
public:
    explicit PieceSidebarInfoWidget(const std::shared_ptr<Cochlea>& state);

    std::weak_ptr<Cochlea> state;
    QLabel* piece_name_label = nullptr;  // plain text: names come from files and documents
    QLabel* img_memory_label = nullptr;
    TPushButton* device_button = nullptr;
    QLabel* ohc_label = nullptr;
    QLabel* ihc_label = nullptr;
    QLabel* syn_label = nullptr;
    QLabel* basal_freq_label = nullptr;
    QLabel* apical_freq_label = nullptr;
    TonotopyGraphic* tonotopy_graphic = nullptr;

    // Stores the cochlea, then refreshes.
    void setState(const std::shared_ptr<Cochlea>& state);
    // The card's refresh: rewrites every text from the selected piece, then
    // schedules a repaint. Hides QWidget::update; Qt's own repaints do not
    // repopulate. A failing read (a selected id the cochlea lacks) leaves the
    // card as it was and reaches the caller.
    void update();
    void populate_from_piece();

    // "%3.1f" binary units: 1536 -> "1.5KB", 2^80 -> "1.0YiB".
    static QString format_bytes(double num, const QString& suffix = "B");

    void _create_layout();
};
