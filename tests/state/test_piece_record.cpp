// Construction, metadata and the evaluation tile rule of a piece.
#include <cmath>
#include <limits>

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "tests/state/piece_fixtures.h"
#include "utils/errors.h"

using namespace tarnel;
using PieceRecord = PieceTest;
using tarnel::text::of;

TEST_F(PieceRecord, ConstructionHoldsTheDefaults) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    // The id needs 64 bits, so a narrower type on the way to the tree item would show in
    // get_object_index below. Passing the cochlea sets only the parent link.
    auto p = make_piece(gradient(1040, 1388), -9'000'000'000'000'000'000LL, cochlea);
    // The box runs rows first: the third value is the row count and the fourth the column count,
    // the opposite of the x-first order used for the live area.
    EXPECT_EQ(p->bbox, (std::vector<double>{0, 0, 1040, 1388}));
    EXPECT_EQ(p->id, -9'000'000'000'000'000'000LL);
    EXPECT_EQ(p->get_parent(), cochlea);
    EXPECT_TRUE(cochlea->children.empty());  // the caller adds it
    EXPECT_EQ(p->score, 1.0);
    EXPECT_EQ(p->filename, "piece.tif");
    EXPECT_EQ(p->device, "CPU");
    EXPECT_EQ(p->display_image_buffer(), p->image);

    ASSERT_TRUE(p->tree_item);
    EXPECT_EQ(p->tree_item->text(0), "Piece");
    EXPECT_EQ(p->tree_item->get_object_index(), p->id);
    EXPECT_TRUE(p->tree_item->flags() & Qt::ItemIsEditable);

    ASSERT_EQ(p->adjustments.size(), 3u);
    ASSERT_EQ(p->live_adjustments.size(), 3u);
    for (std::int64_t c = 0; c < 3; ++c) {
        const auto& a = *p->adjustments[static_cast<size_t>(c)];
        EXPECT_EQ(a.channel, c);
        // A Number remembers whether it was given as an integer, so the defaults must be the
        // integers 0 and 1 and not just equal 0.0 and 1.0.
        EXPECT_TRUE(a.brightness.is_integer());
        EXPECT_EQ(a.brightness.as_double(), 0.0);
        EXPECT_TRUE(a.contrast.is_integer());
        EXPECT_EQ(a.contrast.as_double(), 1.0);
        EXPECT_FALSE(a.saturation);
        // A new piece has separate live and own records with equal values; they become the same
        // objects only once enable_live_mode shares them.
        EXPECT_NE(p->adjustments[static_cast<size_t>(c)], p->live_adjustments[static_cast<size_t>(c)]);
        EXPECT_EQ(p->live_adjustments[static_cast<size_t>(c)]->contrast, a.contrast);
    }

    ASSERT_EQ(p->histogram.size(), 3u);
    for (const auto& h : p->histogram) {
        // Every pixel must land in exactly one bin, so the counts of a channel add up to 1040 *
        // 1388 = 1443520. A sample missed at either end of the range would lower the sum.
        std::int64_t total = 0;
        for (auto v : h.values) total += v;
        EXPECT_EQ(total, 1040 * 1388);
        EXPECT_EQ(h.positions.size(), h.values.size());
    }

    // The stain label differs from the optional fields below: it is present from the start, with
    // its colours unset, and becomes absent only through clear_stain_labels.
    ASSERT_TRUE(p->stain_label);
    EXPECT_EQ(*p->stain_label, StainLabelDict{});
    EXPECT_FALSE(p->stain_label->red);
    EXPECT_FALSE(p->pixel_size_xy || p->pixel_size_z || p->filepath || p->microscopy_type || p->microscopy_zoom ||
                 p->animal || p->relative_order || p->basal_frequency || p->apical_frequency || p->freq_path ||
                 p->dtype || p->_previous_live_image_buffer);
    EXPECT_TRUE(p->eval_region.empty() && p->eval_region_boxes.empty() && !p->live_area);
    EXPECT_EQ(p->nms_thr, 0.5);
    EXPECT_EQ(p->cell_thr, 0.5);
    EXPECT_FALSE(p->live_mode);
    EXPECT_TRUE(p->children.empty() && p->_candidate_children.empty() && p->live_children.empty() &&
                p->_candidate_live_children.empty() && p->selected.empty());
    // Building a piece must not count as a change to its children.
    EXPECT_FALSE(p->_children_changed);
}

TEST_F(PieceRecord, HashIsOverTheRawSampleBytes) {
    // The digests are fixed texts, so any change to which bytes are hashed, or in what order,
    // fails here even if two pieces would still agree with each other.
    EXPECT_EQ(make_piece(ImageArray(1, 1, 3, DType::uint8))->sha256_hash_of_image,
              "709e80c88487a2411e1ee4dfb9f22a861492d20c4765150c0c794abd70f8147c");
    // 16-bit samples hash in their stored width and byte order.
    EXPECT_EQ(make_piece(ImageArray::from_values<std::uint16_t>(1, 1, 2, {0x0102, 0xffff}))->sha256_hash_of_image,
              "88927315fe1ddd910708397110d3dc316f8132cb35209bedb2afdd2bd9e7b8d9");
    ImageArray changed = gradient(8, 8);
    // One sample out of 8 * 8 * 3 = 192 goes up by one, which must be enough to change the hash,
    // while two images built separately with equal samples must share it.
    changed.set(3, 4, 1, changed.get(3, 4, 1) + 1);
    EXPECT_EQ(make_piece(gradient(8, 8))->sha256_hash_of_image, piece->sha256_hash_of_image);
    EXPECT_NE(make_piece(std::move(changed))->sha256_hash_of_image, piece->sha256_hash_of_image);
}

TEST_F(PieceRecord, FourChannelsGiveFourHistogramsAndThreeAdjustments) {
    auto p = make_piece(gradient(4, 5, 4));
    // Histograms follow the channels of the image, whereas the adjustments stay at three however
    // many channels there are.
    EXPECT_EQ(p->histogram.size(), 4u);
    EXPECT_EQ(p->adjustments.size(), 3u);
    EXPECT_EQ(p->bbox, (std::vector<double>{0, 0, 4, 5}));
}

TEST_F(PieceRecord, MicroscopyTypeIsPrintedAndStored) {
    EXPECT_EQ(stdout_of([&] { piece->set_microscopy_type("Confocal"); }), "SET MICROSCOPY TYPE: Confocal\n");
    EXPECT_EQ(piece->microscopy_type, "Confocal");
    // An unset type is printed as None and stored as no value, so passing nullopt works like
    // clearing.
    EXPECT_EQ(stdout_of([&] { piece->set_microscopy_type(std::nullopt); }), "SET MICROSCOPY TYPE: None\n");
    EXPECT_FALSE(piece->microscopy_type);
}

TEST_F(PieceRecord, SettersStoreAndClearersForget) {
    piece->set_microscopy_type("Epi");
    piece->set_microscopy_zoom("63x");
    piece->set_stain_labels(StainLabelDict{"Myo7a", std::nullopt, "CtBP2"});
    piece->set_animal("Mouse");
    piece->set_relative_order(2);
    piece->set_basal_freq(4.5);
    piece->set_apical_freq(8.0);
    // Setting the path also sets the file name, taken from the last part of the path.
    piece->set_path("/data/cochlea/piece.tif");
    piece->set_xy_pixel_size(Number(288));
    EXPECT_EQ(piece->microscopy_zoom, "63x");
    EXPECT_EQ(piece->stain_label->red, "Myo7a");
    EXPECT_FALSE(piece->stain_label->green);
    EXPECT_EQ(piece->animal, "Mouse");
    EXPECT_EQ(piece->relative_order, 2);
    EXPECT_EQ(piece->basal_frequency, 4.5);
    EXPECT_EQ(piece->apical_frequency, 8.0);
    EXPECT_EQ(piece->filepath, "/data/cochlea/piece.tif");
    EXPECT_EQ(piece->filename, "piece.tif");
    // The size keeps its integer form, which would be lost if it were held as a plain double.
    EXPECT_TRUE(piece->pixel_size_xy->is_integer());

    piece->clear_microscopy_type();
    piece->clear_microscopy_zoom();
    piece->clear_stain_labels();
    piece->clear_animal();
    piece->clear_relative_order();
    piece->clear_basal_freq();
    piece->clear_apical_freq();
    piece->clear_xy_pixel_size();
    EXPECT_FALSE(piece->microscopy_type || piece->microscopy_zoom || piece->stain_label || piece->animal ||
                 piece->relative_order || piece->basal_frequency || piece->apical_frequency ||
                 piece->pixel_size_xy);
    // The setter accepts no value as well, and on a field already cleared this must leave it
    // unset.
    piece->set_animal(std::nullopt);
    EXPECT_FALSE(piece->animal);
}

TEST_F(PieceRecord, TileSideFollowsThePixelSize) {
    // The expected sides are 256 * 289 / size, rounded: 73984 / 288 = 256.9 gives 257 and 73984 /
    // 300 = 246.6 gives 247. Without a size the side is 256, the same as for 289.
    const std::pair<std::optional<Number>, std::int64_t> cases[] = {
        {Number(289), 256}, {Number(288), 257}, {Number(300), 247}, {Number(578), 128},
        {Number(512), 144},  // exactly 144.5: halves go to the even side
        {Number(100), 740}, {Number(1024), 72}, {std::nullopt, 256}, {Number(289.0), 256},
    };
    for (const auto& [size, side] : cases) EXPECT_EQ(Piece::eval_tile_side(size), side) << (size ? of(*size) : "None");
}

TEST_F(PieceRecord, PixelSizeRetilesOnlyATiledRegion) {
    const std::vector<std::vector<double>> vertices = {{0, 0}, {900, 0}, {900, 700}, {0, 700}};
    piece->set_eval_region(vertices);
    // A region without boxes counts as untiled, and setting a size stores the size without
    // creating tiles.
    piece->set_xy_pixel_size(Number(300));
    EXPECT_EQ(piece->pixel_size_xy->as_double(), 300);
    EXPECT_TRUE(piece->eval_region_boxes.empty());
    EXPECT_EQ(piece->eval_region.size(), 4u);

    // One arbitrary box is enough to mark the region as tiled. The next size then replaces the
    // boxes with squares computed from the region, so this box does not survive.
    piece->set_eval_region_boxes({{1, 2, 3, 3}});
    piece->set_xy_pixel_size(Number(288));
    EXPECT_EQ(piece->eval_region_boxes, get_squares(vertices, Number(257), 0.1));
    piece->set_xy_pixel_size(Number(512));
    EXPECT_EQ(piece->eval_region_boxes, get_squares(vertices, Number(144), 0.1));
    // Unsetting the size tiles again too, with the default side of 256.
    piece->set_xy_pixel_size(std::nullopt);
    EXPECT_EQ(piece->eval_region_boxes, get_squares(vertices, Number(256), 0.1));
    const auto tiles = piece->eval_region_boxes;
    piece->clear_xy_pixel_size();
    EXPECT_EQ(piece->eval_region_boxes, tiles);
}

// A region left untiled (its size could not tile it when it was closed) is
// tiled once the size tiles it; a tiled region, no region or a size that
// still gives no tiles changes nothing.
TEST_F(PieceRecord, AnUntiledRegionIsTiledOnlyWhenItsSizeTilesIt) {
    const std::vector<std::vector<double>> vertices = {{0, 0}, {900, 0}, {900, 700}, {0, 700}};
    const std::vector<SquareTile> kept = {{1, 2, 3, 3}};
    const struct {
        const char* name;
        bool region, tiled;
        std::optional<Number> size;
        bool tiles_now;
    } cases[] = {
        {"untiled, a size that tiles", true, false, Number(288.0), true},
        {"untiled, no size", true, false, std::nullopt, true},
        {"untiled, 0", true, false, Number(0.0), false},
        {"untiled, negative", true, false, Number(-5), false},
        {"untiled, NaN", true, false, Number(std::nan("")), false},
        {"tiled", true, true, Number(288), false},
        {"no region", false, false, Number(288), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make_piece();
        if (c.region) p->set_eval_region(vertices);
        if (c.tiled) p->set_eval_region_boxes(kept);
        // For the tiled case this already replaces the kept box with tiles of side 257, which is
        // why the state to compare with is read only afterwards. The untiled cases accept even 0
        // and NaN here, since nothing is computed from them yet.
        p->set_xy_pixel_size(c.size);  // re-tiles only the tiled one
        const auto before = p->eval_region_boxes;
        // The result tells whether tiles were made by this call. A size that cannot tile gives
        // false, where tile_eval_region would throw.
        EXPECT_EQ(p->tile_untiled_eval_region(), c.tiles_now);
        // The conditional works out the side only where tiling is expected; for a size of 0,
        // eval_tile_side would throw in the test itself.
        EXPECT_EQ(p->eval_region_boxes,
                  c.tiles_now ? get_squares(vertices, Piece::eval_tile_side(c.size), 0.1) : before);
        EXPECT_EQ(p->eval_region.size(), c.region ? 4u : 0u);
    }
}

// Every size is stored as given; one that gives no tiles fails only in the
// tiling, naming the side, and the tiles stay.
TEST_F(PieceRecord, PixelSizesThatGiveNoTilesAreStoredAndOnlyTheTilingFails) {
    piece->set_eval_region(std::vector<std::vector<double>>{{0, 0}, {500, 0}, {500, 500}});
    piece->set_xy_pixel_size(Number(289));
    // tile_eval_region only returns the tiles, and storing them is a separate step. The size of
    // 289 set before gives them a side of 256.
    piece->set_eval_region_boxes(piece->tile_eval_region());
    const auto tiles = piece->eval_region_boxes;
    const struct {
        Number size;
        const char* message;
    } cases[] = {
        {Number(-5), "square size must be greater than 1, not -14797"},
        {Number(-0.5), "square size must be greater than 1, not -147968"},
        {Number(std::nan("")), "square size must be greater than 1, not nan"},
        {Number(-1e-310), "square size must be greater than 1, not -inf"},
        {Number(50000), "square size must be greater than 1, not 1"},  // tiles of one pixel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(of(c.size));
        // The messages show the rounded side: 73984 / -5 = -14796.8 becomes -14797, and 73984 /
        // 50000 = 1.48 becomes 1, which is still too small. Dividing by -1e-310 overflows to -inf,
        // which is reported as it is, like NaN.
        EXPECT_EQ(tarnel::test_support::message_of<AssertionError>([&] { piece->set_xy_pixel_size(c.size); }),
                  c.message);
        ASSERT_TRUE(piece->pixel_size_xy);
        // Compared as text because NaN is not equal to itself. The new size is stored although the
        // call threw, so the piece now holds this size together with the tiles of the old one.
        EXPECT_EQ(of(*piece->pixel_size_xy), of(c.size));
        EXPECT_EQ(piece->eval_region_boxes, tiles);
        // Tiling again from the stored size must fail with the same message, which shows that the
        // failure above came from the tiling and not from storing the size.
        EXPECT_EQ(tarnel::test_support::message_of<AssertionError>([&] { piece->tile_eval_region(); }), c.message);

        auto untiled = make_piece();
        untiled->set_xy_pixel_size(c.size);  // nothing to tile
        EXPECT_TRUE(untiled->eval_region_boxes.empty());
    }
}

// Documents hold 0 where the import form was left at 0: the piece keeps it as
// given, and only tiling fails, leaving the tiles it had.
TEST_F(PieceRecord, APixelSizeOfZeroIsKeptAndOnlyTilingFails) {
    // Both forms of zero are tried because the piece must keep the integer 0 and the float 0.0
    // apart, although they are equal as doubles.
    for (const Number zero : {Number(0), Number(0.0)}) {
        SCOPED_TRACE(of(zero));
        auto untiled = make_piece();
        untiled->set_eval_region(std::vector<std::vector<double>>{{0, 0}, {500, 0}, {500, 500}});
        untiled->set_xy_pixel_size(zero);
        ASSERT_TRUE(untiled->pixel_size_xy);
        EXPECT_EQ(untiled->pixel_size_xy->is_integer(), zero.is_integer());
        EXPECT_EQ(untiled->pixel_size_xy->as_double(), 0.0);
        EXPECT_TRUE(untiled->eval_region_boxes.empty());
        // Zero fails in the division itself, before there is a side to check, so the error is
        // ZeroDivisionError and not the AssertionError of other unusable sizes.
        EXPECT_THROW(untiled->tile_eval_region(), ZeroDivisionError);
        EXPECT_THROW(Piece::eval_tile_side(zero), ZeroDivisionError);

        auto tiled = make_piece();
        tiled->set_eval_region(std::vector<std::vector<double>>{{0, 0}, {500, 0}, {500, 500}});
        // No size is set yet, so these tiles have the default side of 256.
        tiled->set_eval_region_boxes(tiled->tile_eval_region());
        const auto tiles = tiled->eval_region_boxes;
        // The size is stored first and the tiling fails after it: the call throws, yet the piece
        // holds 0 and keeps its earlier tiles and region.
        EXPECT_THROW(tiled->set_xy_pixel_size(zero), ZeroDivisionError);
        EXPECT_EQ(tiled->pixel_size_xy->as_double(), 0.0);
        EXPECT_EQ(tiled->eval_region_boxes, tiles);
        EXPECT_EQ(tiled->eval_region.size(), 3u);
    }
}

TEST_F(PieceRecord, CochleaHandsOutItsActivePiece) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    auto p = make_piece(gradient(2, 2), 42, cochlea);
    EXPECT_EQ(cochlea->get_selected_piece(), nullptr);
    // Naming the cochlea as parent in the constructor did not make the piece its child; it has to
    // be added before it can be selected by its id.
    cochlea->add_child(p);
    cochlea->set_selected_children({42});
    EXPECT_EQ(cochlea->get_selected_piece(), p);
    // The cochlea gives out plain pointers to the items its pieces hold, so such a pointer is
    // valid only as long as the item lives.
    EXPECT_EQ(cochlea->top_level_tree_items(), (std::vector<TreeWidgetItem*>{p->tree_item.get()}));
}
