/*
 * Checks that a cochlea, with its pieces, cells and synapses, survives being written as a JSON
 * document and read back, and that faulty documents are refused with a message naming the fault.
 * Most tests build a cochlea with the small builders at the top, turn it into text or a file with
 * the writer, load that, and compare the two trees with the expect_same helpers or compare the
 * texts. The tests of faulty input start from a valid text and replace one or more fields in it
 * before loading. The fixture starts the Qt application and gives each test its own temporary
 * folder, so tests share no files. A change to the writer's key order or number format breaks the
 * tests that search for or compare literal text, not only the round trips.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "state/load.h"
#include "state/piece.h"
#include "state/save.h"
#include "state/synapse.h"
#include "tests/state/document_text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/run_seed.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

// As an id, this value shows any detour through a double: the nearest double is
// 9223372036854775808, one more than a signed 64-bit integer can hold.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// NaN differs from itself under ==, so values that may be NaN go through expect_same_double and
// not through a plain EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using Points = std::vector<std::vector<double>>;

// The piece is given the cochlea as its parent and is then added to it as a child, so the returned
// pointer refers to a piece already in the tree. Callers go on changing it through that pointer,
// and the changes show in whatever is saved later.
std::shared_ptr<Piece> add_piece(const std::shared_ptr<Cochlea>& cochlea, tarnel::ImageArray image,
                                 const std::string& filename, std::int64_t id) {
    auto piece = std::make_shared<Piece>(std::move(image), filename, id, cochlea);
    cochlea->add_child(piece);
    return piece;
}

// Only makes the cell; it reaches a document when the caller hands it to add_child or
// add_children. The box is a vector of doubles, so whole coordinates are written with a decimal
// point, 2 as 2.0. Tests that need integer boxes build the Cell from tarnel::Coords themselves.
std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& piece, std::int64_t id, double score,
                           std::vector<double> bbox, const char* type = "OHC") {
    return std::make_shared<Cell>(id, piece, score, std::move(bbox), type);
}

// Mixes integer and floating-point numbers on purpose of comparison: brightness is -4, 12.5, -4
// over the three channels and contrast is 0.0, 0.0, 1. A loader that turned them all into doubles
// would keep the values but fail expect_same_number.
ChannelAdjustmentList panel_adjustments() {
    ChannelAdjustmentList list;
    for (std::int64_t c = 0; c < 3; ++c) {
        auto a = std::make_shared<ChannelAdjustment>();
        a->channel = c;
        a->brightness = c == 1 ? tarnel::Number(12.5) : tarnel::Number(std::int64_t{-4});
        a->contrast = c == 2 ? tarnel::Number(std::int64_t{1}) : tarnel::Number(0.0);
        a->saturation = tarnel::Number(std::int64_t{0});
        list.push_back(a);
    }
    return list;
}

// Two pieces that use every field the document holds: extreme ids, a 16-bit
// image, NaN and infinities, cells accepted, rejected and ground truth below
// the threshold, synapses accepted and rejected, and a frequency path.
std::shared_ptr<Cochlea> rich_cochlea() {
    // The lowest signed 64-bit integer is one below -kMax, so the ids in this cochlea touch both
    // ends of the range.
    auto cochlea = std::make_shared<Cochlea>(std::numeric_limits<std::int64_t>::min(), nullptr);

    std::vector<std::uint16_t> wide(2 * 3 * 3);
    // The step spreads the 18 samples over the 16-bit range without wrapping: the last is 17 ×
    // 3641 + 7 = 61904. Most samples therefore need both of their bytes, and a loss or swap of
    // bytes would show.
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint16_t>(i * 3641 + 7);
    // Puts the highest 16-bit value in as well, which the formula above does not reach.
    wide[5] = 65535;
    auto a = add_piece(cochlea, tarnel::ImageArray::from_values(2, 3, 3, std::move(wide)), "/scans/left, \"basal\".tif",
                       kMax);
    // The row's text is separate from the filename and is compared on its own after loading. It
    // holds letters beyond ASCII and a line break, which JSON has to escape.
    a->tree_item->setText(0, QString::fromUtf8("Basal turn — ünïcode\n2"));
    a->set_microscopy_type("Confocal");
    a->set_microscopy_zoom("63x");
    a->set_animal("Mouse");
    a->set_relative_order(0);
    a->set_stain_labels(StainLabelDict{"Myo7a", std::nullopt, "DAPI"});
    a->set_xy_pixel_size(tarnel::Number(std::int64_t{289}));
    a->set_eval_region(Points{{0.0, 0.0}, {40.5, 0.0}, {40.5, 30.0}});
    // The boxes come after the pixel size and the region, because setting a pixel size tiles the
    // region and would put computed tiles in place of these. The two boxes overlap, from x = 90 to
    // x = 100.
    a->set_eval_region_boxes({{0.0, 0.0, 100.0, 100.0}, {90.0, 0.0, 100.0, 100.0}});
    a->set_basal_freq(8.0);
    // An infinite frequency can be compared with plain equality, unlike the NaN given to a cell
    // below.
    a->set_apical_freq(kInf);
    // The second number is the score threshold: the cell scored 0.4 further down is left out of
    // the accepted children although its box touches no other. The thresholds are set before the
    // children are added, so they already apply to them.
    a->set_thresholds({0.3, 0.7});

    auto accepted = cell(a, kMax, 0.9, {0.0, 0.0, 1.0, 1.5});
    accepted->frequency = kNaN;
    accepted->set_line_to_path(std::vector<double>{0.5, 0.75, 1.0, 1.0});
    accepted->set_image_adjustments_at_creation(panel_adjustments());
    // Scored 0.2, far below the threshold of 0.7, this cell is accepted only because it is ground
    // truth. The mark is set before add_child, so it is in place when the piece sorts its
    // children.
    auto truth = cell(a, -kMax, 0.2, {10.0, 10.0, 12.0, 12.5}, "IHC");
    truth->setGroundTruth(true);
    truth->set_creator("user");
    truth->set_as_edited();
    truth->set_line_to_path(std::vector<double>{});
    // Uses the piece's own list, whereas the accepted cell above has a separately built one, so
    // both kinds pass through the writer.
    truth->set_image_adjustments_at_creation(a->adjustments);
    auto rejected = cell(a, 3, 0.4, {5.0, 5.0, 6.0, 6.0});
    rejected->frequency = 12.25;
    a->add_child(accepted);
    a->add_child(truth);
    a->add_child(rejected);
    a->add_child(std::make_shared<Synapse>(1.0, 2.0, 3.5, 4.0, 4, a));
    // The score of 0.1 keeps this synapse among the candidates only. The empty std::any merely
    // fills the parameter that stands before the score.
    a->add_child(std::make_shared<Synapse>(7.0, 7.0, 8.0, 8.0, 5, a, std::any{}, 0.1));

    // Four channels and 8-bit samples, where the first piece has three channels and 16-bit ones: 1
    // × 2 × 4 gives the eight values listed.
    auto b = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 4, {0, 1, 2, 3, 250, 251, 252, 255}),
                       "apex.png", -kMax);
    // Set before the cell is added, so the cell joins a piece that already has a path to measure
    // to. The first piece has none, and its cells carry lines set by hand.
    b->set_freq_path(Points{{0.0, 0.0}, {10.0, 0.0}});
    b->clear_stain_labels();
    auto on_path = cell(b, 0, 0.8, {2.0, 2.0, 4.0, 4.0}, "IHC");
    b->add_child(on_path);
    return cochlea;
}

// Takes two NaNs as equal, since a NaN that was saved has to come back as NaN. Other values must
// match exactly, with no tolerance: the writer has to give enough digits for the same double to be
// read again.
void expect_same_double(double a, double b, const std::string& what) {
    if (std::isnan(a))
        EXPECT_TRUE(std::isnan(b)) << what;
    else
        EXPECT_EQ(a, b) << what;
}

// Compares the kind before the value: an integer 4 and a double 4.0 give the same as_double() but
// are written differently, so a document would not save back unchanged if the kind were lost.
void expect_same_number(const tarnel::Number& a, const tarnel::Number& b, const std::string& what) {
    EXPECT_EQ(a.is_integer(), b.is_integer()) << what;
    expect_same_double(a.as_double(), b.as_double(), what);
}

void expect_same_adjustments(const std::optional<ChannelAdjustmentList>& a,
                             const std::optional<ChannelAdjustmentList>& b, const std::string& what) {
    // ASSERT macros leave only the helper they stand in, so the caller carries on with its other
    // comparisons after a failure here. Within the helper the check guards the dereferences that
    // follow.
    ASSERT_EQ(a.has_value(), b.has_value()) << what;
    if (!a) return;
    // Lists of unlike length end the comparison here, before the loop would index past the shorter
    // one.
    ASSERT_EQ(a->size(), b->size()) << what;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const auto &x = *(*a)[i], &y = *(*b)[i];
        EXPECT_EQ(x.channel, y.channel) << what;
        expect_same_number(x.brightness, y.brightness, what + " brightness");
        expect_same_number(x.contrast, y.contrast, what + " contrast");
        ASSERT_EQ(x.saturation.has_value(), y.saturation.has_value()) << what;
        // Testing one side is enough, as the line above has already stopped the helper if only one
        // of the two has a saturation.
        if (x.saturation) expect_same_number(*x.saturation, *y.saturation, what + " saturation");
    }
}

// Compares what all children share first, then branches on what the original is. The text form of
// the original labels the failures, because a document may hold many children and a bare value
// would not say whose it is.
void expect_same_child(const StateItem& a, const StateItem& b) {
    const std::string what = a.text_form();
    EXPECT_EQ(a.id, b.id);
    expect_same_double(a.score, b.score, what + " score");
    // A synapse has only its two positions left to compare, so the branch returns early. If the
    // loaded item is of another type the cast gives null, and the assertion stops before it is
    // used.
    if (auto* s = dynamic_cast<const Synapse*>(&a)) {
        auto* t = dynamic_cast<const Synapse*>(&b);
        ASSERT_NE(t, nullptr) << what;
        EXPECT_EQ(s->pos0, t->pos0) << what;
        EXPECT_EQ(s->pos1, t->pos1) << what;
        return;
    }
    // Casting to a reference throws std::bad_cast when either item is not a cell, which GoogleTest
    // reports as a failure of the test. No null check is therefore needed here.
    auto& c = dynamic_cast<const Cell&>(a);
    auto& d = dynamic_cast<const Cell&>(b);
    EXPECT_EQ(c.type, d.type) << what;
    ASSERT_EQ(c.frequency.has_value(), d.frequency.has_value()) << what;
    if (c.frequency) expect_same_double(*c.frequency, *d.frequency, what + " frequency");
    EXPECT_EQ(c.bbox, d.bbox) << what;
    EXPECT_EQ(c.groundTruth(), d.groundTruth()) << what;
    EXPECT_EQ(c.line_to_closest_path, d.line_to_closest_path) << what;
    EXPECT_EQ(c.get_creator(), d.get_creator()) << what;
    EXPECT_EQ(c.was_edited(), d.was_edited()) << what;
    expect_same_adjustments(c.get_image_adjustments_at_creation(), d.get_image_adjustments_at_creation(), what);
}

// Compares field by field, so one run reports every field that differs. Only the pixel size uses
// an assertion, because it is dereferenced right after.
void expect_same_piece(const Piece& a, const Piece& b) {
    EXPECT_TRUE(a.image == b.image);
    EXPECT_EQ(a.image.dtype(), b.image.dtype());
    EXPECT_EQ(a.sha256_hash_of_image, b.sha256_hash_of_image);
    EXPECT_EQ(a.filename, b.filename);
    EXPECT_EQ(a.tree_item->text(0), b.tree_item->text(0));
    EXPECT_EQ(a.freq_path, b.freq_path);
    EXPECT_EQ(a.basal_frequency, b.basal_frequency);
    EXPECT_EQ(a.apical_frequency, b.apical_frequency);
    EXPECT_EQ(a.microscopy_type, b.microscopy_type);
    EXPECT_EQ(a.microscopy_zoom, b.microscopy_zoom);
    EXPECT_EQ(a.stain_label, b.stain_label);
    EXPECT_EQ(a.animal, b.animal);
    EXPECT_EQ(a.relative_order, b.relative_order);
    EXPECT_EQ(a.cell_thr, b.cell_thr);
    EXPECT_EQ(a.nms_thr, b.nms_thr);
    ASSERT_EQ(a.pixel_size_xy.has_value(), b.pixel_size_xy.has_value());
    if (a.pixel_size_xy) expect_same_number(*a.pixel_size_xy, *b.pixel_size_xy, "pixel size");
    EXPECT_EQ(a.eval_region, b.eval_region);
    EXPECT_EQ(a.eval_region_boxes, b.eval_region_boxes);
    // The accepted children are compared in order, unlike the candidates below.
    EXPECT_EQ(a.children.keys(), b.children.keys());
    auto sorted = [](std::vector<std::int64_t> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // Sorted because the order of candidates may change in a round trip. With cells 0 (rejected)
    // and 1 (accepted) added in that order, the document lists 1, 1, 0, and the loaded piece meets
    // 1 first.
    EXPECT_EQ(sorted(a._candidate_children.keys()), sorted(b._candidate_children.keys()));
    for (const auto& [id, child] : a._candidate_children) expect_same_child(*child, *b._candidate_children.at(id));
    // The rows of the accepted children hang under the piece's row.
    EXPECT_EQ(b.tree_item->childCount(), static_cast<int>(b.children.size()));
}

// GoogleTest makes a new object of this class for each test, so every test starts with an empty
// folder of its own, which QTemporaryDir deletes when the object goes.
class SavedDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to be there before the first piece is made, because pieces carry
        // tree items of the user interface. SetUp runs ahead of the test body and so ensures that
        // order for every test here.
        tarnel::testing::application<QApplication>();
        // A folder that could not be created would make each file test fail with a misleading
        // message, so the test stops here instead.
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_F(SavedDocument, RoundTripKeepsEveryField) {
    const auto original = rich_cochlea();
    // The values cover text, integer, double, null, boolean and a nested list, so the conversion
    // between QVariant and JSON is tried for each of these.
    QVariantMap style{{"ihc_color", "#ff00ff"}, {"ihc_stroke", 1}, {"freq_line_stroke", 2.5},
                      {"nested", QVariantList{1, QVariant(), true, "x"}}};
    QVariantMap hints{{"box", true}, {"diagnostic", false}};
    const QString path = dir.filePath("cochlea.tarnel");
    save_tarnel_file(path, *original, style, hints);

    const auto loaded = load_tarnel_file(path);
    ASSERT_TRUE(loaded.has_value());
    const Cochlea& c = *loaded->cochlea;
    EXPECT_EQ(c.id, original->id);
    // Compares the order of the pieces as well as their ids, and the selection checked below
    // depends on that order.
    EXPECT_EQ(c.children.keys(), original->children.keys());
    for (const auto& [id, piece] : original->children)
        expect_same_piece(dynamic_cast<const Piece&>(*piece), dynamic_cast<const Piece&>(*c.children.at(id)));
    EXPECT_EQ(c.selected, std::vector<std::int64_t>{-kMax});  // the last piece
    EXPECT_EQ(loaded->style_hint, style);
    // QVariant compares numbers by value across types, so the comparison of the whole maps would
    // also pass if 1 came back as 1.0. The type ids are what show that integer and double were
    // kept apart.
    EXPECT_EQ(loaded->style_hint->value("ihc_stroke").typeId(), QMetaType::Int);
    EXPECT_EQ(loaded->style_hint->value("freq_line_stroke").typeId(), QMetaType::Double);
    EXPECT_EQ(loaded->render_hint, hints);

    // The synapse below the threshold is kept as a candidate only.
    const auto& a = dynamic_cast<const Piece&>(*c.children.at(kMax));
    EXPECT_TRUE(a.children.contains(4));
    EXPECT_FALSE(a.children.contains(5));
    EXPECT_TRUE(a._candidate_children.contains(5));
    EXPECT_TRUE(a.children.contains(-kMax));  // ground truth below the threshold
    EXPECT_FALSE(a.children.contains(3));
}

// Random documents, each saved, loaded and saved again: every piece comes
// back with its image, name and cells, and a document saved after loading
// is saved alike after loading it again, byte for byte. (The first save may
// list a piece's candidates in another order: the document holds the
// accepted cells first, and a load meets them first.) Images of every small
// size and both sample widths, several pieces a document, names that JSON
// escapes.
TEST_F(SavedDocument, RandomDocumentsSavedAfterLoadingAreTheDocumentsSaved) {
    // The seed fixes all that is drawn below, and the trace prints it with any failure so that the
    // same run can be asked for again.
    const unsigned seed = tarnel::testing::seed_of_run("TARNEL_TEST_SEED");
    SCOPED_TRACE(testing::Message() << "again with TARNEL_TEST_SEED=" << seed);
    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1, both included. It must be called with n of at least 1, since
    // the distribution needs a lower bound no greater than its upper one.
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const std::vector<std::string> names = {"a.tif", "left \"basal\".png", "ünïcode/апекс.tif", "tab\there.tif",
                                            "image"};
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("document " + std::to_string(round));
        auto original = std::make_shared<Cochlea>(round, nullptr);
        const int pieces = 1 + below(4);
        for (int p = 0; p < pieces; ++p) {
            // Each side runs from 1 to 40, so an image of a single row or column can occur, and
            // the byte counts vary enough to meet each possible Base64 padding.
            const std::int64_t rows = 1 + below(40), cols = 1 + below(40), channels = 3;
            const auto count = static_cast<std::size_t>(rows * cols * channels);
            // The lambda is called on the spot and picks the sample width by chance, so 8-bit and
            // 16-bit images can stand side by side in one document.
            tarnel::ImageArray image = [&] {
                if (below(2)) {
                    std::vector<std::uint16_t> v(count);
                    for (auto& x : v) x = static_cast<std::uint16_t>(below(65536));
                    return tarnel::ImageArray::from_values(rows, cols, channels, v);
                }
                std::vector<std::uint8_t> v(count);
                for (auto& x : v) x = static_cast<std::uint8_t>(below(256));
                return tarnel::ImageArray::from_values(rows, cols, channels, v);
            }();
            // Ids stay unique within the document because p is at most 3. Filenames may repeat, as
            // pieces are told apart by id alone.
            auto piece = add_piece(original, std::move(image), names[static_cast<std::size_t>(below(5))], 100 * round + p);
            // Adds 0 to 11 cells, with c counting down so that ids are added in falling order. An
            // implementation that sorted children by id would therefore be noticed when the key
            // order is compared.
            for (int c = below(12); c > 0; --c) {
                const double x = below(static_cast<int>(cols)), y = below(static_cast<int>(rows));
                // Scores run from 0.00 to 0.99 around the default threshold of 0.5, which gives
                // both accepted and rejected cells. Boxes are 1 to 5 wide and high, at least 1 so
                // that none is empty, and they may overlap or reach past the image.
                auto made = cell(piece, 1000 * p + c, below(100) / 100.0, {x, y, x + 1 + below(5), y + 1 + below(5)},
                                 below(2) ? "OHC" : "IHC");
                // About half of the cells keep no frequency at all, so both null and a number are
                // written.
                if (below(2)) made->frequency = below(8000) / 100.0;
                piece->add_child(made);
            }
        }
        const QString first = dir.filePath("first.tarnel"), second = dir.filePath("second.tarnel"),
                      third = dir.filePath("third.tarnel");
        // The files are overwritten in each round, so every round after the first also tries
        // saving over an existing document.
        save_tarnel_file(first, *original, std::nullopt, std::nullopt);
        const auto loaded = load_tarnel_file(first);
        ASSERT_TRUE(loaded.has_value());
        // An assertion, since the loop below looks up each original id in the loaded cochlea.
        ASSERT_EQ(loaded->cochlea->children.keys(), original->children.keys());
        for (const auto& [id, piece] : original->children)
            expect_same_piece(dynamic_cast<const Piece&>(*piece),
                              dynamic_cast<const Piece&>(*loaded->cochlea->children.at(id)));
        save_tarnel_file(second, *loaded->cochlea, std::nullopt, std::nullopt);
        const auto again = load_tarnel_file(second);
        ASSERT_TRUE(again.has_value());
        save_tarnel_file(third, *again->cochlea, std::nullopt, std::nullopt);
        // The second and third files are compared, not the first: loading may reorder the
        // candidates once, and after that the order has to stay fixed.
        QFile a(second), b(third);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const std::string before = a.readAll().toStdString(), after = b.readAll().toStdString();
        // This form of mismatch takes the end of both ranges and stops at the shorter one, so the
        // texts may differ in length. The position found is then valid in both, even when one text
        // is just the beginning of the other.
        const auto apart = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
        const auto at = static_cast<std::size_t>(apart.first - before.begin());
        // Prints 120 characters around the first difference instead of two whole documents with
        // their images. For a difference at 100 the excerpt starts at 40; below 60 it starts at
        // the beginning of the text.
        ASSERT_TRUE(before == after) << "first apart at " << at << ": " << before.substr(at > 60 ? at - 60 : 0, 120)
                                     << "\n   | " << after.substr(at > 60 ? at - 60 : 0, 120);
    }
}

// Goes through the text alone, without a file, and looks for the spellings that a comparison of
// loaded values could not tell apart.
TEST_F(SavedDocument, TextRoundTripAndNoHints) {
    const auto original = rich_cochlea();
    const std::string text = cochlea_to_json(*original);
    // The closing brace is part of the search, so this also fixes the two hints as the last keys
    // of the document.
    EXPECT_NE(text.find("\"style_hint\":null,\"render_hint\":null}"), std::string::npos);
    EXPECT_NE(text.find("\"dtype\":\"uint16\""), std::string::npos);  // 16-bit samples say so
    EXPECT_NE(text.find("\"dtype\":null"), std::string::npos);        // 8-bit ones stay as older files have them
    // NaN is no JSON number by the standard, so the writer and the reader have to agree on this
    // bare word.
    EXPECT_NE(text.find("\"frequency\":NaN"), std::string::npos);
    EXPECT_NE(text.find("\"id\":9223372036854775807"), std::string::npos);
    const auto loaded = cochlea_from_json(text);
    EXPECT_FALSE(loaded.style_hint.has_value());
    EXPECT_FALSE(loaded.render_hint.has_value());
    for (const auto& [id, piece] : original->children)
        expect_same_piece(dynamic_cast<const Piece&>(*piece),
                          dynamic_cast<const Piece&>(*loaded.cochlea->children.at(id)));
}

// The digest stands for the document: a cochlea built alike has the same one,
// and a change of anything the document holds, the image's samples included,
// gives another.
TEST_F(SavedDocument, TheDigestChangesExactlyWithTheDocument) {
    // The second cochlea is built from nothing by the same function, so an equal digest cannot
    // depend on addresses or on one shared object.
    const auto original = rich_cochlea();
    const QByteArray digest = cochlea_digest(*original);
    EXPECT_EQ(cochlea_digest(*rich_cochlea()), digest);
    // The hints are covered by the digest too, although they are not part of the cochlea.
    EXPECT_NE(cochlea_digest(*original, QVariantMap{{"ihc_stroke", 2}}), digest);
    using Change = std::function<void(const std::shared_ptr<Cochlea>&, Piece&)>;
    // Every change works on a cochlea from rich_cochlea and on its first piece. Moving the
    // threshold from 0.7 to 0.71 leaves each cell on the side it was on, since their scores are
    // 0.9, 0.2 and 0.4, so there it is the stored number that has to count.
    const std::pair<const char*, Change> cases[] = {
        {"a box", [](const auto&, Piece& p) { p._candidate_children.begin()->second->bbox[0] += 0.5; }},
        {"a threshold", [](const auto&, Piece& p) { p.set_thresholds({0.3, 0.71}); }},
        {"the path", [](const auto&, Piece& p) { p.set_freq_path(Piece::Path{{0, 0}, {1, 1}}); }},
        {"metadata", [](const auto&, Piece& p) { p.set_animal("Rat"); }},
        {"a piece", [](const auto& c, Piece&) { add_piece(c, tarnel::ImageArray(1, 1, 3, tarnel::DType::uint8), "x", 5); }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Built again for each case so that changes do not add up; otherwise one change that
        // counted would hide later ones that did not.
        const auto changed = rich_cochlea();
        change(changed, dynamic_cast<Piece&>(*changed->children.begin()->second));
        EXPECT_NE(cochlea_digest(*changed), digest);
    }
    // Two pieces alike but for one sample: the image stands in by its own digest.
    auto one = std::make_shared<Cochlea>(1, nullptr), other = std::make_shared<Cochlea>(1, nullptr);
    // Only the last sample differs, 2 against 3. The single channel does for a digest, but these
    // two could not be loaded again, since the loader asks for at least three channels.
    add_piece(one, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 1, {1, 2}), "a.tif", 0);
    add_piece(other, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 1, {1, 3}), "a.tif", 0);
    EXPECT_NE(cochlea_digest(*one), cochlea_digest(*other));
}

// The document of a small cochlea, character for character: keys in the
// order of the records, integers apart from floating-point values, every
// accepted cell twice, the image as padded Base64.
TEST_F(SavedDocument, WriterGivesTheDocumentInRecordOrder) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    // The id is 2^53 + 1, the smallest positive integer that a double cannot hold, so a writer
    // that went through doubles would print ...992 here.
    auto piece = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {255, 0, 0, 0, 255, 1}),
                           "a.tif", 9007199254740993);
    // With the default threshold of 0.5 the first cell is accepted and the second is not. The
    // children are thus written as c0, c0, c1: first the accepted ones, then all candidates.
    piece->add_child(cell(piece, 0, 0.9, {0, 0, 2, 2}));
    piece->add_child(cell(piece, 1, 0.25, {5, 5, 6, 6}, "IHC"));
    const std::string adjustments =
        R"([{"brightness":0,"contrast":1,"channel":0},{"brightness":0,"contrast":1,"channel":1},)"
        R"({"brightness":0,"contrast":1,"channel":2}])";
    // Spells out one record in the writer's key order; only id, type, box and score vary. The box
    // and the score are passed as text because their exact spelling is part of what is checked.
    auto cell_record = [](int id, const char* type, const char* bbox, const char* score) {
        return std::string(R"({"stateitem":"Cell","type":")") + type + R"(","frequency":null,"bbox":)" + bbox +
               R"(,"mask_verticies":null,"id":)" + std::to_string(id) + R"(,"score":)" + score +
               R"(,"ground_truth":false,"line_to_path":null,"creator":null,)"
               R"("image_adjustments_at_creation":null,"has_been_edited":false})";
    };
    const std::string c0 = cell_record(0, "OHC", "[0.0,0.0,2.0,2.0]", "0.9");
    const std::string c1 = cell_record(1, "IHC", "[5.0,5.0,6.0,6.0]", "0.25");
    // The six samples are the bytes FF 00 00 and 00 FF 01. Each group of three becomes four
    // characters, /wAA and AP8B, and six bytes leave nothing over that would need padding.
    const std::string expected =
        R"({"pieces":[{"stateitem":"Piece","user_set_name":"Piece","filename":"a.tif","freq_path":null,)"
        R"("basal_freq":null,"apical_freq":null,"microscopy_type":null,"microscopy_zoom":null,)"
        R"("stain_label":{"red":null,"green":null,"blue":null},"animal":null,"relative_order":null,)"
        R"("cell_thr":0.5,"nms_thr":0.5,"id":9007199254740993,"dtype":null,"pixel_size_xy":null,)"
        R"("pixel_size_z":null,"filepath":"a.tif","eval_region":[],"eval_region_boxes":[],"adjustment":)" +
        adjustments + R"(,"image":"/wAAAP8B","image_shape":[1,2,3],"children":[)" + c0 + "," + c0 + "," + c1 +
        R"(]}],"id":7,"style_hint":null,"render_hint":null})";
    EXPECT_EQ(cochlea_to_json(*cochlea), expected);
}

// Documents hold pixel sizes that give no tiles (0 where the import form
// was left at 0, negative and NaN ones written by other programs): they open,
// keep the size as written (integer or not) and the saved tiles, and save
// back unchanged; only tiling such a piece fails, naming why.
TEST_F(SavedDocument, PixelSizesThatGiveNoTilesOpenAndSaveBack) {
    // Each size is given as its JSON text, since 0 and 0.0 are different documents though equal
    // numbers. Their expected errors are the same, so the kind of number does not change how
    // tiling fails.
    const struct {
        const char* size;
        const char* tiling_fails_with;
    } cases[] = {
        {"0", "ZeroDivisionError: a pixel size of 0 gives no tile size; set the piece's pixel size to tile it"},
        {"0.0", "ZeroDivisionError: a pixel size of 0 gives no tile size; set the piece's pixel size to tile it"},
        {"-5", "AssertionError: square size must be greater than 1, not -14797"},
        {"-5.0", "AssertionError: square size must be greater than 1, not -14797"},
        {"NaN", "AssertionError: square size must be greater than 1, not nan"},
    };
    // Folds the kind and the message of an error into one string, so a single comparison covers
    // both. A call that does not throw gives a text that matches none of the expected messages.
    auto failure = [](const std::function<void()>& tile) -> std::string {
        try {
            tile();
        } catch (const std::exception& e) {
            return std::string(tarnel::error_kind(e)) + ": " + e.what();
        }
        return "<no failure>";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Piece 3 has a region and one saved tile, while piece 4 has neither, so opening is tried
        // both with and without something to tile.
        const std::string text = document_text::document(
            document_text::piece({.id = "3", .pixel_size = c.size, .region = "[[0.0,0.0],[40.0,0.0],[40.0,30.0]]",
                                  .tiles = "[[0.0,0.0,256.0,256.0]]"}) +
            "," + document_text::piece({.id = "4", .pixel_size = c.size}));
        const auto loaded = cochlea_from_json(text);
        auto& tiled = dynamic_cast<Piece&>(*loaded.cochlea->children.at(3));
        const auto& untiled = dynamic_cast<const Piece&>(*loaded.cochlea->children.at(4));
        // Both sizes have to be present before the next line dereferences one. A loader that
        // dropped unusable sizes would be caught here.
        ASSERT_TRUE(tiled.pixel_size_xy && untiled.pixel_size_xy);
        // The text tells the kind: 0 and -5 have neither a point nor an N and must be integers,
        // while 0.0, -5.0 and NaN must not be.
        EXPECT_EQ(tiled.pixel_size_xy->is_integer(), std::string(c.size).find_first_of(".N") == std::string::npos);
        EXPECT_EQ(tiled.eval_region_boxes.size(), 1u);
        // The loaded pieces have to give back exactly the text they came from, so the helper that
        // composes the document must follow the writer's format to the letter.
        EXPECT_EQ(cochlea_to_json(*loaded.cochlea), text);

        EXPECT_EQ(failure([&] { tiled.tile_eval_region(); }), c.tiling_fails_with);
        const auto tiles = tiled.eval_region_boxes;
        // Setting the size the piece already has still tiles the region and fails alike. The tiles
        // are copied beforehand to show that the failed call left them alone.
        EXPECT_EQ(failure([&] { tiled.set_xy_pixel_size(tiled.pixel_size_xy); }), c.tiling_fails_with);
        EXPECT_EQ(tiled.eval_region_boxes, tiles);
        // Written once more after both failures, which shows that no other saved field was altered
        // on the way to the error.
        EXPECT_EQ(cochlea_to_json(*loaded.cochlea), text);
    }
}

TEST_F(SavedDocument, WriterRefusesAChildThatIsNoPiece) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    // The cell is hung straight under the cochlea, which the tree allows but the document does
    // not: its top list holds pieces only.
    cochlea->add_child(std::make_shared<Cell>(3, cochlea, 1.0, std::vector<double>{0, 0, 1, 1}, "OHC"));
    EXPECT_THROW(cochlea_to_json(*cochlea), tarnel::AssertionError);
    // The file keeps what it held.
    const QString path = dir.filePath("kept.tarnel");
    // The target already holds a few bytes, so it can be seen whether a save that fails has
    // touched it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("previous");
    f.close();
    // The refusal has to come before the target is opened for writing or replaced; otherwise the
    // old content would be gone when the error is thrown.
    EXPECT_THROW(save_tarnel_file(path, *cochlea), tarnel::AssertionError);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "previous");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.tarnel"});  // no temporary left behind
}

TEST_F(SavedDocument, UnwritableTargetIsReported) {
    // The parent folders do not exist and saving does not create them. An empty cochlea is enough,
    // as the failure lies in the path and not in the content.
    const auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    EXPECT_THROW(save_tarnel_file(dir.filePath("no/such/folder/x.tarnel"), *cochlea), tarnel::RuntimeError);
}

// A full disk is said in words, and the previous document stays whole.
TEST_F(SavedDocument, AFullDiskIsReportedInWords) {
    auto cochlea = std::make_shared<Cochlea>(1, nullptr);
    // The image has 200 × 200 × 3 = 120000 bytes, which Base64 turns into 160000 characters. The
    // document is thus sure to pass the limit of 100000 bytes set below.
    add_piece(cochlea, tarnel::ImageArray(200, 200, 3, tarnel::DType::uint8), "a.tif", 2);
    const QString path = dir.filePath("kept.tarnel");
    save_tarnel_file(path, *std::make_shared<Cochlea>(5, nullptr));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Worked out before the limit applies, because the message has to give the full size next to
    // the part that was written.
    const std::size_t size = cochlea_to_json(*cochlea).size();
    const std::string message = tarnel::test_support::message_of<tarnel::RuntimeError>([&] {
        // The limit belongs to the lambda, so its object is destroyed when the error leaves it,
        // before the file is opened again below.
        tarnel::test_support::FileSizeLimit limit(100000);
        save_tarnel_file(path, *cochlea);
    });
    EXPECT_EQ(message, "cannot write " + path.toStdString() +
                           ": the disk is full or the file is too large: wrote 100000 of " + std::to_string(size) + " bytes");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The partly written data must not stay behind in the folder under another name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"kept.tarnel"});
}

TEST_F(SavedDocument, ArrayToBase64IsTheRawRowMajorBytes) {
    const auto image = tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(array_to_base64(image), "AQIDBAUG");
    EXPECT_EQ(base64_to_array("AQIDBAUG"), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    // Each 16-bit sample becomes two bytes with the low one first: 1 gives 1, 0 and 256 gives 0,
    // 1. The order is part of the file format.
    const auto wide = tarnel::ImageArray::from_values<std::uint16_t>(1, 1, 3, {1, 256, 65535});
    EXPECT_EQ(base64_to_array(array_to_base64(wide)), (std::vector<std::uint8_t>{1, 0, 0, 1, 255, 255}));
}

// A document as the system has always written it.
TEST_F(SavedDocument, GoldenDocumentLoads) {
    // The folder of test data comes from the environment variable; without it the path starts at
    // /files and the load gives no document, which stops the test below.
    const QString path = QString::fromLocal8Bit(qgetenv("TARNEL_TEST_DATA")) + "/files/golden_document.tarnel";
    const auto loaded = load_tarnel_file(path);
    ASSERT_TRUE(loaded.has_value());
    const Cochlea& c = *loaded->cochlea;
    EXPECT_EQ(c.id, 42);
    // The pieces stand in the order of the document, not sorted, with -5 after the large id. The
    // last of them is the one selected after loading.
    EXPECT_EQ(c.children.keys(), (std::vector<std::int64_t>{9007199254740993, -5}));
    EXPECT_EQ(c.selected, std::vector<std::int64_t>{-5});
    ASSERT_EQ(c.top_level_tree_items().size(), 2u);

    const auto& a = dynamic_cast<const Piece&>(*c.children.at(9007199254740993));
    EXPECT_EQ(a.tree_item->text(0), "Basal turn");
    EXPECT_EQ(a.filename, "/data/scans/basal, left.tif");
    EXPECT_EQ(a.image.rows(), 2);
    EXPECT_EQ(a.image.cols(), 2);
    EXPECT_EQ(a.image.get(1, 0, 2), 8.0);  // byte (1 × 2 + 0) × 3 + 2
    EXPECT_EQ(a.basal_frequency, 8.0);
    EXPECT_FALSE(a.apical_frequency.has_value());
    EXPECT_EQ(a.microscopy_type, "Confocal");
    EXPECT_EQ(a.microscopy_zoom, "63x");
    EXPECT_EQ(a.stain_label, (StainLabelDict{"Myo7a", std::nullopt, "DAPI"}));
    EXPECT_EQ(a.animal, "Mouse");
    EXPECT_EQ(a.relative_order, 0);
    // These two are easily swapped: 0.3 belongs to nms_thr and 0.7 to cell_thr.
    EXPECT_EQ(a.nms_thr, 0.3);
    EXPECT_EQ(a.cell_thr, 0.7);
    ASSERT_TRUE(a.pixel_size_xy.has_value());
    EXPECT_TRUE(a.pixel_size_xy->is_integer());
    EXPECT_EQ(a.pixel_size_xy->as_integer(), 289);
    EXPECT_EQ(a.eval_region, (std::vector<QPointF>{{0, 0}, {2, 0}, {2, 2}}));
    EXPECT_EQ(a.eval_region_boxes, (std::vector<SquareTile>{{0, 0, 100, 100}}));  // as saved, not re-tiled
    for (std::int64_t ch = 0; ch < 3; ++ch) {  // the saved adjustments are not restored
        EXPECT_EQ(a.adjustments[ch]->brightness.as_double(), 0.0);
        EXPECT_FALSE(a.adjustments[ch]->saturation.has_value());
    }
    EXPECT_EQ(a.children.keys(), (std::vector<std::int64_t>{0, 1, 7}));
    // The accepted cells come first because the document lists them first, so the rejected cell 2
    // stands after 7.
    EXPECT_EQ(a._candidate_children.keys(), (std::vector<std::int64_t>{0, 1, 7, 2}));
    const auto& c0 = dynamic_cast<const Cell&>(*a.children.at(0));
    EXPECT_EQ(c0.type, "OHC");
    EXPECT_EQ(c0.frequency, 8.5);
    EXPECT_EQ(c0.line_to_closest_path, (std::vector<double>{0.5, 0.5, 1.0, 1.0}));  // no path: as saved
    EXPECT_FALSE(c0.get_image_adjustments_at_creation().has_value());
    EXPECT_FALSE(c0.mask_verticies.has_value());
    const auto& c1 = dynamic_cast<const Cell&>(*a.children.at(1));
    EXPECT_TRUE(c1.groundTruth());
    EXPECT_EQ(c1.score, 0.2);
    EXPECT_EQ(c1.get_creator(), "user");
    EXPECT_TRUE(c1.was_edited());
    EXPECT_FALSE(c1.line_to_closest_path);  // an empty list is no line
    const auto& adj = *c1.get_image_adjustments_at_creation();
    // Within one adjustment the brightness is an integer and the contrast a double, so the kind is
    // kept for each number and not for the list as a whole.
    EXPECT_TRUE(adj[1]->brightness.is_integer());
    EXPECT_FALSE(adj[1]->contrast.is_integer());
    EXPECT_EQ(adj[1]->contrast.as_double(), 1.5);
    EXPECT_TRUE(adj[2]->saturation.has_value());
    // Cell 2 was rejected, so it has to be looked up among the candidates; the accepted children
    // do not hold it.
    const auto& c2 = dynamic_cast<const Cell&>(*a._candidate_children.at(2));
    EXPECT_TRUE(std::isnan(*c2.frequency));
    EXPECT_FALSE(c2.mask_verticies.has_value());  // outline vertices are not read
    const auto& c7 = dynamic_cast<const Cell&>(*a.children.at(7));
    EXPECT_TRUE(std::isinf(*c7.frequency));
    EXPECT_FALSE(c7.get_creator().has_value());
    EXPECT_FALSE(c7.was_edited());

    const auto& b = dynamic_cast<const Piece&>(*c.children.at(-5));
    EXPECT_FALSE(b.stain_label.has_value());
    EXPECT_EQ(b.apical_frequency, 64.0);
    EXPECT_EQ(b.image.get(0, 2, 2), 255.0);
    const auto& on_path = dynamic_cast<const Cell&>(*b.children.at(0));
    ASSERT_TRUE(on_path.line_to_closest_path.has_value());
    EXPECT_NE(*on_path.line_to_closest_path, (std::vector<double>{9.0, 9.0, 9.0, 9.0}));  // computed afresh

    EXPECT_EQ(loaded->style_hint->value("ihc_color").toString(), "#ff00ff");
    EXPECT_EQ(loaded->render_hint->value("diagnostic"), false);
}

TEST_F(SavedDocument, NothingAtThePathIsNoDocument) {
    // A missing file gives an empty result and not an error, so callers can tell "nothing there"
    // from "there but unreadable".
    EXPECT_FALSE(load_tarnel_file(dir.filePath("absent.tarnel")).has_value());
    EXPECT_THROW(load_tarnel_file(dir.path()), tarnel::RuntimeError);  // a folder
}

TEST_F(SavedDocument, EmptyCochleaAndAbsentHints) {
    // The hints may be left out altogether and then count as null, whereas a document without "id"
    // is refused. With no pieces there is nothing to select.
    const auto loaded = cochlea_from_json(R"({"pieces": [], "id": -3})");
    EXPECT_EQ(loaded.cochlea->id, -3);
    EXPECT_TRUE(loaded.cochlea->children.empty());
    EXPECT_TRUE(loaded.cochlea->selected.empty());
    EXPECT_FALSE(loaded.style_hint.has_value());
    EXPECT_FALSE(loaded.render_hint.has_value());
}

// An accepted cell stands twice in its piece's list; the first record counts.
// A document without "dtype" holds 8-bit samples.
TEST_F(SavedDocument, FirstRecordOfAnIdIsKept) {
    // The record is cut off before the value of its score, so that two records with the same id
    // but different scores can be made from it. The optional keys creator, mask_verticies,
    // image_adjustments_at_creation and has_been_edited are left out.
    const std::string record = R"({"stateitem": "Cell", "type": "OHC", "frequency": null, "bbox": [0, 0, 2, 2],
        "id": 4, "ground_truth": false, "line_to_path": null, "score": )";
    // The keys stand in another order than the writer's, so fields must be found by name. Besides
    // "dtype" the piece lacks "stateitem", "filepath", "pixel_size_z" and "adjustment", and it
    // opens all the same.
    const std::string text = R"({"id": 1, "pieces": [{"image": "AAECAwQF", "image_shape": [1, 2, 3],
        "filename": "f.tif", "id": 2, "freq_path": null, "microscopy_type": null, "microscopy_zoom": null,
        "animal": null, "relative_order": null, "nms_thr": 0.5, "cell_thr": 0.5,
        "stain_label": {"red": null, "green": null, "blue": null}, "pixel_size_xy": null, "eval_region": [],
        "eval_region_boxes": [], "apical_freq": null, "basal_freq": null, "user_set_name": "f",
        "children": [)" + record + "0.9}, " + record + "0.1}]}]}";
    const auto loaded = cochlea_from_json(text);
    const auto& piece = dynamic_cast<const Piece&>(*loaded.cochlea->children.at(2));
    EXPECT_EQ(piece.image.dtype(), tarnel::DType::uint8);
    ASSERT_EQ(piece._candidate_children.size(), 1u);
    EXPECT_EQ(piece._candidate_children.at(4)->score, 0.9);
    // Both containers refer to the same cell, not to equal copies. With copies, a change made
    // through one would not be seen in the other.
    EXPECT_EQ(piece.children.at(4), piece._candidate_children.at(4));
    EXPECT_EQ(piece.tree_item->childCount(), 1);
}

// Each malformed document fails with its own error naming what is wrong.
TEST_F(SavedDocument, MalformedDocumentsNameTheirFault) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {255, 0, 0, 0, 255, 1}),
                           "a.tif", 11);
    piece->add_child(cell(piece, 0, 0.9, {0, 0, 2, 2}));
    piece->add_child(std::make_shared<Synapse>(1.0, 2.0, 3.0, 4.0, 1, piece));
    // A hint is given so that the cases about style_hint have an object to replace.
    const std::string valid = cochlea_to_json(*cochlea, QVariantMap{{"a", 1}});
    // If the unchanged text did not load, every case below would fail for a reason of its own, so
    // the test stops here.
    ASSERT_NO_THROW(cochlea_from_json(valid));

    // The order has to match the list of kind names in the loop below, where these values are the
    // index.
    enum Kind { Key, Type, Value, Runtime, Assertion };
    // The valid image decodes to 6 bytes. Shape [2,2,3] needs 12, and so does uint16 with the
    // shape unchanged, 1 × 2 × 3 × 2, while [1,1,3] needs 3 and leaves too many. In the shape with
    // two sides of 2^62 the product exceeds 64 bits, so the size has to be checked before it is
    // multiplied out.
    const struct {
        const char* from;
        // A std::string and not a C string, because the last case carries a real NUL character, at
        // which a C string would end.
        std::string to;
        Kind kind;
        // Only a part of the message has to match. An empty text matches any message, which leaves
        // just the kind to be checked.
        const char* message;
    } cases[] = {
        {"{\"pieces\"", "[{\"pieces\"", Value, "not a JSON document"},
        {"\"id\":7,", "", Key, "\"id\" is missing"},
        {"\"pieces\":[", "\"pieces\":{\"x\":[", Value, "not a JSON document"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[1,2]", Type, "pieces[0].image_shape must be a list of three"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[1,0,3]", Value, "positive"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[2,1,1]", Value, "at least 3 channels"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[4611686018427387904,4611686018427387904,3]", Value, "too large"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[2,2,3]", Value, "needs 12"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[1,1,3]", Value, "holds 6 bytes"},
        {"\"image_shape\":[1,2,3]", "\"image_shape\":[1.0,2,3]", Type, "image_shape[0] must be an integer"},
        {"\"image\":\"/wAAAP8B\"", "\"image\":\"/wAAAP8BA\"", Value, "padding"},
        {"\"image\":\"/wAAAP8B\"", "\"image\":[1]", Type, "pieces[0].image must be a text"},
        {"\"dtype\":null", "\"dtype\":\"uint16\"", Value, "needs 12"},
        {"\"dtype\":null", "\"dtype\":\"int7\"", Value, "pieces[0].dtype"},
        {"\"id\":11,", "\"id\":11.5,", Type, "pieces[0].id must be an integer"},
        {"\"id\":11,", "\"id\":18446744073709551615,", Value, "pieces[0].id must fit in a signed 64-bit integer"},
        {"\"filename\":\"a.tif\"", "\"filename\":null", Type, "pieces[0].filename must be a text, not null"},
        {"\"freq_path\":null", "\"freq_path\":\"abc\"", Runtime, "frequency path must be a list"},
        {"\"freq_path\":null", "\"freq_path\":[[1,2,3]]", Assertion, "must have two coordinates in each point"},
        {"\"freq_path\":null", "\"freq_path\":[[1,\"2\"]]", Type, "pieces[0].freq_path[0][1] must be a number"},
        {"\"nms_thr\":0.5", "\"nms_thr\":1.5", Assertion, ""},
        {"\"stain_label\":{\"red\":null,", "\"stain_label\":{", Key, "\"red\" is missing in pieces[0].stain_label"},
        {"\"relative_order\":null", "\"relative_order\":\"first\"", Type, "relative_order must be an integer"},
        {"\"eval_region_boxes\":[]", "\"eval_region_boxes\":[[1,2,3]]", Type, "eval_region_boxes[0] must be"},
        {"\"user_set_name\":\"Piece\",", "", Key, "\"user_set_name\" is missing in pieces[0]"},
        {"{\"stateitem\":\"Cell\",", "{", Key, "\"stateitem\" is missing in pieces[0].children[0]"},
        {"\"bbox\":[0.0,0.0,2.0,2.0]", "\"bbox\":[0.0,0.0,2.0]", Type, "children[0].bbox must be a list of four"},
        {"\"bbox\":[0.0,0.0,2.0,2.0]", "\"bbox\":[0.0,0.0,\"2\",2.0]", Type, "children[0].bbox[2] must be a number"},
        {"\"type\":\"OHC\"", "\"type\":\"XHC\"", Value, "XHC"},
        {"\"ground_truth\":false", "\"ground_truth\":0", Type, "ground_truth must be true or false"},
        {"\"score\":0.9", "\"score\":\"high\"", Type, "children[0].score must be a number"},
        {"\"image_adjustments_at_creation\":null", "\"image_adjustments_at_creation\":[{\"channel\":0}]", Key,
         "\"brightness\" is missing"},
        {"\"pos1\":[3.0,4.0]", "\"pos1\":[3.0]", Type, "pos1 must be an [x, y] point"},
        {"\"style_hint\":{\"a\":1}", "\"style_hint\":[1]", Type, "style_hint must be an object or null"},
        {"\"style_hint\":{\"a\":1}", "\"style_hint\":{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
         Value, "nested too deeply"},
        {"\"pieces\":[", "\"pieces\":[7,", Type, "pieces[0] must be an object, not an integer"},
        {"\"animal\":null", "\"animal\":\"\\u0000\"", Value, "no error"},  // a NUL escaped in a text is fine
        {"\"animal\":null", std::string("\"animal\":\"") + '\0' + "\"", Value, "NUL character"},
    };
    for (const auto& c : cases) {
        std::string text = valid;
        // Only the first occurrence is replaced. If the writer's format changes and the text is no
        // longer found, the assertion says so, instead of the case passing on an unchanged
        // document.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        if (std::string(c.message) == "no error") {
            EXPECT_NO_THROW(cochlea_from_json(text)) << c.to;
            continue;
        }
        try {
            cochlea_from_json(text);
            ADD_FAILURE() << "accepted: " << c.to;
        } catch (const tarnel::Error& e) {
            const char* kinds[] = {"KeyError", "TypeError", "ValueError", "RuntimeError", "AssertionError"};
            EXPECT_STREQ(e.kind(), kinds[c.kind]) << c.to << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.to << ": " << e.what();
        }
    }
}

// A document of one piece with one cell and one synapse, as the writer gives it.
std::string small_document() {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {255, 0, 0, 0, 255, 1}),
                           "a.tif", 11);
    piece->add_child(cell(piece, 0, 0.9, {0, 0, 2, 2}));
    piece->add_child(std::make_shared<Synapse>(1.0, 2.0, 3.0, 4.0, 1, piece));
    return cochlea_to_json(*cochlea);
}

// Messages the loader writes itself name the field, whole.
TEST_F(SavedDocument, LoaderMessagesNameTheirField) {
    const std::string valid = small_document();
    // The two million zeros and the four real records make 2000004, and the count is refused
    // before the zeros are found to be no records. The byte positions are counted from the start
    // of the key: \"filename\":\"a takes 13 bytes, so the bad byte is at 13. The object around it
    // all is the first level of nesting, so the 512th bracket, at 13 + 511, opens level 513.
    const struct {
        const char* from;
        std::string to;
        const char* kind;
        // The whole message is compared here, whereas MalformedDocumentsNameTheirFault asks only
        // for a part of it.
        std::string message;
    } cases[] = {
        {"\"id\":11,", "\"id\":9223372036854775808,", "ValueError", "pieces[0].id must fit in a signed 64-bit integer"},
        {"\"image\":\"/wAAAP8B\"", "\"image\":\"/wAAAP8BA\"", "ValueError", "pieces[0].image: Incorrect padding"},
        {"\"image\":\"/wAAAP8B\"", "\"image\":\"/w==AP8B\"", "ValueError",
         "pieces[0].image: Invalid base64: data after the padding at character 4"},
        {"\"type\":\"OHC\"", "\"type\":\"XHC\"", "ValueError",
         "pieces[0].children[0].type: cell type must be \"OHC\" or \"IHC\", not \"XHC\""},
        {"\"cell_thr\":0.5", "\"cell_thr\":NaN", "ValueError", "pieces[0].cell_thr must be a number from 0 to 1"},
        {"\"nms_thr\":0.5", "\"nms_thr\":NaN", "ValueError", "pieces[0].nms_thr must be a number from 0 to 1"},
        {"\"nms_thr\":0.5", "\"nms_thr\":1.5", "AssertionError", ""},  // the piece's own check, without a word
        {"\"children\":[", "\"children\":[" + [] {
             std::string zeros;
             for (int i = 0; i < 2'000'000; ++i) zeros += "0,";
             return zeros;
         }(),
         "ValueError", "pieces[0].children holds 2000004 records, more than 2000000"},
        {"\"filename\":\"a.tif\"", "\"filename\":\"a\xff.tif\"", "ValueError",
         "not a JSON document: Invalid encoding in string. (at byte " +
             std::to_string(valid.find("\"filename\":\"a.tif\"") + 13) + ")"},
        {"\"style_hint\":null", "\"style_hint\":" + std::string(600, '[') + std::string(600, ']'), "ValueError",
         "not a JSON document: it nests deeper than 512 levels (at byte " +
             std::to_string(valid.find("\"style_hint\":null") + 13 + 511) + ")"},
        {"\"user_set_name\":\"Piece\"", "\"user_set_name\":\"\xc3(\"", "ValueError",
         "not a JSON document: Invalid encoding in string. (at byte " +
             std::to_string(valid.find("\"user_set_name\":\"Piece\"") + 17) + ")"},
    };
    for (const auto& c : cases) {
        std::string text = valid;
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
        try {
            cochlea_from_json(text);
            // Cut to 80 characters because one replacement is about four million characters long.
            ADD_FAILURE() << "accepted: " << c.to.substr(0, 80);
        } catch (const tarnel::Error& e) {
            EXPECT_STREQ(e.kind(), c.kind) << c.to.substr(0, 80) << ": " << e.what();
            EXPECT_EQ(e.what(), c.message) << c.to.substr(0, 80);
        }
    }
}

// A piece's path is read as its text says, each number as the nearest
// double (integers, exponents, a negative zero, one past the doubles'
// range); a path that is not a list of number pairs, even after pairs, is
// refused naming what is wrong where; only the piece's first "freq_path"
// counts, and one outside a piece's record is none of its path.
TEST_F(SavedDocument, PathsAreReadAsTheirTextSays) {
    const std::string valid = small_document();
    using Path = Piece::Path;
    // In the messages about coordinates the leading number is how many the faulty point has: 1 for
    // [5], 0 for an empty point and 3 for [3,4,5]. The number 18446744073709551615 is 2^64 - 1 and
    // is read as the nearest double, 2^64. 1e400 exceeds the doubles and becomes infinite, which
    // is refused as not finite.
    const struct {
        const char* name;
        // What is replaced is the value alone. A replacement may go on after it with a second
        // "freq_path" key, which gives a record with the key twice.
        std::string from, to;
        std::optional<Path> read;  // none: refused
        const char* kind;
        std::string message;
    } cases[] = {
        {"numbers of every kind", "null", "[[1,2.5],[-3e2,-0.0],[1e-5,4]]", Path{{1, 2.5}, {-300, -0.0}, {1e-05, 4}},
         "", ""},
        {"an integer past 64 signed bits", "null", "[[18446744073709551615,7]]", Path{{18446744073709551615.0, 7}},
         "", ""},
        {"empty", "null", "[]", Path{}, "", ""},
        {"past the doubles' range", "null", "[[0,0],[1e400,1]]", std::nullopt, "ValueError",
         "pieces[0].freq_path: the frequency path's point [inf, 1.0] is not finite"},
        {"a point of one number", "null", "[[1,2],[3,4],[5],[6,7]]", std::nullopt, "AssertionError",
         "1 must have two coordinates in each point"},
        {"an empty point", "null", "[[1,2],[]]", std::nullopt, "AssertionError", "0 must have two coordinates in each point"},
        {"a point of three numbers", "null", "[[1,2],[3,4,5]]", std::nullopt, "AssertionError",
         "3 must have two coordinates in each point"},
        {"a text for a point", "null", "[[1,2],\"x\"]", std::nullopt, "TypeError",
         "pieces[0].freq_path[1] must be an [x, y] point, not a text"},
        {"a number for a point", "null", "[[1,2],7]", std::nullopt, "TypeError",
         "pieces[0].freq_path[1] must be an [x, y] point, not an integer"},
        {"an object for a point", "null", "[{}]", std::nullopt, "TypeError",
         "pieces[0].freq_path[0] must be an [x, y] point, not an object"},
        {"a list for a coordinate", "null", "[[1,2],[3,[4]]]", std::nullopt, "TypeError",
         "pieces[0].freq_path[1][1] must be a number, not a list"},
        {"null for a coordinate", "null", "[[1,2],[null,4]]", std::nullopt, "TypeError",
         "pieces[0].freq_path[1][0] must be a number, not null"},
        {"a second path after it", "null", "[[9,9],[8,8]],\"freq_path\":[[1,1]]", Path{{9, 9}, {8, 8}}, "", ""},
        {"a faulty path before a good one", "null", "[[9]],\"freq_path\":[[1,1],[2,2]]", std::nullopt,
         "AssertionError", "1 must have two coordinates in each point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = valid;
        const std::string from = "\"freq_path\":" + c.from;
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "\"freq_path\":" + c.to);
        try {
            const auto loaded = cochlea_from_json(text);
            const auto& piece = dynamic_cast<const Piece&>(*loaded.cochlea->children.begin()->second);
            // Reached when the document opened, so a case that should have been refused stops
            // here, before its missing path would be read.
            ASSERT_TRUE(c.read) << "opened";
            EXPECT_EQ(piece.freq_path, c.read);
            // -0.0 equals 0.0 under ==, so the comparison above cannot show a lost sign. The sign
            // bits are compared for each coordinate on their own.
            for (std::size_t i = 0; i < c.read->size(); ++i)
                for (int k : {0, 1})
                    EXPECT_EQ(std::signbit((*piece.freq_path)[i][k]), std::signbit((*c.read)[i][k])) << i;
        } catch (const tarnel::Error& e) {
            // A refusal is right only for the cases without an expected path; for the others the
            // message is printed to show why they failed.
            EXPECT_FALSE(c.read) << e.what();
            EXPECT_STREQ(e.kind(), c.kind);
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // A path beside the pieces, or in a cell's record, is no piece's.
    std::string beside = valid;
    // Inserts right after the opening brace of the object found, so the text must end with a
    // comma. Being first in its object, the stray path comes before the true field, where a search
    // for the bare key would meet it.
    const auto put_first_in = [&](const std::string& at, const std::string& text) {
        const auto where = beside.find(at);
        ASSERT_NE(where, std::string::npos) << at;
        beside.insert(where + 1, text);
    };
    put_first_in("{\"pieces\"", "\"freq_path\":[[5,5],[6,6]],");
    put_first_in("{\"stateitem\":\"Cell\"", "\"freq_path\":[[7,7],[8,8]],");
    const auto loaded = cochlea_from_json(beside);
    // The piece's own "freq_path" is still null, so a path found here could only come from one of
    // the two objects around or inside it.
    EXPECT_FALSE(dynamic_cast<const Piece&>(*loaded.cochlea->children.begin()->second).freq_path);
}

// A long path, its text many pages long, comes back whole, and so does all
// that follows it: the rest of its piece's record and the next piece's.
TEST_F(SavedDocument, ALongPathAndWhatFollowsItComeBackWhole) {
    // The second piece has another path, so mixing up the two or losing the place after the long
    // one would show in its fields.
    auto cochlea = std::make_shared<Cochlea>(3, nullptr);
    std::vector<std::shared_ptr<Piece>> pieces;
    for (std::int64_t id : {1, 2}) {
        auto piece = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {9, 8, 7, 6, 5, 4}),
                               "p" + std::to_string(id) + ".tif", id);
        piece->add_child(cell(piece, 10 * id, 0.9, {1.0, 2.0, 3.0, 4.5}));
        piece->set_animal("Mouse");
        pieces.push_back(piece);
    }
    Piece::Path spiral;
    // A spiral around (500, 500) whose radius grows by 0.01 a step, to 299.99 at the end. Its
    // length is about 300² / 2 = 45000 pixels, far from the limit of 4000000 sampled points. The
    // sines and cosines give coordinates with many digits, which have to return exactly.
    for (int i = 0; i < 30000; ++i) spiral.push_back({500 + i * 0.01 * std::cos(i * 0.01), 500 + i * 0.01 * std::sin(i * 0.01)});
    pieces[0]->set_freq_path(spiral);
    pieces[1]->set_freq_path(Piece::Path{{1.25, 2.5}, {3, -4}});
    const QString file = dir.filePath("long.tarnel");
    save_tarnel_file(file, *cochlea);
    const auto loaded = load_tarnel_file(file);
    ASSERT_TRUE(loaded);
    for (const auto& piece : pieces)
        expect_same_piece(*piece, dynamic_cast<const Piece&>(*loaded->cochlea->children.at(piece->id)));
}

// A path that could not be sampled (it would be sampled without end for the
// cells' lines) fails the document's opening with a message naming it.
TEST_F(SavedDocument, PathsThatCannotBeSampledFailTheDocument) {
    const std::string valid = small_document();  // a cell, which the path would be measured to
    const std::string too_long =
        "pieces[0].freq_path: the frequency path is too long: sampled a pixel apart it takes more than 4000000 points";
    // The first path is too long in one stretch. In the second the difference of the ends, 2e308,
    // is already past the doubles, so the length is infinite. In the third each stretch has
    // 2000000 pixels and only the sum of 6000000 exceeds the limit, so the limit holds for the
    // whole path.
    const struct {
        const char* path;
        std::string message;
    } cases[] = {
        {"[[0,0],[0,1e16]]", too_long},
        {"[[-1e308,0],[1e308,0]]", too_long},
        {"[[0,0],[2000000,0],[0,0],[2000000,0]]", too_long},
        {"[[0,0],[NaN,1]]", "pieces[0].freq_path: the frequency path's point [nan, 1.0] is not finite"},
        {"[[0,0],[1,-Infinity]]", "pieces[0].freq_path: the frequency path's point [1.0, -inf] is not finite"},
    };
    const QString file = dir.filePath("path.tarnel");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = valid;
        const std::string from = "\"freq_path\":null";
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "\"freq_path\":" + std::string(c.path));
        // The text is written by hand because the writer would need a piece that already has such
        // a path. Loading from the file shows that the message reaches the caller of
        // load_tarnel_file unchanged.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
        out.close();
        try {
            load_tarnel_file(file);
            ADD_FAILURE() << "opened";
        } catch (const tarnel::ValueError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// Integers stay integers from the document through the cell and back.
TEST_F(SavedDocument, IntegerBoxesAndLinesComeBackAsIntegers) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray::from_values<std::uint8_t>(1, 2, 3, {255, 0, 0, 0, 255, 1}),
                           "a.tif", 11);
    // Built with Coords directly, since the helper cell() takes doubles and would lose the
    // difference between 20 and 20.0.
    auto whole = std::make_shared<Cell>(0, piece, 0.9, tarnel::Coords<4>{0, 1, 20, 30}, "OHC");
    // One fraction among integers: only that coordinate is written with a decimal point, which
    // shows that the kind is held for each coordinate and not for the four together.
    whole->set_line_to_path(tarnel::Coords<4>{10, 15, 40, 15.5});
    piece->add_child(whole);
    piece->add_child(std::make_shared<Cell>(1, piece, 0.8, tarnel::Coords<4>{50.0, 1, 60.5, 30}, "IHC"));
    const std::string first = cochlea_to_json(*cochlea);
    EXPECT_NE(first.find("\"bbox\":[0,1,20,30]"), std::string::npos) << first;
    EXPECT_NE(first.find("\"line_to_path\":[10,15,40,15.5]"), std::string::npos) << first;
    EXPECT_NE(first.find("\"bbox\":[50.0,1,60.5,30]"), std::string::npos) << first;
    // Comparing the texts covers the kinds as well, because 50 and 50.0 are equal as values but
    // not as text.
    const std::string again = cochlea_to_json(*cochlea_from_json(first).cochlea);
    EXPECT_EQ(again, first);
}

// The record of a cell is the one the document holds.
TEST_F(SavedDocument, CellRecordIsTheDocumentsRecord) {
    // The record made for a single cell and the one inside the document must be the same text,
    // down to the key order. The cell is accepted, so the document has to contain that record
    // twice in a row.
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray(2, 2, 3, tarnel::DType::uint8), "a.tif", 11);
    auto c = cell(piece, 3, 0.9, {0, 0, 2, 2.5}, "IHC");
    c->set_creator("user");
    c->set_as_edited();
    piece->add_child(c);
    const std::string record = _cell_to_dict(*c);
    EXPECT_EQ(record,
              R"({"stateitem":"Cell","type":"IHC","frequency":null,"bbox":[0.0,0.0,2.0,2.5],"mask_verticies":null,)"
              R"("id":3,"score":0.9,"ground_truth":false,"line_to_path":null,"creator":"user",)"
              R"("image_adjustments_at_creation":null,"has_been_edited":true})");
    const std::string document = cochlea_to_json(*cochlea);
    EXPECT_NE(document.find("\"children\":[" + record + "," + record + "]"), std::string::npos) << document;
}

// One indicator per piece on standard output, rewritten at most once per percent.
TEST_F(SavedDocument, LoadingShowsOneProgressLinePerPiece) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray(2, 2, 3, tarnel::DType::uint8), "a.tif", 11);
    std::vector<StateItem::Ptr> cells;
    // All score 0.1, under the default threshold of 0.5, so each is written once and the document
    // has exactly 1000 records. Accepted cells would be written twice and change the counts
    // expected below.
    for (std::int64_t i = 0; i < 1000; ++i) cells.push_back(cell(piece, i, 0.1, {0, 0, 1, 1}));
    piece->add_children(cells);
    const std::string text = cochlea_to_json(*cochlea);
    std::string out = tarnel::test_support::stdout_of([&] { cochlea_from_json(text); });
    // This line is removed before counting, so that the line breaks that remain belong to the
    // progress alone.
    const std::string own_line = "SET MICROSCOPY TYPE: None\n";  // the piece's own
    ASSERT_TRUE(out.starts_with(own_line)) << out;
    out.erase(0, own_line.size());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // From 0 to 100 percent there are at most 101 states, and the closing line rewrites the
    // indicator once more, which makes 102. With 1000 records one percent is 10 records, so 500
    // falls on a whole percent and must be shown.
    EXPECT_LE(std::count(out.begin(), out.end(), '\r'), 102) << out;
    EXPECT_NE(out.find("\rPiece 11: 0 of 1000"), std::string::npos);
    EXPECT_NE(out.find("\rPiece 11: 500 of 1000"), std::string::npos);
    EXPECT_TRUE(out.ends_with("\rPiece 11: 1000 of 1000 entries read, 1000 children\n")) << out;
}

// The entries are read side by side, yet a document with several faults
// reports the one reading it from start to end meets first, after the
// progress that reading shows.
TEST_F(SavedDocument, FaultsAreReportedInDocumentOrder) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    for (std::int64_t id : {11, 12}) {
        auto piece = add_piece(cochlea, tarnel::ImageArray(2, 2, 3, tarnel::DType::uint8), "p" + std::to_string(id) + ".tif", id);
        std::vector<StateItem::Ptr> cells;
        // Scores below the threshold again, so that each cell gives one record and the n-th record
        // is the n-th occurrence of its type in the text.
        for (std::int64_t i = 0; i < 3; ++i) cells.push_back(cell(piece, i, 0.1, {0, 0, 1, 1}));
        piece->add_children(cells);
    }
    const std::string valid = cochlea_to_json(*cochlea);
    // The n-th occurrence of `from` in the text (0 is the first).
    const auto nth = [&](const std::string& text, const std::string& from, int n) {
        std::size_t at = text.find(from);
        while (n-- > 0 && at != std::string::npos) at = text.find(from, at + 1);
        return at;
    };
    const std::string piece0 = "pieces[0]", piece1 = "pieces[1]";
    // Each piece holds three records (candidates only), one type each.
    const std::string cell_type = "\"type\":\"OHC\"";
    // Occurrences are counted from 0 over the whole document, so with three records a piece,
    // number 1 is children[1] of the first piece and number 5 is children[2] of the second.
    struct Change {
        std::string from, to;
        int occurrence;
    };
    // In the first two cases the fault that must not be reported is in the document as well. The
    // progress counts the records before the fault: with children[1] at fault it ends at 1 of 3.
    const struct {
        const char* name;
        std::vector<Change> changes;
        std::string message;
        std::string progress;  // the last progress shown, its line ended
    } cases[] = {
        {"a record of the first piece before a field of the second",
         {{cell_type, "\"type\":\"XHC\"", 1}, {"\"cell_thr\":0.5", "\"cell_thr\":NaN", 1}},
         piece0 + ".children[1].type: cell type must be \"OHC\" or \"IHC\", not \"XHC\"", "\rPiece 11: 1 of 3"},
        {"a field of a piece before its own records",
         {{cell_type, "\"type\":\"XHC\"", 0}, {"\"cell_thr\":0.5", "\"cell_thr\":NaN", 0}},
         piece0 + ".cell_thr must be a number from 0 to 1", ""},
        {"the second piece's records after the first piece's",
         {{cell_type, "\"type\":\"XHC\"", 5}},
         piece1 + ".children[2].type: cell type must be \"OHC\" or \"IHC\", not \"XHC\"", "\rPiece 12: 2 of 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = valid;
        // The changes are made one after the other, each searching the text already changed. This
        // keeps the counting right as long as no two changes of a case look for the same text.
        for (const Change& change : c.changes) {
            const auto at = nth(text, change.from, change.occurrence);
            ASSERT_NE(at, std::string::npos) << change.from;
            text.replace(at, change.from.size(), change.to);
        }
        std::string message;
        const std::string out = tarnel::test_support::stdout_of([&] {
            try {
                cochlea_from_json(text);
            } catch (const tarnel::ValueError& e) {
                message = e.what();
            }
        });
        EXPECT_EQ(message, c.message);
        // A fault in a field of the piece is reported before its records are reached, so no
        // progress may have been shown for it.
        if (c.progress.empty()) {
            EXPECT_EQ(out.find("\rPiece 11"), std::string::npos) << out;
        } else {
            // The line break after the last progress matters: without it a message printed next
            // would continue the unfinished line.
            EXPECT_TRUE(out.ends_with(c.progress + "\n")) << out;
        }
    }
}

// A document that is not ASCII alone is read with its encoding checked and
// keeps its texts.
TEST_F(SavedDocument, TextsBeyondAsciiComeBackAsWritten) {
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    // The name mixes letters of two bytes in UTF-8 with one of three, so sequences of different
    // lengths pass the check of the encoding.
    add_piece(cochlea, tarnel::ImageArray(2, 2, 3, tarnel::DType::uint8), "/scans/Schnecke \u00e4\u00df \u8033.tif", 11);
    const std::string text = cochlea_to_json(*cochlea);
    const auto loaded = cochlea_from_json(text);
    EXPECT_EQ(loaded.cochlea->get_selected_piece()->filename, "/scans/Schnecke \u00e4\u00df \u8033.tif");
    EXPECT_EQ(cochlea_to_json(*loaded.cochlea), text);
}

}  // namespace

// A piece with many records makes its children in bands side by side; the
// children come in record order and the first fault in record order is the
// one reported, whichever band meets it and whether it is in the record's id
// or in the rest of it.
TEST_F(SavedDocument, ManyRecordsReadInBandsKeepRecordOrder) {
    constexpr int kCells = 20000;
    auto cochlea = std::make_shared<Cochlea>(7, nullptr);
    auto piece = add_piece(cochlea, tarnel::ImageArray(2, 2, 3, tarnel::DType::uint8), "a.tif", 11);
    std::vector<StateItem::Ptr> cells;
    // Below the threshold, so every cell gives one record and the index of a record equals the
    // cell's id. The places and messages below rely on that.
    for (std::int64_t i = 0; i < kCells; ++i) cells.push_back(cell(piece, i, 0.1, {0, 0, 1, 1}));
    piece->add_children(cells);
    const std::string valid = cochlea_to_json(*cochlea);
    {
        std::optional<LoadedCochlea> loaded;
        // Captures the output so that the progress of 20000 records does not flood the test's own.
        tarnel::test_support::stdout_of([&] { loaded = cochlea_from_json(valid); });
        // Equal texts mean that the order was kept too, since records put together in the wrong
        // order would come out in the wrong order.
        EXPECT_EQ(cochlea_to_json(*loaded->cochlea), valid);
    }
    // Steps from one occurrence to the next until it is at the record asked for, and returns the
    // place in the valid text with what is to stand there.
    const auto type_at = [&](int record) {
        std::size_t at = valid.find("\"type\":\"OHC\"");
        for (int k = 0; k < record; ++k) at = valid.find("\"type\":\"OHC\"", at + 1);
        return std::pair{at, std::string("\"type\":\"XHC\"")};
    };
    const auto id_at = [&](int record) {
        // The comma belongs to the search: without it, looking for 1700 could also stop at 17000
        // if that came first. The replacement puts the number in quotes, which makes it a text.
        const std::string from = "\"id\":" + std::to_string(record) + ",";
        return std::pair{valid.find(from), "\"id\":\"" + std::to_string(record) + "\","};
    };
    const std::string type_fault = ".type: cell type must be \"OHC\" or \"IHC\", not \"XHC\"";
    // In each case the two faults are thousands of records apart. The first two cases pair a bad
    // id with a bad type in both orders, so neither kind of fault may take precedence over the
    // other; only the lower record counts.
    const struct {
        std::vector<std::pair<std::size_t, std::string>> changes;  // where, and the new text of the field
        std::string message;
    } cases[] = {
        {{type_at(15000), id_at(17000)}, "pieces[0].children[15000]" + type_fault},
        {{id_at(5000), type_at(15000)}, "pieces[0].children[5000].id must be an integer, not a text"},
        {{type_at(3000), type_at(12000)}, "pieces[0].children[3000]" + type_fault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string text = valid;
        // From the last change to the first, so that each place stands where it was found.
        for (auto it = c.changes.rbegin(); it != c.changes.rend(); ++it) {
            ASSERT_NE(it->first, std::string::npos);
            const bool type = it->second.starts_with("\"type");
            // Finds the end of the old field: for a type just behind \"OHC\", which is five
            // characters with its quotes, and for an id just behind the comma that the replacement
            // also contains.
            const std::size_t end = type ? text.find("\"OHC\"", it->first) + 5 : text.find(',', it->first) + 1;
            text.replace(it->first, end - it->first, it->second);
        }
        std::string message;
        tarnel::test_support::stdout_of([&] {
            try {
                cochlea_from_json(text);
            } catch (const std::exception& e) {  // TypeError or ValueError
                message = e.what();
            }
        });
        EXPECT_EQ(message, c.message);
    }
}
