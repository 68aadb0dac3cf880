// Live evaluation of one square of a piece.
#include "tests/state/piece_fixtures.h"
#include "utils/errors.h"

using namespace tarnel;
using PieceLive = PieceTest;

namespace {

// Columns come first here, x before y, while ImageArray::block takes rows first as {r0, r1, c0,
// c1}. So area(4, 8, 20, 30) covers block({8, 30, 4, 20}).
std::vector<Number> area(Number x0, Number y0, Number x1, Number y1) { return {x0, y0, x1, y1}; }

// Each call returns a new record, so a test can tell by pointer which adjustment a piece holds.
ChannelAdjustmentPtr brighten(std::int64_t channel) {
    auto a = std::make_shared<ChannelAdjustment>();
    a->channel = channel;
    a->brightness = Number(40);
    a->contrast = Number(0.0);
    return a;
}

// Samples of the display buffer that differ from the image, as (row, col, channel).
std::vector<std::array<std::int64_t, 3>> changed(const Piece& p) {
    std::vector<std::array<std::int64_t, 3>> out;
    for (std::int64_t r = 0; r < p.image.rows(); ++r)
        for (std::int64_t c = 0; c < p.image.cols(); ++c)
            for (std::int64_t ch = 0; ch < p.image.channels(); ++ch)
                if (p._display_image_buffer.get(r, c, ch) != p.image.get(r, c, ch)) out.push_back({r, c, ch});
    return out;
}

// All changed samples lie in rows [r0, r1), columns [c0, c1) of one channel, and there are n of them.
void expect_changed_block(const Piece& p, std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1,
                          std::int64_t ch) {
    // The count and the bounds together prove that the whole block changed: changed() lists a
    // sample at most once, so (r1 - r0) * (c1 - c0) samples inside the block leave no gap. Rows 20
    // to 276 and columns 10 to 266 need 256 * 256 = 65536.
    const auto diff = changed(p);
    EXPECT_EQ(static_cast<std::int64_t>(diff.size()), (r1 - r0) * (c1 - c0));
    for (const auto& d : diff) {
        EXPECT_TRUE(d[0] >= r0 && d[0] < r1 && d[1] >= c0 && d[1] < c1 && d[2] == ch)
            << d[0] << "," << d[1] << "," << d[2];
        // HasFailure also sees failures from earlier in the test, the size check above included,
        // so after one the loop ends at its first sample instead of printing thousands of lines.
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace

TEST_F(PieceLive, EnteringSavesTheSquareAndSharesTheAdjustmentRecords) {
    auto p = make_piece(gradient(300, 300));
    // Stored before live mode starts, so that entering has proposals to drop; both live lists must
    // be empty below.
    p->set_live_children({cell(1, 0.9)});
    EXPECT_EQ(stdout_of([&] { p->enable_live_mode(area(0, 0, 255, 255)); }), "set area: [0, 0, 255, 255]\n");
    EXPECT_TRUE(p->live_mode);
    EXPECT_EQ(p->live_area, area(0, 0, 255, 255));
    ASSERT_TRUE(p->_previous_live_image_buffer);
    EXPECT_EQ(*p->_previous_live_image_buffer, p->image.block({0, 255, 0, 255}));
    EXPECT_TRUE(p->live_children.empty() && p->_candidate_live_children.empty());
    // Shared pointers compare by address, so both lists must hold the very same records after
    // entering. A live adjustment therefore has to replace its entry in live_adjustments: editing
    // the shared record would change the piece's own one too.
    for (size_t c = 0; c < 3; ++c) EXPECT_EQ(p->live_adjustments[c], p->adjustments[c]);
    EXPECT_NE(&p->live_adjustments, &p->adjustments);
}

TEST_F(PieceLive, HalvesRoundToEvenAndTheAreaIsKeptAsGiven) {
    auto p = make_piece(gradient(300, 300));
    // To even, 10.5 becomes 10, 20.5 becomes 20, 100.5 becomes 100 and 200.5 becomes 200. Rounding
    // halves up would give rows 21 to 201 and columns 11 to 101 instead.
    stdout_of([&] { p->enable_live_mode(area(10.5, 20.5, 100.5, 200.5)); });
    EXPECT_EQ(*p->_previous_live_image_buffer, p->image.block({20, 200, 10, 100}));
    ASSERT_TRUE(p->live_area);
    EXPECT_FALSE(p->live_area->number(0).is_integer());
    EXPECT_EQ((*p->live_area)[0], 10.5);
    // The area is printed as given, but the pixels follow the rounded one: 180 rows by 90 columns,
    // 16200 samples of channel 2.
    const std::string line = stdout_of([&] { p->apply_adjustment(brighten(2)); });
    EXPECT_EQ(line, "[10.5, 20.5, 100.5, 200.5]\n");
    expect_changed_block(*p, 20, 200, 10, 100, 2);
}

TEST_F(PieceLive, AdjustmentsTouchOnlyTheSquareAndGoToTheLiveRecords) {
    auto p = make_piece(gradient(300, 300));
    stdout_of([&] { p->enable_live_mode(area(10, 20, 266, 276)); });
    // A copy of the list of pointers, taken after entering; the last check uses it to show that no
    // entry was replaced.
    const auto own = p->adjustments;
    auto live = brighten(1);
    EXPECT_EQ(stdout_of([&] { p->apply_adjustment(live); }), "[10, 20, 266, 276]\n");
    expect_changed_block(*p, 20, 276, 10, 266, 1);
    EXPECT_EQ(p->live_adjustments[1], live);
    EXPECT_EQ(p->adjustments, own);
}

TEST_F(PieceLive, ResetPutsTheSavedPixelsBackOnce) {
    auto p = make_piece(gradient(64, 64));
    stdout_of([&] { p->enable_live_mode(area(4, 8, 20, 30)); });
    // Two adjustments on different channels but one reset: the saved block dates from entering,
    // not from before the latest adjustment, so both must vanish.
    stdout_of([&] {
        p->apply_adjustment(brighten(0));
        p->apply_adjustment(brighten(2));
    });
    const std::string out = stdout_of([&] { p->reset_live_mode_adjustment(); });
    EXPECT_EQ(out.rfind("Resetting to previous\n", 0), 0u);
    // The second printed line is the mean of the block put back, taken over its channels together:
    // 22 rows * 16 columns * 3 channels = 1056 samples.
    const double mean = std::stod(out.substr(out.find('\n') + 1));
    double sum = 0;
    const ImageArray block = p->image.block({8, 30, 4, 20});
    for (std::int64_t r = 0; r < block.rows(); ++r)
        for (std::int64_t c = 0; c < block.cols(); ++c)
            for (std::int64_t ch = 0; ch < 3; ++ch) sum += block.get(r, c, ch);
    EXPECT_DOUBLE_EQ(mean, sum / static_cast<double>(block.size()));
    EXPECT_EQ(p->_display_image_buffer, p->image);
    EXPECT_FALSE(p->_previous_live_image_buffer);
    // With the saved block gone, a second reset has nothing to restore and prints nothing; live
    // mode itself stays on.
    EXPECT_EQ(stdout_of([&] { p->reset_live_mode_adjustment(); }), "");
    EXPECT_TRUE(p->live_mode);

    auto off = make_piece();
    EXPECT_EQ(stdout_of([&] { off->reset_live_mode_adjustment(); }), "");
}

TEST_F(PieceLive, MovingTheSquareRestoresTheOldOneFirst) {
    auto p = make_piece(gradient(100, 100));
    stdout_of([&] {
        p->enable_live_mode(area(0, 0, 30, 30));
        p->apply_adjustment(brighten(1));
        // Entering again without leaving must first put the old block back. Otherwise channel 1
        // would stay brightened in rows and columns 0 to 30, and the pixels to undo it would be
        // lost when the new block replaces the saved one.
        p->enable_live_mode(area(50, 50, 90, 90));
    });
    EXPECT_EQ(p->_display_image_buffer, p->image);
    EXPECT_EQ(*p->_previous_live_image_buffer, p->image.block({50, 90, 50, 90}));
    stdout_of([&] {
        p->apply_adjustment(brighten(1));
        p->enable_live_mode(area(50, 50, 90, 90));  // the same square again
    });
    EXPECT_EQ(p->_display_image_buffer, p->image);
    // For the same square the order shows in the saved block: one copied from the display buffer
    // before the restore would hold brightened pixels.
    EXPECT_EQ(*p->_previous_live_image_buffer, p->image.block({50, 90, 50, 90}));
}

TEST_F(PieceLive, SquaresReachingPastTheImageAreCutToIt) {
    auto p = make_piece(gradient(40, 50));
    // The image has 40 rows and 50 columns, so x from 30 to 80 is cut to columns 30 to 50 and y
    // from -10 to 25 to rows 0 to 25, which makes 500 changed samples per channel. The reset must
    // write to the same cut rectangle.
    stdout_of([&] { p->enable_live_mode(area(30, -10, 80, 25)); });
    EXPECT_EQ(*p->_previous_live_image_buffer, p->image.block({0, 25, 30, 50}));
    stdout_of([&] { p->apply_adjustment(brighten(0)); });
    expect_changed_block(*p, 0, 25, 30, 50, 0);
    stdout_of([&] { p->reset_live_mode_adjustment(); });
    EXPECT_EQ(p->_display_image_buffer, p->image);

    stdout_of([&] {
        p->enable_live_mode(area(500, 500, 600, 600));  // wholly outside: nothing to save or adjust
        p->apply_adjustment(brighten(0));
        p->reset_live_mode_adjustment();
    });
    EXPECT_EQ(p->_display_image_buffer, p->image);
}

TEST_F(PieceLive, LeavingKeepsThePixelsAndRefiltersTheChildren) {
    auto p = make_piece(gradient(64, 64));
    p->add_children({cell(1, 0.6), cell(2, 0.9, {40, 40, 50, 50})});
    stdout_of([&] {
        p->enable_live_mode(area(0, 0, 16, 16));
        p->apply_adjustment(brighten(0));
    });
    // The second threshold is the lowest score. 0.7 rules out child 1 at 0.6, but it takes effect
    // on the children only when disable_live_mode filters them again.
    p->set_thresholds({0.5, 0.7});
    EXPECT_EQ(keys(p->children), (Ids{1, 2}));  // live mode filters only the live proposals
    p->set_live_children({cell(5, 0.9)});
    p->disable_live_mode();
    EXPECT_FALSE(p->live_mode);
    EXPECT_FALSE(p->live_area);
    EXPECT_FALSE(p->_previous_live_image_buffer);
    EXPECT_TRUE(p->live_children.empty() && p->_candidate_live_children.empty());
    EXPECT_EQ(keys(p->children), (Ids{2}));
    // The brightened 16 * 16 square stays in the display buffer, and without the saved block the
    // reset below can no longer undo it.
    expect_changed_block(*p, 0, 16, 0, 16, 0);
    EXPECT_EQ(stdout_of([&] { p->reset_live_mode_adjustment(); }), "");

    auto never = make_piece();
    never->disable_live_mode();
    EXPECT_FALSE(never->live_mode);
}

TEST_F(PieceLive, LiveFilterHasNoGroundTruthExemptionAndLeavesChildrenAlone) {
    auto own = cell(1, 0.9);
    piece->add_child(own);
    piece->selected = {1};
    auto at_threshold = cell(1, 0.5, {0, 0, 10, 10});  // the same id as a child: independent
    auto strong = cell(2, 0.9, {20, 20, 30, 30});
    // Shares 9 * 10 = 90 of a union of 110 with the strong box, an overlap of about 0.82: over the
    // default limit of 0.5, but under the 0.95 set later.
    auto under_strong = cell(3, 0.8, {21, 20, 31, 30});
    auto truth = cell(4, 0.1, {50, 50, 60, 60}, true);
    piece->set_live_children({at_threshold, strong, under_strong, truth});  // live mode off: still stored
    EXPECT_EQ(keys(piece->_candidate_live_children), (Ids{1, 2, 3, 4}));
    // Cell 1 falls because a score must be above 0.5, not equal to it, cell 3 because it overlaps
    // the stronger cell 2, and cell 4 because its 0.1 counts even for ground truth.
    EXPECT_EQ(keys(piece->live_children), (Ids{2}));

    // Entering empties the live lists, so the proposals have to be set again afterwards.
    stdout_of([&] { piece->enable_live_mode(area(0, 0, 8, 8)); });
    piece->set_live_children({at_threshold, strong, under_strong, truth});
    // Lowered so that the check below shows set_thresholds itself raising the flag.
    piece->_children_changed = false;
    piece->set_thresholds({0.95, 0.3});
    // The lower score limit of 0.3 admits cell 1 and the higher overlap limit of 0.95 admits cell
    // 3, while cell 4 at 0.1 still stays out.
    EXPECT_EQ(keys(piece->live_children), (Ids{2, 1, 3}));
    EXPECT_TRUE(piece->_children_changed);
    EXPECT_EQ(keys(piece->children), (Ids{1}));
    EXPECT_EQ(piece->selected, (Ids{1}));
    EXPECT_EQ(row_ids(), (Ids{1}));

    piece->set_live_children({});  // nothing new: the earlier proposals stay
    EXPECT_EQ(keys(piece->live_children), (Ids{2, 1, 3}));
    piece->clear_live_mode_children();
    EXPECT_TRUE(piece->live_children.empty() && piece->_candidate_live_children.empty());
}

TEST_F(PieceLive, AnAreaWithoutFourValuesIsRefusedBeforeAnythingChanges) {
    const std::string out = stdout_of([&] {
        EXPECT_THROW(piece->enable_live_mode(std::vector<Number>{Number(1), Number(2), Number(3)}), ValueError);
    });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(piece->live_mode);
    EXPECT_FALSE(piece->live_area);
    // Four values are not enough: a NaN corner gives no pixel position and ends in the same error.
    EXPECT_THROW(stdout_of([&] { piece->enable_live_mode(area(0, 0, NAN, 4)); }), ValueError);
}
