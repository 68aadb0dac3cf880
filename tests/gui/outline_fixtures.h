#pragma once
// A small cochlea for the outline tests: pieces with cells and synapses whose
// rows hang as the state tree hangs them, and a log of the outline's signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/outline_entry.h"
#include "gui/slide_outline.h"
#include "state/cell.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/synapse.h"
#include "tests/support/test_application.h"
#include "utils/text_form.h"

class OutlineTest : public ::testing::Test {
protected:
    using Ids = std::vector<std::int64_t>;

    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // A piece of the cochlea (added to it), with an optional relative order.
    std::shared_ptr<Piece> piece(std::int64_t id, std::optional<std::int64_t> order = std::nullopt,
                                 const std::shared_ptr<Cochlea>& into = nullptr) {
        const auto& owner = into ? into : cochlea;
        auto p = std::make_shared<Piece>(tarnel::ImageArray(8, 8, 3, tarnel::DType::uint8),
                                         "piece" + std::to_string(id) + ".tif", id, owner);
        p->set_relative_order(order);
        owner->add_child(p);
        return p;
    }

    // An accepted cell of the piece; boxes side by side so every cell survives
    // the piece's suppression of overlaps.
    static std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& p, std::int64_t id, std::string type = "OHC") {
        const double x = 20.0 * static_cast<double>(id);
        auto c = std::make_shared<Cell>(id, p, 0.9, std::vector<double>{x, 0, x + 10, 10}, type);
        p->add_child(c);
        return c;
    }

    static std::shared_ptr<Synapse> synapse(const std::shared_ptr<StateItem>& parent, std::int64_t id) {
        auto s = std::make_shared<Synapse>(1, 2, 3, 4, id, parent, std::any{}, 0.9);
        parent->add_child(s);
        return s;
    }

    static TreeWidgetItem* row(const std::shared_ptr<StateItem>& item) { return item->tree_item.get(); }

    static Ids top_ids(const PieceTreeViewerWidget& outline) {
        Ids ids;
        for (int i = 0; i < outline.tree->topLevelItemCount(); ++i)
            ids.push_back(static_cast<TreeWidgetItem*>(outline.tree->topLevelItem(i))->get_object_index());
        return ids;
    }

    static Ids child_ids(QTreeWidgetItem* parent) {
        Ids ids;
        for (int i = 0; i < parent->childCount(); ++i)
            ids.push_back(static_cast<TreeWidgetItem*>(parent->child(i))->get_object_index());
        return ids;
    }

    // Every signal of the outline as one line: "selected [0, 3]", "active", "cell".
    void record(PieceTreeViewerWidget& outline) {
        QObject::connect(&outline, &PieceTreeViewerWidget::selected_changed, &outline,
                         [this](const std::vector<std::int64_t>& path) { log.push_back("selected " + tarnel::text::of(path)); });
        QObject::connect(&outline, &PieceTreeViewerWidget::active_piece_changed, &outline,
                         [this] { log.push_back("active"); });
        QObject::connect(&outline, &PieceTreeViewerWidget::cell_changed, &outline, [this] { log.push_back("cell"); });
    }

    std::shared_ptr<Cochlea> cochlea = std::make_shared<Cochlea>(0, nullptr);
    std::vector<std::string> log;
};
