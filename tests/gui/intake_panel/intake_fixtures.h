#pragma once
// An import panel whose dialogs and image reader follow a script, with image
// files that exist (ADD tests only for existence) and pieces to mirror.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/intake_panel.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "tests/support/test_application.h"
#include "widgets/tapper.h"

namespace intake_fixtures {

class ScriptedPanel : public ImportImageWidget {
public:
    using ImportImageWidget::ImportImageWidget;

    std::deque<std::optional<QStringList>> answers;  // ADD dialog; none: cancelled
    std::deque<bool> confirmations;                  // true: Ok
    QStringList boxes;                               // texts of the boxes shown
    std::vector<std::pair<QString, QString>> failures;

    using ImportImageWidget::_choose_image_paths;

protected:
    std::optional<QStringList> _choose_image_paths() override {
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    bool _confirm(QMessageBox& box) override {
        boxes << box.text();
        if (confirmations.empty()) return false;
        const bool ok = confirmations.front();
        confirmations.pop_front();
        return ok;
    }
    void _show_failure(const QString& title, const QString& message) override { failures.emplace_back(title, message); }
};

// A small RGB image; pixels do not matter to the panel.
inline tarnel::ImageArray small_image() { return tarnel::ImageArray(4, 5, 3, tarnel::DType::uint8); }

inline std::shared_ptr<Cochlea> new_cochlea() { return std::make_shared<Cochlea>(0, nullptr); }

// A piece of the cochlea (added to it) with the given path, id and order.
inline std::shared_ptr<Piece> add_piece(const std::shared_ptr<Cochlea>& cochlea, const std::string& path,
                                        std::int64_t id, std::optional<std::int64_t> order = std::nullopt) {
    auto piece = std::make_shared<Piece>(small_image(), path, id, cochlea);
    if (order) piece->set_relative_order(order);
    cochlea->add_child(piece);
    return piece;
}

class Panel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tarnel::testing::application<QApplication>(); }

    // An existing (empty) file in the test's folder.
    QString file(const QString& name) {
        const QString path = dir.filePath(name);
        if (name.contains('/')) QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // Presses ADD with the dialog answering `paths`.
    void add(const QStringList& paths) {
        panel.answers.push_back(paths);
        panel.add_piece_button->click();
    }
    void add_files(const QStringList& names) {
        QStringList paths;
        for (const QString& n : names) paths << file(n);
        add(paths);
    }

    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < panel.piece_name_list->count(); ++i) out << panel.piece_name_list->item(i)->text();
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& c : panel.candidate_pieces) out.push_back(QFileInfo(QString::fromStdString(*c.filename)).fileName().toStdString());
        return out;
    }
    std::vector<std::int64_t> orders() const {
        std::vector<std::int64_t> out;
        for (const auto& c : panel.candidate_pieces) out.push_back(c.piece_order.value_or(-99));
        return out;
    }
    // Rows show the candidates' own items, in candidate order.
    void expect_rows_are_candidates() const {
        ASSERT_EQ(panel.piece_name_list->count(), static_cast<int>(panel.candidate_pieces.size()));
        for (std::size_t i = 0; i < panel.candidate_pieces.size(); ++i)
            EXPECT_EQ(panel.piece_name_list->item(static_cast<int>(i)), panel.candidate_pieces[i].list_item.get());
    }

    QTemporaryDir dir;
    std::shared_ptr<Cochlea> cochlea = new_cochlea();
    ScriptedPanel panel{cochlea};
};

}  // namespace intake_fixtures
