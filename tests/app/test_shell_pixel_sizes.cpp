// Documents whose piece holds a pixel size that gives no tiles (0, as the
// import form leaves it, or -5 or NaN from elsewhere), through the window:
// they open, the footer shows the size, a region drawn on the piece says in
// the status line why it has no tiles, and the import panel's UPDATE writes
// the size as the form gives it (0 included), tiles the region once the size
// tiles it, and the footer follows at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/file_actions.h"
#include "app/import_wiring.h"
#include "gui/canvas.h"
#include "gui/intake_panel.h"
#include "gui/status_strip.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/app/shell_fixtures.h"
#include "tests/support/test_application.h"
#include "utils/text_form.h"
#include "widgets/tapper.h"

namespace {

struct App : ::testing::Environment {
    void SetUp() override { tarnel::testing::application<QApplication>(); }
};
const auto* const app_env = ::testing::AddGlobalTestEnvironment(new App);

// A document of one 30 × 40 piece with a region drawn, whose pixel size is
// `size` as written.
std::string document_holding(const std::string& size) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(30, 40, 3, tarnel::DType::uint8), "/scans/piece.tif", 5, cochlea);
    piece->set_eval_region(std::vector<std::vector<double>>{{2, 2}, {20, 2}, {20, 20}});
    cochlea->add_child(piece);
    std::string text = cochlea_to_json(*cochlea);
    const std::string unset = "\"pixel_size_xy\":null";
    text.replace(text.find(unset), unset.size(), "\"pixel_size_xy\":" + size);
    return text;
}

struct Opened {
    QTemporaryDir dir;
    shell_test::ScriptedWindow w;
    PieceViewerWidget* canvas = w.canvas();
    FooterWidget* footer = w.findChild<FooterWidget*>();
    ImportImageWidget* panel = w.findChild<ImportWiring*>()->panel();
    std::shared_ptr<Piece> piece;

    explicit Opened(const std::string& size) {
        w.resize(1280, 800);
        w.show();
        QApplication::processEvents();
        const QString path = dir.filePath("piece.tarnel");
        QFile file(path);
        const std::string text = document_holding(size);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        const auto loaded = load_tarnel_file(path);
        EXPECT_TRUE(loaded);
        if (!loaded) return;
        emit w.findChild<FileActions*>()->documentLoaded(*loaded);
        piece = canvas->active_piece;
    }
    std::string facts() const { return footer->_image_str.toStdString(); }
    // The user gives the form's pixel size box a value and presses UPDATE.
    void update_with_pixel_size(int value) {
        panel->px_size_input->setValue(value == panel->px_size_input->value() ? value + 1 : value);
        panel->px_size_input->setValue(value);
        ASSERT_TRUE(panel->update_button->isEnabled());
        panel->update_button->click();
    }
};

TEST(ShellPixelSizes, SizesThatGiveNoTilesOpenAreToldWhenTilingAndUpdateAsGiven) {
    const struct {
        const char* size;
        const char* footer_size;  // SIZE and px as the footer shows them
        const char* untiled;      // the status line after a region is drawn
    } cases[] = {
        {"0", "SIZE: (30, 40) um", "The evaluation region cannot be tiled: a pixel size of 0 gives no tile size; "
                                   "set the piece's pixel size to tile it"},
        {"-5", "SIZE: (-0.15, -0.2) um", "The evaluation region cannot be tiled: square size must be greater than 1, "
                                         "not -14797"},
        {"NaN", "SIZE: (nan, nan) um", "The evaluation region cannot be tiled: square size must be greater than 1, "
                                       "not nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Opened s(c.size);
        ASSERT_TRUE(s.piece);
        ASSERT_TRUE(s.piece->pixel_size_xy);  // the document opened with its size
        EXPECT_EQ(tarnel::text::of(*s.piece->pixel_size_xy), std::string(c.size) == "NaN" ? "nan" : c.size);
        EXPECT_NE(s.facts().find(c.footer_size), std::string::npos) << s.facts();

        // A region drawn with the mouse and closed by a double click (whose
        // first click adds the last vertex).
        shell_test::action(s.w, "Draw evaluation region")->trigger();
        for (const QPointF at : {QPointF(5, 5), QPointF(25, 5), QPointF(25, 25)})
            QTest::mouseClick(s.canvas, Qt::LeftButton, {}, s.canvas->to_widget(at).toPoint());
        QTest::mouseDClick(s.canvas, Qt::LeftButton, {}, s.canvas->to_widget(QPointF(25, 25)).toPoint());
        EXPECT_EQ(s.w.statusBar()->currentMessage(), c.untiled);
        EXPECT_EQ(s.piece->eval_region.size(), 3u);
        EXPECT_TRUE(s.piece->eval_region_boxes.empty());
        shell_test::action(s.w, "Move")->trigger();

        // UPDATE: 0 stays a size, which leaves the region untiled without a
        // word of tiles; a size that tiles gives the region its tiles, and the
        // footer shows each size at once.
        s.w.showImportPanel();
        s.update_with_pixel_size(0);
        ASSERT_TRUE(s.piece->pixel_size_xy);
        EXPECT_EQ(tarnel::text::of(*s.piece->pixel_size_xy), "0.0");
        EXPECT_NE(s.facts().find("SIZE: (30, 40) um"), std::string::npos) << s.facts();
        EXPECT_NE(cochlea_to_json(*s.w.cochlea()).find("\"pixel_size_xy\":0.0,"), std::string::npos);
        EXPECT_TRUE(s.piece->eval_region_boxes.empty());
        s.update_with_pixel_size(300);
        ASSERT_TRUE(s.piece->pixel_size_xy);
        EXPECT_EQ(s.piece->pixel_size_xy->as_double(), 300.0);
        EXPECT_NE(s.facts().find("SIZE: (9.0, 12.0) um"), std::string::npos) << s.facts();
        EXPECT_NE(s.facts().find("px: (300.0 nm)"), std::string::npos) << s.facts();
        EXPECT_EQ(s.piece->eval_region_boxes, s.piece->tile_eval_region());
        EXPECT_FALSE(s.piece->eval_region_boxes.empty());
        EXPECT_TRUE(s.w.failures.isEmpty()) << s.w.failures.join('\n').toStdString();
        s.panel->close();
    }
}

}  // namespace
