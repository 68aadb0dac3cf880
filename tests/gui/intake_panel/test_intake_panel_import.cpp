// Candidates into the cochlea: UPDATE writes metadata into existing pieces,
// IMPORT reads images through the scripted reader and hands new pieces on.
#include <QCursor>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <functional>
#include <iterator>

#include "gui/outline_entry.h"
#include "gui/intake_panel_rules.h"
#include "lib/roi.h"
#include "state/save.h"
#include "tests/gui/canvas/mouse_fixtures.h"
#include "tests/gui/intake_panel/intake_fixtures.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

using namespace intake_fixtures;
using tarnel::Number;
using tarnel::test_support::stdout_of;

class PanelImport : public Panel {
protected:
    void SetUp() override {
        panel._imread = [this](const std::string& path) {
            reads.push_back(path);
            cursor_while_reading.push_back(QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                                             : Qt::ArrowCursor);
            if (failing.count(path)) throw tarnel::ValueError("cannot decode " + path);
            return small_image();
        };
        QObject::connect(&panel, &ImportImageWidget::updatedState, [this] { events.push_back("updatedState"); });
        QObject::connect(&panel, &ImportImageWidget::piecesAdded, [this](const PieceList& pieces) {
            events.push_back("piecesAdded");
            added.push_back(pieces);
        });
    }

    // A candidate bound to a piece of the cochlea.
    std::shared_ptr<Piece> bound(const std::string& path, std::int64_t id) {
        auto piece = add_piece(cochlea, path, id);
        panel.candidate_pieces.push_back(ImportImageWidget::_candidate_from_piece(*piece));
        panel.piece_name_list->addItem(panel.candidate_pieces.back().list_item.get());
        panel.refresh_list();
        return piece;
    }

    std::vector<std::string> reads;
    std::vector<Qt::CursorShape> cursor_while_reading;
    std::set<std::string> failing;
    std::vector<std::string> events;
    std::vector<PieceList> added;
};

TEST_F(PanelImport, UpdateWritesEachMatchingPairAndSignalsRightAfterIt) {
    panel.update_button->setEnabled(true);
    add_files({"new.tif"});
    events.clear();
    panel.update_pieces_from_candidates();  // no piece has its path
    EXPECT_TRUE(events.empty());

    auto a = bound("/m/a.tif", 1);
    auto b = bound("/m/b.tif", 2);
    cochlea->add_child(std::make_shared<StateItem>(50, cochlea, 1.0));  // not a piece: skipped
    // Two candidates of b's path: the later one's values remain.
    panel.candidate_pieces.push_back(ImportImageWidget::_candidate_from_piece(*b));
    panel.piece_name_list->addItem(panel.candidate_pieces.back().list_item.get());
    panel.refresh_list();
    for (std::size_t i = 1; i < panel.candidate_pieces.size(); ++i) {
        auto& c = panel.candidate_pieces[i];
        c.px_size = Number(static_cast<std::int64_t>(100 * i));
        c.animal = "Mouse";
        c.piece_order = static_cast<std::int64_t>(i);
        c.stains = StainLabelDict{"r" + std::to_string(i), "g", "b"};
        c.microscope = "SEM";
        c.zoom = "z" + std::to_string(i);
    }
    panel.candidate_pieces[1].px_size = std::nullopt;
    panel.candidate_pieces[2].px_size = Number(0);  // written as given, never an error
    std::vector<std::string> seen;  // the pieces' zooms at each signal
    QObject::connect(&panel, &ImportImageWidget::updatedState,
                     [&] { seen.push_back(a->microscopy_zoom.value_or("-") + "/" + b->microscopy_zoom.value_or("-")); });
    std::string out = stdout_of([&] { panel.update_button->click(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"z1/-", "z1/z2", "z1/z3"}));
    EXPECT_EQ(out, "SET MICROSCOPY TYPE: SEM\nSET MICROSCOPY TYPE: SEM\nSET MICROSCOPY TYPE: SEM\n");
    EXPECT_FALSE(a->pixel_size_xy.has_value());
    ASSERT_TRUE(b->pixel_size_xy.has_value());
    EXPECT_EQ(b->pixel_size_xy->as_double(), 300.0);
    EXPECT_FALSE(b->pixel_size_xy->is_integer());  // written as a floating-point size
    EXPECT_EQ(b->relative_order, 3);
    EXPECT_EQ(b->stain_label, (StainLabelDict{"r3", "g", "b"}));
    EXPECT_EQ(a->animal, "Mouse");
    EXPECT_TRUE(panel.update_button->isEnabled());
}

// Pieces holding sizes that give no tiles (as documents may): UPDATE writes
// each size as given, as a floating-point value, and the rest of the
// metadata; a region that cannot be tiled again keeps its tiles, and one box
// names every such piece.
TEST_F(PanelImport, UpdateWritesSizesThatGiveNoTilesAsGivenAndKeepsTheirTiles) {
    const std::vector<Number> sizes = {Number(0), Number(-5), Number(std::nan(""))};
    std::vector<std::shared_ptr<Piece>> pieces;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto piece = add_piece(cochlea, "/m/p" + std::to_string(i) + ".tif", static_cast<std::int64_t>(i + 1));
        piece->set_xy_pixel_size(sizes[i]);
        if (i > 0) {  // the first one has no region: nothing to tile
            piece->set_eval_region(std::vector<std::vector<double>>{{0, 0}, {40, 0}, {40, 30}});
            piece->set_eval_region_boxes({{0, 0, 256, 256}});
        }
        pieces.push_back(piece);
    }
    panel.set_state(cochlea);
    for (auto& c : panel.candidate_pieces) c.zoom = "10x";
    events.clear();
    stdout_of([&] { panel.update_pieces_from_candidates(); });
    EXPECT_EQ(events, (std::vector<std::string>(3, "updatedState")));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pieces[i]->pixel_size_xy);
        EXPECT_FALSE(pieces[i]->pixel_size_xy->is_integer());
        EXPECT_EQ(tarnel::text::of(*pieces[i]->pixel_size_xy), tarnel::text::of(sizes[i].as_double()));
        EXPECT_EQ(pieces[i]->microscopy_zoom, "10x");
        EXPECT_EQ(pieces[i]->eval_region_boxes, (i > 0 ? std::vector<SquareTile>{{0, 0, 256, 256}} : std::vector<SquareTile>{}));
    }
    ASSERT_EQ(panel.failures.size(), 1u);
    EXPECT_EQ(panel.failures[0].first, "Update");
    EXPECT_EQ(panel.failures[0].second,
              "These pieces keep the tiles of their evaluation regions, which their pixel sizes cannot tile:\n"
              "p1.tif: square size must be greater than 1, not -14797\n"
              "p2.tif: square size must be greater than 1, not nan");

    // IMPORT updates first, alike.
    stdout_of([&] { panel.update_state_from_candidates(); });
    for (std::size_t i = 0; i < pieces.size(); ++i)
        EXPECT_EQ(tarnel::text::of(*pieces[i]->pixel_size_xy), tarnel::text::of(sizes[i].as_double()));
    EXPECT_EQ(panel.failures.size(), 2u);
}

// The user types into the form of each piece and presses UPDATE.
class PanelTyped : public PanelImport {
protected:
    void type_zoom(int row, const QString& zoom) {
        panel.piece_name_list->setCurrentRow(row);
        panel.zoom_selector->clear();
        QTest::keyClicks(panel.zoom_selector, zoom);
        QTest::keyClick(panel.zoom_selector, Qt::Key_Return);
    }
    void type_pixel_size(int row, const QString& size) {
        panel.piece_name_list->setCurrentRow(row);
        panel.px_size_input->selectAll();
        QTest::keyClicks(panel.px_size_input, size);
    }
    void press_update() {
        ASSERT_TRUE(panel.update_button->isEnabled());
        stdout_of([&] { QTest::mouseClick(panel.update_button, Qt::LeftButton); });
    }
    // A piece a case, ids and orders in case order, each with the case's
    // pixel size; the panel then mirrors and shows them.
    template <class Cases>
    std::vector<std::shared_ptr<Piece>> show_sized_pieces(const Cases& cases) {
        std::vector<std::shared_ptr<Piece>> pieces;
        for (const auto& c : cases) {
            pieces.push_back(add_piece(cochlea, c.path, static_cast<std::int64_t>(pieces.size() + 1),
                                       static_cast<std::int64_t>(pieces.size())));
            pieces.back()->set_xy_pixel_size(c.size);
        }
        panel.set_state(cochlea);
        panel.show();
        return pieces;
    }
    const std::vector<std::vector<double>> vertices = {{0, 0}, {900, 0}, {900, 700}};
};

// A size never set, or one the box cannot show, outlives a zoom typed into
// the form: UPDATE keeps it, the document saves none as null, the region
// still tiles and no box speaks of tiles.
TEST_F(PanelTyped, AZoomTypedKeepsASizeNeverSetOrOneTheBoxCannotShow) {
    const struct {
        const char* path;
        std::optional<Number> size;
        const char* box;
    } cases[] = {
        {"/m/none.tif", std::nullopt, "Not set"}, {"/m/negative.tif", Number(-5), "-5"},
        {"/m/nan.tif", Number(std::nan("")), "nan"}, {"/m/large.tif", Number(12345), "12345"},
        {"/m/half.tif", Number(100.5), "100"},
    };
    const auto pieces = show_sized_pieces(cases);
    auto& unset = *pieces[0];
    unset.set_eval_region(vertices);
    unset.set_eval_region_boxes(unset.tile_eval_region());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        type_zoom(static_cast<int>(i), "10x");
        EXPECT_EQ(panel.px_size_input->text(), cases[i].box) << cases[i].path;
    }
    press_update();

    EXPECT_TRUE(panel.failures.empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        EXPECT_EQ(pieces[i]->microscopy_zoom, "10x");
        EXPECT_TRUE(tarnel::intake::same_pixel_size(pieces[i]->pixel_size_xy, cases[i].size));
    }
    EXPECT_FALSE(unset.pixel_size_xy.has_value());
    const std::string document = cochlea_to_json(*cochlea);
    EXPECT_NE(document.find(R"("id":1,"dtype":null,"pixel_size_xy":null,)"), std::string::npos);
    EXPECT_EQ(unset.eval_region_boxes, get_squares(vertices, Number(256), 0.1));
    unset.set_eval_region(std::vector<std::vector<double>>{{5, 5}, {300, 5}, {300, 300}});  // a later region
    EXPECT_FALSE(unset.tile_eval_region().empty());
}

// Arrow steps that come back to what the box showed give back the piece's
// own size, whatever the steps between wrote into its candidate: UPDATE
// writes that size's value, and the box names it again below 0.
TEST_F(PanelTyped, ArrowStepsThatComeBackGiveBackThePiecesOwnSize) {
    const struct {
        const char* path;
        std::optional<Number> size;
        Qt::Key first, then;
        const char* box;      // as shown, and again after both steps
        const char* between;  // after the first step
    } cases[] = {
        {"/m/nan.tif", Number(std::nan("")), Qt::Key_Up, Qt::Key_Down, "nan", "Not set"},
        {"/m/none.tif", std::nullopt, Qt::Key_Up, Qt::Key_Down, "Not set", "0"},
        {"/m/large.tif", Number(12345), Qt::Key_Up, Qt::Key_Down, "12345", "Not set"},
        {"/m/half.tif", Number(100.5), Qt::Key_Up, Qt::Key_Down, "100", "101"},
        {"/m/zero.tif", Number(0.0), Qt::Key_Down, Qt::Key_Up, "0", "Not set"},
        {"/m/whole.tif", Number(288), Qt::Key_Up, Qt::Key_Down, "288", "289"},
    };
    const auto pieces = show_sized_pieces(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        panel.piece_name_list->setCurrentRow(static_cast<int>(i));
        EXPECT_EQ(panel.px_size_input->text(), cases[i].box);
        stdout_of([&] { QTest::keyClick(panel.px_size_input, cases[i].first); });
        EXPECT_EQ(panel.px_size_input->text(), cases[i].between);
        stdout_of([&] { QTest::keyClick(panel.px_size_input, cases[i].then); });
        EXPECT_EQ(panel.px_size_input->text(), cases[i].box);
    }
    press_update();

    EXPECT_TRUE(panel.failures.empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_EQ(pieces[i]->pixel_size_xy.has_value(), cases[i].size.has_value());
        if (cases[i].size) {
            EXPECT_TRUE(tarnel::intake::same_pixel_size(pieces[i]->pixel_size_xy, cases[i].size));
            // Written as a floating-point size, as UPDATE writes every size.
            EXPECT_EQ(tarnel::text::of(*pieces[i]->pixel_size_xy), tarnel::text::of(cases[i].size->as_double()));
        }
    }
}

// "Not set" is reached from any size, one the box cannot show included: one
// arrow step up from such a size, or typed; UPDATE then clears the size.
TEST_F(PanelTyped, NotSetIsReachedFromAnySize) {
    const struct {
        const char* path;
        std::optional<Number> size;
        bool typed;  // else one step up
    } cases[] = {
        {"/m/nan.tif", Number(std::nan("")), false}, {"/m/negative.tif", Number(-5), false},
        {"/m/large.tif", Number(12345), false},      {"/m/nan_typed.tif", Number(std::nan("")), true},
        {"/m/huge_typed.tif", Number(1e300), true},  {"/m/whole_typed.tif", Number(288), true},
        {"/m/half_typed.tif", Number(100.5), true},
    };
    const auto pieces = show_sized_pieces(cases);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        if (cases[i].typed) {
            stdout_of([&] { type_pixel_size(static_cast<int>(i), "Not set"); });
        } else {
            panel.piece_name_list->setCurrentRow(static_cast<int>(i));
            stdout_of([&] { QTest::keyClick(panel.px_size_input, Qt::Key_Up); });
        }
        EXPECT_EQ(panel.px_size_input->text(), "Not set");
        EXPECT_FALSE(panel.candidate_pieces[i].px_size.has_value());
    }
    press_update();

    EXPECT_TRUE(panel.failures.empty());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(pieces[i]->pixel_size_xy.has_value()) << cases[i].path;
    // Shown again, each reads "Not set".
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        panel.piece_name_list->setCurrentRow(static_cast<int>(i));
        EXPECT_EQ(panel.px_size_input->text(), "Not set") << cases[i].path;
    }
}

// A size typed at UPDATE: 0 is 0, and a new size that tiles gives a region
// its old size left untiled its tiles; a region no size tiles stays untiled,
// with no box, since it has no tiles to keep.
TEST_F(PanelTyped, ASizeTypedIsTheSizeAndTilesARegionLeftUntiled) {
    const struct {
        const char* path;
        std::optional<Number> size;
        const char* typed;  // none: a zoom instead
        double now;
        bool tiled;
    } cases[] = {
        {"/m/zero.tif", Number(0.0), "288", 288, true},
        {"/m/to_zero.tif", Number(288), "0", 0, false},
        {"/m/kept_zero.tif", Number(0), nullptr, 0, false},
    };
    std::vector<std::shared_ptr<Piece>> pieces;
    for (const auto& c : cases) {
        pieces.push_back(add_piece(cochlea, c.path, static_cast<std::int64_t>(pieces.size() + 1),
                                   static_cast<std::int64_t>(pieces.size())));
        pieces.back()->set_xy_pixel_size(c.size);
        pieces.back()->set_eval_region(vertices);  // closed, left untiled by the canvas
    }
    panel.set_state(cochlea);
    panel.show();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].typed)
            type_pixel_size(static_cast<int>(i), cases[i].typed);
        else
            type_zoom(static_cast<int>(i), "10x");
    }
    press_update();

    EXPECT_TRUE(panel.failures.empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path);
        ASSERT_TRUE(pieces[i]->pixel_size_xy.has_value());
        EXPECT_EQ(pieces[i]->pixel_size_xy->as_double(), cases[i].now);
        EXPECT_EQ(pieces[i]->eval_region_boxes, cases[i].tiled ? get_squares(vertices, Number(257), 0.1)
                                                               : std::vector<SquareTile>{});
    }
}

// The window is not modal: UPDATE may come while the canvas draws a region.
// A region under way is not tiled by the new size, its closing tiles it; a
// region the canvas closed untiled is tiled by UPDATE as any other.
TEST_F(PanelTyped, UpdateLeavesARegionTheCanvasIsDrawingToItsClosing) {
    for (const bool closed_first : {false, true}) {
        SCOPED_TRACE(closed_first ? "closed untiled, then UPDATE" : "UPDATE while drawing");
        auto cochlea_now = new_cochlea();
        auto piece = add_piece(cochlea_now, "/m/drawn.tif", 1, 0);
        piece->set_xy_pixel_size(Number(0.0));  // no tiles until a size is typed
        ScriptedPanel window{cochlea_now};
        window.set_state(cochlea_now);
        window.show();
        PieceViewerWidget canvas(piece);
        canvas.enableDrawEvalRegionMode();
        canvas_test::Mouse mouse(canvas);
        stdout_of([&] {
            mouse.click(mouse.image_at(10, 10));
            mouse.click(mouse.image_at(300, 10));
            if (closed_first) mouse.double_click(mouse.image_at(300, 200));
        });
        ASSERT_TRUE(piece->eval_region_boxes.empty());
        window.piece_name_list->setCurrentRow(0);
        window.px_size_input->selectAll();
        QTest::keyClicks(window.px_size_input, "288");
        stdout_of([&] { QTest::mouseClick(window.update_button, Qt::LeftButton); });
        ASSERT_EQ(piece->pixel_size_xy, Number(288.0));
        if (!closed_first) {
            EXPECT_TRUE(piece->eval_region_boxes.empty());
            mouse.double_click(mouse.image_at(300, 200));
        }
        std::vector<std::vector<double>> drawn;
        for (const QPointF& v : piece->eval_region) drawn.push_back({v.x(), v.y()});
        EXPECT_EQ(drawn.size(), 3u);
        EXPECT_EQ(piece->eval_region_boxes, get_squares(drawn, Number(257), 0.1));
    }
}

// The region a drawing replaced comes back when the drawing is dropped, tiled
// by the size UPDATE gave the piece meanwhile.
TEST_F(PanelTyped, ARegionBackFromADroppedDrawingIsTiledByTheSizeGivenMeanwhile) {
    auto piece = add_piece(cochlea, "/m/redrawn.tif", 1, 0);
    piece->set_eval_region(vertices);
    piece->set_eval_region_boxes(piece->tile_eval_region());  // no size: a side of 256
    panel.set_state(cochlea);
    panel.show();
    PieceViewerWidget canvas(piece);
    canvas.enableDrawEvalRegionMode();
    canvas_test::Mouse mouse(canvas);
    mouse.click(mouse.image_at(10, 10));
    type_pixel_size(0, "578");
    press_update();
    EXPECT_TRUE(piece->eval_region_boxes.empty());
    canvas.resetAllAnnotationState();
    EXPECT_EQ(piece->eval_region.size(), 3u);
    EXPECT_EQ(piece->eval_region_boxes, get_squares(vertices, Number(128), 0.1));
}

TEST_F(PanelImport, ImportUpdatesFirstThenMakesOnePiecePerNewCandidateAndCloses) {
    panel.show();
    auto a = bound("/m/a.tif", 1);
    add({file("n1.tif")});
    bound("/m/c.tif", 3);
    add({file("n2.tif")});
    panel.candidate_pieces[1].zoom = "n1 zoom";
    panel.candidate_pieces[1].px_size = Number(288);
    events.clear();
    const std::string out = stdout_of([&] { panel.import_button->click(); });
    EXPECT_EQ(events, (std::vector<std::string>{"updatedState", "updatedState", "piecesAdded"}));
    ASSERT_EQ(added.size(), 1u);
    const PieceList& pieces = added[0];
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->filename, panel.candidate_pieces[1].filename.value());
    EXPECT_EQ(pieces[1]->filename, panel.candidate_pieces[3].filename.value());
    for (const auto& c : panel.candidate_pieces) EXPECT_TRUE(c.from_piece);
    EXPECT_EQ(reads, (std::vector<std::string>{*panel.candidate_pieces[1].filename, *panel.candidate_pieces[3].filename}));
    EXPECT_EQ(cursor_while_reading, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(panel.isVisible());

    const auto& n1 = pieces[0];
    EXPECT_EQ(n1->id, tarnel::intake::piece_id_of_path(n1->filename));
    EXPECT_EQ(n1->tree_item->text(0), "n1.tif");
    EXPECT_EQ(n1->get_parent(), cochlea);
    EXPECT_FALSE(cochlea->children.contains(n1->id));  // the shell adds it
    ASSERT_TRUE(n1->pixel_size_xy.has_value());
    EXPECT_FALSE(n1->pixel_size_xy->is_integer());
    EXPECT_EQ(n1->pixel_size_xy->as_double(), 288.0);
    EXPECT_EQ(n1->microscopy_zoom, "n1 zoom");
    EXPECT_EQ(n1->relative_order, 1);

    // One line per candidate, in record order, then the piece's own line.
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);  // 2 updates, 4 candidates, 2 new pieces
    EXPECT_EQ(lines[2].rfind("filename: /m/a.tif, px_size: None, animal: None, piece_order: None, stains: {red: None, "
                             "green: None, blue: None}, microscope: None, zoom: None, list_item: (Base) a.tif, "
                             "from_piece: True",
                             0),
              0u)
        << lines[2];
    EXPECT_EQ(lines[4], "SET MICROSCOPY TYPE: Unspecified");

    // A second IMPORT makes no second piece.
    added.clear();
    panel.import_button->click();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].empty());
    EXPECT_EQ(reads.size(), 2u);
}

TEST_F(PanelImport, ImportOfNothingNewHandsOnAnEmptyList) {
    panel.show();
    EXPECT_EQ(stdout_of([&] { panel.update_state_from_candidates(); }), "");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].empty());
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelImport, AFailedReadHandsOnWhatWasMadeAndKeepsTheRestForLater) {
    panel.show();
    add_files({"a.tif", "bad.tif", "c.tif"});
    const std::string bad = *panel.candidate_pieces[1].filename;
    failing.insert(bad);
    QSignalSpy told(&panel, &ImportImageWidget::importFailed);
    const std::string out = stdout_of([&] { panel.import_button->click(); });
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0].size(), 1u);
    EXPECT_EQ(added[0][0]->filename, *panel.candidate_pieces[0].filename);
    EXPECT_TRUE(panel.candidate_pieces[0].from_piece);
    EXPECT_FALSE(panel.candidate_pieces[1].from_piece);
    EXPECT_FALSE(panel.candidate_pieces[2].from_piece);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(reads.size(), 2u);
    const std::string line = "Could not import " + bad + ": ValueError: cannot decode " + bad;
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    ASSERT_EQ(panel.failures.size(), 1u);
    EXPECT_EQ(panel.failures[0].second.toStdString(), line);
    ASSERT_EQ(told.size(), 1);  // the file by its name, for the status line
    EXPECT_EQ(told[0][0].toString().toStdString(), tarnel::intake::last_path_component(bad));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Once the file reads, IMPORT makes the pieces that are still missing.
    failing.clear();
    panel.import_button->click();
    ASSERT_EQ(added.size(), 2u);
    ASSERT_EQ(added[1].size(), 2u);
    EXPECT_EQ(added[1][0]->filename, bad);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(told.size(), 1);
}

// Given a background runner (the shell's Worker), IMPORT reads with the
// panel disabled, and the pieces join when the reading is done, their ids
// decided against the cochlea as it is then.
TEST_F(PanelImport, ImportInTheBackgroundWaitsDisabledAndDecidesIdsOnAdoption) {
    std::function<void()> work, adopt;
    panel._in_background = [&](std::function<void()> w, std::function<void()> a) {
        work = std::move(w);
        adopt = std::move(a);
    };
    panel.show();
    add_files({"n1.tif", "n2.tif"});
    stdout_of([&] { panel.import_button->click(); });
    ASSERT_TRUE(work && adopt);
    EXPECT_TRUE(panel.importing());
    EXPECT_FALSE(panel.isEnabled());
    panel.update_state_from_candidates();  // a second IMPORT meanwhile starts nothing
    work();
    EXPECT_EQ(reads, (std::vector<std::string>{*panel.candidate_pieces[0].filename, *panel.candidate_pieces[1].filename}));
    EXPECT_TRUE(added.empty());
    const std::int64_t id = tarnel::intake::piece_id_of_path(*panel.candidate_pieces[0].filename);
    auto holder = add_piece(cochlea, "/loaded/meanwhile.tif", id);  // the id was taken while reading
    stdout_of(adopt);
    EXPECT_FALSE(panel.importing());
    EXPECT_TRUE(panel.isEnabled());
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0].size(), 2u);
    EXPECT_EQ(added[0][0]->id, id + 1);
    EXPECT_EQ(added[0][0]->tree_item->get_object_index(), id + 1);
    EXPECT_EQ(added[0][0]->tree_item->text(0), "n1.tif");
    EXPECT_EQ(added[0][0]->get_parent(), cochlea);
    EXPECT_EQ(added[0][1]->filename, *panel.candidate_pieces[1].filename);
    EXPECT_EQ(cochlea->children.at(id), holder);
    for (const auto& c : panel.candidate_pieces) EXPECT_TRUE(c.from_piece);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(PanelImport, NewPiecesNeverTakeAnIdThatIsAlreadyHeld) {
    const std::string path = file("a.tif").toStdString();
    const std::int64_t id = tarnel::intake::piece_id_of_path(path);
    add_piece(cochlea, "/loaded/from/a/document.tif", id);  // a loaded document's piece with that id
    add_piece(cochlea, "/loaded/other.tif", id + 1);
    add({QString::fromStdString(path)});
    panel.import_button->click();
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(added[0].size(), 1u);
    EXPECT_EQ(added[0][0]->id, id + 2);

    // Within one pass: pieces made earlier count as held.
    const auto read = [](const std::string&) { return small_image(); };
    auto first = ImportImageWidget::piece_from_file(path, read, new_cochlea());
    auto second = ImportImageWidget::piece_from_file(path, read, nullptr, {first});
    EXPECT_EQ(first->id, id);
    EXPECT_EQ(second->id, id + 1);
    EXPECT_EQ(second->tree_item->text(0), "a.tif");
}

}  // namespace
