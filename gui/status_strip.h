#pragma once
// The footer under the canvas: the canvas's mode in red, the active piece's
// image facts and child counts, and the image position under the pointer.
// It holds the piece weakly (a removed piece counts as none) and keeps the
// extremes of each piece's image, which never changes, so showing a piece
// again does not read its samples again.
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "gui/status_strip_texts.h"

class Piece;
class QHBoxLayout;
namespace tarnel::status_strip {
class FactsLabel;
}
class QLabel;

class FooterWidget : public QWidget {
    Q_OBJECT
public:
    explicit FooterWidget(const std::shared_ptr<Piece>& piece = nullptr);

    std::weak_ptr<Piece> _piece;
    QHBoxLayout* _layout = nullptr;
    QString _image_str;
    QString _count_str;
    QLabel* mouse_position = nullptr;
    QLabel* image_info = nullptr;
    QLabel* mode_label = nullptr;

    // Shows the piece's image facts and counts.
    void setActivePiece(const std::shared_ptr<Piece>& piece);
    void populate_info_from_piece();
    void update_cell_counts();
    void _update_labels();

    QSize sizeHint() const override;
    // Answers 20 without limiting the height (hides QWidget's).
    int maximumHeight() const { return 20; }

public slots:
    void setModeLabel(const QString& text);
    // [x, y] in image pixels; ValueError, the label unchanged, unless two
    // finite numbers within 64-bit integers.
    void populate_mouse_position(const std::vector<double>& pos);

private:
    // image_info itself, which keeps the counts whole where it is short of room.
    tarnel::status_strip::FactsLabel* _facts_label = nullptr;
    // The image extremes of the pieces shown so far, while they live.
    const tarnel::status_strip::Extremes& _extremes_of(const std::shared_ptr<Piece>& piece);
    std::vector<std::pair<std::weak_ptr<Piece>, tarnel::status_strip::Extremes>> _extremes;
};
