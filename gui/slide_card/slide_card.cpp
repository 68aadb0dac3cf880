/*
 * Builds the piece card and fills it from the cochlea's selected piece. The constructor makes the
 * labels with their no-piece texts and reads nothing, so a new card stays on those texts until
 * setState or update runs. Both go through populate_from_piece, which locks the weak cochlea,
 * gathers all values in locals and only then writes the labels. The legend between the frequencies
 * depends on its own size alone, not on the piece.
 */
#include "gui/slide_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "gui/child_counts.h"
#include "gui/slide_card/slide_card_texts.h"
#include "gui/outline_entry.h"
#include "gui/small_labels.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "utils/qt_guard.h"
#include "utils/text_form.h"
#include "widgets/plain_text.h"

// --- the legend -------------------------------------------------------------

TonotopyGraphic::TonotopyGraphic(QWidget* parent) : QWidget(parent), painter(std::make_unique<QPainter>()) {}

void TonotopyGraphic::paintEvent(QPaintEvent*) {
    tarnel::guarded("TonotopyGraphic::paintEvent", [&] {
        // Declared before begin, so its destructor ends the painter even when drawing throws. A
        // painter left active would refuse the next begin; the isActive test covers a begin that
        // failed.
        struct Ending {
            QPainter& p;
            ~Ending() {
                if (p.isActive()) p.end();
            }
        } ending{*painter};
        painter->begin(this);
        // At a width of 200 and a height of 16 the line runs from x = 20 to x = 180 at y = 8, with
        // a dot centred on each end.
        const double w = width();
        const double mid = height() / 2.0;
        QPen blue;
        blue.setColor(QColor(0, 0, 255));
        blue.setWidth(10);
        // A single point drawn with a round cap comes out as a disc as wide as the pen, here 10
        // pixels; another cap would make it square.
        blue.setCapStyle(Qt::RoundCap);
        QPen red;
        red.setColor(QColor(255, 0, 0));
        red.setWidth(10);
        red.setCapStyle(Qt::RoundCap);
        QPen line;
        line.setWidth(2);
        // The line goes first so that the dots cover its ends.
        painter->setPen(line);
        painter->drawLine(QLineF(0.1 * w, mid, 0.9 * w, mid));
        painter->setPen(blue);
        painter->drawPoint(QPointF(0.1 * w, mid));
        painter->setPen(red);
        painter->drawPoint(QPointF(0.9 * w, mid));
    });
}

// --- the card -------------------------------------------------------------------

PieceSidebarInfoWidget::PieceSidebarInfoWidget(const std::shared_ptr<Cochlea>& cochlea) : QWidget(nullptr) {
    state = cochlea;
    piece_name_label = new QLabel("NONE");
    tarnel::show_as_plain_text(*piece_name_label);
    img_memory_label = new QLabel("0.00B");
    device_button = new TPushButton("NONE");
    ohc_label = new QLabel("OHC: 0000");
    ihc_label = new QLabel("IHC: 0000");
    syn_label = new QLabel("SYN: 0000");
    ohc_label->setStyleSheet("border: 0.5px solid gray; margin-top: -1px");
    ihc_label->setStyleSheet("border: 0.5px solid gray; margin-top: -1px");
    syn_label->setStyleSheet("border: 0.5px solid gray; margin-top: -1px; margin-bottom: -1px");
    basal_freq_label = new QLabel("NOTSET");
    apical_freq_label = new QLabel("NOTSET");
    tonotopy_graphic = new TonotopyGraphic();
    setStyleSheet(tarnel::small_label_style);
    // Needs every label, the button and the legend to exist already. They are made without a
    // parent; setLayout at the end of _create_layout makes the card their parent and so their
    // owner.
    _create_layout();
    // sizePolicy() returns a copy, so the changed policy has to be set back; the horizontal policy
    // stays as it was.
    QSizePolicy policy = sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Fixed);
    setSizePolicy(policy);
    setFixedHeight(45);
}

void PieceSidebarInfoWidget::_create_layout() {
    auto* top_layout = new QHBoxLayout();
    top_layout->setContentsMargins(1, 1, 1, 1);
    top_layout->addWidget(piece_name_label);

    auto* middle_layout = new QHBoxLayout();
    middle_layout->addWidget(img_memory_label);
    middle_layout->addWidget(new QLabel("Device:"));
    middle_layout->addWidget(device_button);
    middle_layout->addStretch(1);
    middle_layout->setSpacing(5);
    middle_layout->setContentsMargins(1, 1, 1, 1);

    auto* bottom_layout = new QHBoxLayout();
    // The stretch factors 1, 132 and 2 give the legend nearly the whole row, while the frequency
    // labels stay close to the width of their texts.
    bottom_layout->addWidget(basal_freq_label, 1);
    bottom_layout->addWidget(tonotopy_graphic, 132);
    bottom_layout->addWidget(apical_freq_label, 2);
    bottom_layout->setSpacing(0);
    bottom_layout->setContentsMargins(1, 1, 1, 1);

    // No spacing or margins of its own: three rows in 45 pixels leave none to
    // spare, and with the default spacing the name row is cut above its
    // font's descent (underscores vanish).
    auto* left_layout = new QVBoxLayout();
    left_layout->addLayout(top_layout);
    left_layout->addLayout(middle_layout);
    left_layout->addLayout(bottom_layout);
    left_layout->setSpacing(0);
    left_layout->setContentsMargins(0, 0, 0, 0);

    auto* right_layout = new QVBoxLayout();
    right_layout->addWidget(ihc_label);
    right_layout->addWidget(ohc_label);
    right_layout->addWidget(syn_label);
    right_layout->setSpacing(0);
    right_layout->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QHBoxLayout();
    layout->addLayout(left_layout);
    layout->addLayout(right_layout);
    layout->setSpacing(3);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
}

// The new cochlea is stored before the refresh, so after a failing read the card still shows the
// old texts but already refers to the new cochlea. A null cochlea brings back the no-piece texts.
void PieceSidebarInfoWidget::setState(const std::shared_ptr<Cochlea>& cochlea) {
    state = cochlea;
    update();
}

void PieceSidebarInfoWidget::update() {
    populate_from_piece();
    // The qualified name matters: a plain update() would call this method again without end.
    QWidget::update();
}

QString PieceSidebarInfoWidget::format_bytes(double num, const QString& suffix) {
    return QString::fromStdString(tarnel::slide_card::format_bytes(num, suffix.toStdString()));
}

void PieceSidebarInfoWidget::populate_from_piece() {
    using tarnel::text::zero_padded;
    const auto cochlea = state.lock();
    // Every read comes before the first write: a failing read changes nothing.
    const auto piece = cochlea ? std::dynamic_pointer_cast<Piece>(cochlea->get_selected_child()) : nullptr;
    // These values remain when the cochlea is gone, nothing is selected or the selected child is
    // not a Piece.
    QString name = "NONE", memory = "0.00B", device = "NONE", basal = "NOTSET", apical = "NOTSET";
    tarnel::ChildCounts counts;
    if (piece) {
        counts = tarnel::count_children_kept(piece->children);
        // An image without elements takes 0 bytes ("0.0B"); "0.00B" means no piece.
        memory = format_bytes(static_cast<double>(piece->image.nbytes()));
        basal = QString::fromStdString(tarnel::slide_card::frequency_text(piece->basal_frequency));
        apical = QString::fromStdString(tarnel::slide_card::frequency_text(piece->apical_frequency));
        device = QString::fromStdString(piece->device).toUpper();
        // The name is the text of the piece's outline row; a piece without a row shows an empty
        // name, not "NONE".
        name = piece->tree_item ? piece->tree_item->text(0) : QString();
    }
    piece_name_label->setText(name);
    img_memory_label->setText(memory);
    device_button->setText(device);
    device_button->setBackgroundColor(QColor(255, 255, 255));
    ohc_label->setText(QString::fromStdString("OHC: " + zero_padded(counts.ohc, 4)));
    ihc_label->setText(QString::fromStdString("IHC: " + zero_padded(counts.ihc, 4)));
    syn_label->setText(QString::fromStdString("SYN: " + zero_padded(counts.synapses, 4)));
    basal_freq_label->setText(basal);
    apical_freq_label->setText(apical);
}
