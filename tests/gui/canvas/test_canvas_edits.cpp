// Edits of the active piece, with recording stand-ins for the frequency
// services, and the render settings.
#include <gtest/gtest.h>


#include "tests/gui/canvas/canvas_fixtures.h"
#include "utils/errors.h"

using namespace canvas_test;

namespace {

using W = PieceViewerWidget;

// Stand-ins for assert_validity and assign_frequency that record their calls
// and what the piece looked like at each.
struct FrequencyRecorder {
    std::pair<bool, std::string> answer{true, ""};
    std::vector<std::shared_ptr<Cochlea>> checked;
    std::vector<std::shared_ptr<Cell>> assigned;
    // One entry per assigned cell, in step with `assigned`.
    std::vector<bool> cell_was_selected;

    void install(W& c) {
        c._frequency_services.assert_validity = [this](const std::shared_ptr<Cochlea>& cochlea) {
            checked.push_back(cochlea);
            return answer;
        };
        c._frequency_services.assign_frequency = [this, &c](const std::shared_ptr<Cell>& cell) {
            assigned.push_back(cell);
            // Compares the whole selection, so a cell selected together with others counts as
            // false. This captures the state at the moment of the call, which a check after the
            // edit could not show.
            cell_was_selected.push_back(c.active_piece->selected == std::vector<std::int64_t>{cell->id});
            cell->frequency = 12.5;
        };
    }
};

// A detector cell; cells of different ids lie apart, so suppression keeps them all.
std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& piece, std::int64_t id, double score = 0.9) {
    // Boxes are 5 wide and start 20 apart: id 2 spans x 40 to 45 and id 3 spans 60 to 65.
    const double x = 20.0 * static_cast<double>(id);
    return std::make_shared<Cell>(id, piece, score, std::vector<double>{x, 1, x + 5, 6}, "OHC");
}

TEST(CanvasEdits, ADrawnCellIsAGroundTruthCellOfThePieceSelectedAndGivenItsFrequency) {
    PieceOnCochlea p;
    W c(p.piece);
    FrequencyRecorder rec;
    rec.install(c);
    c.setAnotatingCellType("OHC");
    std::vector<std::string> seen;
    SignalLog log(c);
    // The lambda runs inside the emission, so it sees the piece exactly as a receiver would.
    // Checking after the edit would also pass if the frequency were set too late, after the
    // signal.
    QObject::connect(&c, &W::selected_child_changed, [&](const auto& items) {
        // Receivers find the cell in the piece, selected, with its frequency.
        auto drawn = std::dynamic_pointer_cast<Cell>(items.at(0));
        seen.push_back(p.piece->children.contains(drawn->id) && drawn->frequency == 12.5 ? "ready" : "not ready");
    });
    // The second pair of numbers is smaller than the first on both axes, as when a box is dragged
    // up and to the left. The check of `bbox` below would fail if the edit put the corners in
    // order.
    c.addGTCellToParent(std::nullopt, std::vector<double>{40, 30, 10, 20});

    ASSERT_TRUE(p.piece->children.contains(0));
    auto drawn = std::dynamic_pointer_cast<Cell>(p.piece->children.at(0));
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(drawn->groundTruth());
    EXPECT_EQ(drawn->type, "OHC");
    EXPECT_EQ(drawn->get_creator(), "user");
    EXPECT_EQ(drawn->score, 1.0);
    EXPECT_EQ(drawn->bbox, (std::vector<double>{40, 30, 10, 20}));  // stored as given
    EXPECT_FALSE(drawn->mask_verticies);
    EXPECT_EQ(drawn->get_parent(), p.piece);
    EXPECT_EQ(p.piece->selected, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(rec.checked, (std::vector<std::shared_ptr<Cochlea>>{p.cochlea}));
    EXPECT_EQ(rec.assigned, (std::vector<std::shared_ptr<Cell>>{drawn}));
    // The selection has to be made before the frequency is assigned; the reverse order would
    // record false here.
    EXPECT_EQ(rec.cell_was_selected, (std::vector<bool>{true}));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"selected_child_changed([0])", "updated_state"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"ready"}));
}

TEST(CanvasEdits, ACellOfAnInvalidCochleaGetsNoFrequencyButIsStillAnnounced) {
    PieceOnCochlea p;
    W c(p.piece);
    FrequencyRecorder rec;
    // The edit reads the verdict: with false it must skip assign_frequency, yet still add the
    // cell, select it and send both signals.
    rec.answer = {false, "no path"};
    rec.install(c);
    SignalLog log(c);
    c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
    EXPECT_TRUE(rec.assigned.empty());
    EXPECT_FALSE(std::dynamic_pointer_cast<Cell>(p.piece->children.at(0))->frequency);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"selected_child_changed([0])", "updated_state"}));
}

TEST(CanvasEdits, ADrawnCellRecordsTheAdjustmentsAsTheyWereWhenItWasDrawn) {
    PieceOnCochlea p;
    W c(p.piece);
    FrequencyRecorder rec;
    rec.install(c);
    c.setActivePiece(p.piece);
    auto first = ChannelAdjustment::piece_default(0);
    first->brightness = tarnel::Number(int64_t{30});
    c.adjustImage(first);
    c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
    // Later adjustments, by a new record or by writing to the shared one.
    auto later = ChannelAdjustment::piece_default(0);
    later->brightness = tarnel::Number(int64_t{-70});
    c.adjustImage(later);
    first->brightness = tarnel::Number(int64_t{99});
    const auto& recorded = std::dynamic_pointer_cast<Cell>(p.piece->children.at(0))->get_image_adjustments_at_creation();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 3u);
    // Shows that the values were copied when the cell was drawn. A cell that shared `first` would
    // read 99 here, and one that followed the piece's current adjustments would read -70.
    EXPECT_EQ((*recorded)[0]->brightness, tarnel::Number(int64_t{30}));
    EXPECT_NE((*recorded)[0], p.piece->adjustments[0]);
}

// Each case draws two children in a row, so the second id also shows that the first one is now
// taken.
TEST(CanvasEdits, ChildrenTakeTheSmallestFreeIdSharedByCellsAndSynapses) {
    struct Case {
        std::vector<std::int64_t> candidates;
        bool synapse;
        std::vector<std::int64_t> expected;  // ids of two children drawn one after the other
    };
    // With 0, 1 and 3 taken, the first child fills the gap at 2 and the second skips 3 and gets 4.
    // In the synapse cases the ids in use belong to cells, so separate numbering for the two kinds
    // would give 0 and 1 in the last case instead of 0 and 2.
    const Case cases[] = {
        {{}, false, {0, 1}},
        {{0, 1, 3}, false, {2, 4}},
        {{0, 1, 2, 3, 4}, true, {5, 6}},
        {{1}, true, {0, 2}},
    };
    for (const Case& k : cases) {
        PieceOnCochlea p;
        for (auto id : k.candidates) p.piece->add_children({cell(p.piece, id)});
        W c(p.piece);
        FrequencyRecorder rec;
        rec.install(c);
        std::vector<std::int64_t> got;
        for (int i = 0; i < 2; ++i) {
            if (k.synapse)
                c.addSynapseToParent(1, 2, 3, 4);
            else
                c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
            // A drawn child becomes the only selection, so its id can be read from there for cells
            // and synapses alike.
            got.push_back(p.piece->selected.at(0));
        }
        EXPECT_EQ(got, k.expected) << tarnel::text::of(k.candidates);
    }
}

TEST(CanvasEdits, HiddenCandidatesKeepTheirIdsAndDeletedIdsAreFreeAgain) {
    PieceOnCochlea p;
    p.piece->add_children({cell(p.piece, 0, 0.1), cell(p.piece, 1, 0.9)});  // 0 is below the threshold
    ASSERT_FALSE(p.piece->children.contains(0));
    W c(p.piece);
    FrequencyRecorder rec;
    rec.install(c);
    p.piece->set_selected_children({1});
    c.deleteActiveChildren();
    c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
    // Id 1 was freed by the deletion, while 0 still belongs to the hidden candidate. Looking for a
    // free id among the visible children alone would give 0 and clash with that candidate.
    EXPECT_EQ(p.piece->selected, (std::vector<std::int64_t>{1}));
}

TEST(CanvasEdits, ThresholdsShowADrawnCellAlwaysAndADrawnSynapseOnlyAboveThem) {
    PieceOnCochlea p;
    // Drawn children score 1.0. A synapse that only equals a threshold of 1.0 is not shown, since
    // it has to lie above it.
    p.piece->set_thresholds({0.5, 1.0});
    W c(p.piece);
    FrequencyRecorder rec;
    rec.install(c);
    SignalLog log(c);
    c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
    c.addSynapseToParent(5, 6, 7, 8);
    EXPECT_TRUE(p.piece->children.contains(0));
    // `_candidate_children` holds what the piece owns, shown or not, while `children` holds what
    // passes the thresholds. The synapse is therefore kept with id 1, though it is not visible.
    EXPECT_TRUE(p.piece->_candidate_children.contains(1));
    EXPECT_FALSE(p.piece->children.contains(1));
    // The hidden synapse cannot be selected, so the second announcement carries an empty list, and
    // the cell selected before it is no longer selected either.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"selected_child_changed([0])", "updated_state",
                                                   "selected_child_changed([])", "updated_state"}));
}

TEST(CanvasEdits, ADrawnSynapseHangsUnderThePieceWithItsEndPoints) {
    PieceOnCochlea p;
    p.piece->add_children({cell(p.piece, 0)});
    // A cell is selected before the synapse is drawn, to show that the synapse still gets the
    // piece as its parent and not the selected cell.
    p.piece->set_selected_children({0});
    W c(p.piece);
    SignalLog log(c);
    c.addSynapseToParent(1.5, 2, 3, 4.5);
    auto s = std::dynamic_pointer_cast<Synapse>(p.piece->children.at(1));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pos0, (std::vector<double>{1.5, 2}));
    EXPECT_EQ(s->pos1, (std::vector<double>{3, 4.5}));
    EXPECT_EQ(s->score, 1.0);
    EXPECT_EQ(s->get_parent(), p.piece);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"selected_child_changed([1])", "updated_state"}));
}

TEST(CanvasEdits, ABoxThatIsNoBoxAddsNothing) {
    PieceOnCochlea p;
    W c(p.piece);
    FrequencyRecorder rec;
    rec.install(c);
    SignalLog log(c);
    // With neither argument given there is no box to build from. The error must come before the
    // piece, the services or the signals are touched.
    EXPECT_THROW(c.addGTCellToParent(), tarnel::ValueError);
    // Looks at the candidates and not only the visible children, so that a cell added but hidden
    // would be noticed too.
    EXPECT_TRUE(p.piece->_candidate_children.empty());
    EXPECT_TRUE(log.lines.empty() && rec.checked.empty());
}

TEST(CanvasEdits, WithoutAnActivePieceEveryEditDoesNothingAndSaysSo) {
    CountingCanvas c;
    show_and_settle(c);
    FrequencyRecorder rec;
    rec.install(c);
    // Filled by hand so that the checks below can tell that clearFreqPath leaves the canvas's own
    // path fields alone when no piece is shown.
    c._freq_path_buffer = {{1, 2}};
    c._freq_mouse_pos = {1, 2};
    SignalLog log(c);
    StdoutCatcher out;
    c.addGTCellToParent(std::nullopt, std::vector<double>{1, 2, 3, 4});
    c.addSynapseToParent(1, 2, 3, 4);
    c.deleteActiveChildren();
    EXPECT_FALSE(repaints(c, [&] { c.clearROI(); }));
    EXPECT_FALSE(repaints(c, [&] { c.clearFreqPath(); }));
    // Unlike the two clearing edits, reversing asks for a repaint even when there is nothing to
    // reverse.
    EXPECT_TRUE(repaints(c, [&] { c.reverseFreqPath(); }));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(rec.checked.empty());
    EXPECT_EQ(c._freq_path_buffer, (Piece::Path{{1, 2}}));
    EXPECT_EQ(c._freq_mouse_pos, (std::vector<double>{1, 2}));
    for (const char* op : {"addGTCellToParent", "addSynapseToParent", "deleteActiveChildren", "clearROI",
                           "clearFreqPath", "reverseFreqPath"})
        EXPECT_NE(out.text().find(std::string(op) + ": no image is shown"), std::string::npos) << op;
}

TEST(CanvasEdits, DeleteRemovesTheSelectionAndAnnouncesItOnceInSelectionOrder) {
    PieceOnCochlea p;
    p.piece->add_children({cell(p.piece, 0), cell(p.piece, 1), cell(p.piece, 2), cell(p.piece, 3)});
    // Deliberately not in id order: the signal must list 2, 0, 3 as selected, not 0, 2, 3.
    p.piece->set_selected_children({2, 0, 3});
    CountingCanvas c(p.piece);
    show_and_settle(c);
    SignalLog log(c);
    // Deleting asks for no repaint of its own; it only sends the signal.
    EXPECT_FALSE(repaints(c, [&] { c.deleteActiveChildren(); }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"children_removed([2, 0, 3])"}));
    EXPECT_TRUE(p.piece->selected.empty());
    EXPECT_EQ(p.piece->children.keys(), (std::vector<std::int64_t>{1}));
    c.deleteActiveChildren();  // nothing selected: no signal
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(CanvasEdits, ADeletionThatFailsPartWayStillAnnouncesWhatWasRemoved) {
    PieceOnCochlea p;
    PieceOnCochlea other(10, 10, 5);
    // The second selected cell names a parent that does not hold it.
    auto stray = cell(other.piece, 1);
    p.piece->add_children({cell(p.piece, 0), stray, cell(p.piece, 2)});
    p.piece->set_selected_children({0, 1, 2});
    W c(p.piece);
    SignalLog log(c);
    // Cell 0 goes first, cell 1 raises the error and cell 2 is never reached. The error still gets
    // to the caller, but only after the signal for cell 0, so receivers do not keep a cell that is
    // gone.
    EXPECT_THROW(c.deleteActiveChildren(), tarnel::KeyError);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"children_removed([0])"}));
    EXPECT_FALSE(p.piece->_candidate_children.contains(0));
    EXPECT_TRUE(p.piece->_candidate_children.contains(2));
}

TEST(CanvasEdits, ClearROIAndClearFreqPathEmptyThePieceAndTheCanvasPathFields) {
    PieceOnCochlea p;
    auto c0 = cell(p.piece, 0);
    p.piece->add_children({c0});
    p.piece->set_eval_region(std::vector<std::vector<double>>{{1, 2}, {3, 4}});
    p.piece->set_eval_region_boxes({{1, 2, 256, 256}});
    p.piece->set_freq_path(Piece::Path{{0, 0}, {50, 0}});
    // Setting the path gave the cell its line to it. Without this check, the later one that the
    // line is gone could pass without the clearing having done anything.
    ASSERT_TRUE(c0->line_to_closest_path);
    CountingCanvas c(p.piece);
    show_and_settle(c);
    c._freq_path_buffer = {{1, 1}};
    c._freq_mouse_pos = {2, 2};
    SignalLog log(c);
    EXPECT_TRUE(repaints(c, [&] { c.clearROI(); }));
    EXPECT_TRUE(p.piece->eval_region.empty() && p.piece->eval_region_boxes.empty());
    EXPECT_TRUE(repaints(c, [&] { c.clearFreqPath(); }));
    EXPECT_FALSE(p.piece->freq_path);
    EXPECT_FALSE(c0->line_to_closest_path);
    // The piece's path and the canvas's fields for a path being drawn are separate state, and
    // clearFreqPath has to empty both.
    EXPECT_TRUE(c._freq_path_buffer.empty() && c._freq_mouse_pos.empty() && c._freq_path.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(CanvasEdits, ReverseFreqPath) {
    PieceOnCochlea p;
    p.piece->set_freq_path(Piece::Path{{0, 0}, {1, 1}, {2, 0}});
    CountingCanvas c(p.piece);
    show_and_settle(c);
    SignalLog log(c);
    // While a path is being drawn: nothing reversed, nothing sent, but a repaint.
    c._freq_path_buffer = {{5, 5}};
    EXPECT_TRUE(repaints(c, [&] { c.reverseFreqPath(); }));
    EXPECT_EQ(p.piece->freq_path, (Piece::Path{{0, 0}, {1, 1}, {2, 0}}));
    EXPECT_TRUE(log.lines.empty());
    c._freq_path_buffer.clear();
    c.reverseFreqPath();
    EXPECT_EQ(p.piece->freq_path, (Piece::Path{{2, 0}, {1, 1}, {0, 0}}));
    c.reverseFreqPath();
    EXPECT_EQ(p.piece->freq_path, (Piece::Path{{0, 0}, {1, 1}, {2, 0}}));
    c.clearFreqPath();
    c.reverseFreqPath();
    EXPECT_FALSE(p.piece->freq_path);
    // Three signals from four reversals: two that turned the path round and the one after the
    // clearing, which is announced although no path is left. The reversal during drawing and the
    // clearing itself send none.
    EXPECT_EQ(log.lines, std::vector<std::string>(3, "tonotopyPathEdited(True)"));
}

TEST(CanvasSettings, RenderHintsAreReplacedWhole) {
    CountingCanvas c;
    show_and_settle(c);
    RenderHintDict hint;
    hint.synapse = false;
    EXPECT_TRUE(repaints(c, [&] { c.setRenderHint(hint); }));
    // Compares the whole record, so the fields left at their defaults must arrive as well as the
    // one changed.
    EXPECT_EQ(c.render_hints, hint);
}

TEST(CanvasSettings, RenderParamsSetResetAndFailPartWay) {
    CountingCanvas c;
    show_and_settle(c);
    RenderStyleDict style;
    style.ihc_color = "#010203";
    style.ohc_color = "#0A0B0C";
    style.ihc_stroke = 4;
    style.eval_region_transparency = 33;
    // The alpha comes last here: 80 in hexadecimal is 128. QColor's own reading of eight digits
    // puts alpha first and would give a different colour.
    style.freq_line_color = "#ffffff80";
    style.freq_line_stroke = 9;
    EXPECT_TRUE(repaints(c, [&] { c.setRenderParams(style); }));
    EXPECT_EQ(c.ihc_color, QColor(1, 2, 3));
    EXPECT_EQ(c.ohc_color, QColor(10, 11, 12));
    EXPECT_EQ(c.ihc_stroke, 4);
    EXPECT_EQ(c.eval_region_transparency, 33);
    EXPECT_EQ(c.freq_line_color, QColor(255, 255, 255, 128));
    EXPECT_EQ(c.freq_line_stroke, 9);

    // A bad colour text late in the record: what came before it is in force.
    RenderStyleDict late = style;
    late.ihc_stroke = 6;
    late.apex_point_color = "red";
    late.freq_line_stroke = 11;
    // The inner check catches the error inside the lambda, so the outer one can go on to tell that
    // a failed call asks for no repaint.
    EXPECT_FALSE(repaints(c, [&] { EXPECT_THROW(c.setRenderParams(late), tarnel::ValueError); }));
    EXPECT_EQ(c.ihc_stroke, 6);
    // Settings are applied one after the other and not undone. The cell stroke of 6 came before
    // the bad colour and stays, while the line stroke of 11 came after it and was never reached,
    // so 9 remains.
    EXPECT_EQ(c.freq_line_stroke, 9);
    // A bad cell colour: nothing changes.
    RenderStyleDict early = style;
    early.ihc_stroke = 8;
    early.ohc_color = "#12345";
    EXPECT_THROW(c.setRenderParams(early), tarnel::ValueError);
    // The cell colours are read before any stroke is stored, so the 8 is not taken and the 6 from
    // the previous failed call is still in force.
    EXPECT_EQ(c.ihc_stroke, 6);

    // Resetting asks for no repaint, unlike setting the parameters.
    EXPECT_FALSE(repaints(c, [&] { c.resetRenderParams(); }));
    W fresh;
    EXPECT_EQ(c.ihc_color, fresh.ihc_color);
    EXPECT_EQ(c.freq_line_color, fresh.freq_line_color);
    EXPECT_EQ(std::vector<int>({c.ihc_stroke, c.ohc_stroke, c.ihc_transparency, c.ohc_transparency,
                                c.eval_region_stroke, c.eval_region_transparency, c.freq_line_stroke}),
              std::vector<int>({1, 1, 128, 128, 1, 100, 2}));
}

TEST(CanvasSettings, AnnotatingCellTypeTakesOnlyOHCOrIHC) {
    W c;
    c.setAnotatingCellType("OHC");
    EXPECT_EQ(c._cell_type, "OHC");
    StdoutCatcher out;
    // The comparison is case-sensitive. A refused type raises nothing to the caller: it is
    // reported on standard output and the previous type stays.
    c.setAnotatingCellType("ihc");
    EXPECT_EQ(c._cell_type, "OHC");
    // The whole text is compared, spelling included, so a change to the canvas's message has to be
    // made here too.
    EXPECT_EQ(out.text(),
              "setAnotatingCellType: ValueError: Tried to set annotating cell type to somethign nonsensical: ihc\n");
    c.setAnotatingCellType("IHC");
    EXPECT_EQ(c._cell_type, "IHC");
}

TEST(CanvasSettings, EvalWindowIsSetQuietlyAndClearedWithARepaint) {
    CountingCanvas c;
    show_and_settle(c);
    EXPECT_FALSE(repaints(c, [&] { c.setEvalWindow({1, 2, 30, 40}); }));
    EXPECT_EQ(c._eval_window, (std::vector<double>{1, 2, 30, 40}));
    EXPECT_TRUE(repaints(c, [&] { c.clearEvalWindow(); }));
    EXPECT_FALSE(c._eval_window);
}

TEST(RenderRecords, MapsRoundTripAndNameAMissingKey) {
    RenderStyleDict style;
    style.ohc_stroke = 3;
    style.apex_point_color = "#abcdef";
    EXPECT_EQ(render_style_from_map(to_map(style)), style);
    RenderHintDict hint;
    hint.box = false;
    EXPECT_EQ(render_hint_from_map(to_map(hint)), hint);

    QVariantMap map = to_map(style);
    map.remove("freq_line_stroke");
    try {
        render_style_from_map(map);
        FAIL() << "no error";
    } catch (const tarnel::KeyError& e) {
        // The error's text is the bare key, without quotes or further words.
        EXPECT_STREQ(e.what(), "freq_line_stroke");
    }
    map = to_map(style);
    map["ihc_stroke"] = 2.0;  // a whole number read back from a document
    EXPECT_EQ(render_style_from_map(map).ihc_stroke, 2);
    // Only whole numbers pass as a stroke: 2.0 is read as 2, but 2.5 is refused and not cut down
    // to 2.
    map["ihc_stroke"] = 2.5;
    EXPECT_THROW(render_style_from_map(map), tarnel::TypeError);
    QVariantMap hints = to_map(hint);
    // QVariant would turn this text into true by itself, so the reader has to check the stored
    // type before converting.
    hints["synapse"] = "yes";
    EXPECT_THROW(render_hint_from_map(hints), tarnel::TypeError);
}

}  // namespace
