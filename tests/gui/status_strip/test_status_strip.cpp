// The footer: image facts, counts and positions as text, and what the strip
// shows for a piece, for none and for a piece that is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <tuple>

#include "gui/child_counts.h"
#include "gui/status_strip.h"
#include "gui/status_strip/facts_label.h"
#include "gui/status_strip_texts.h"
#include "tests/gui/panel_fixtures.h"
#include "utils/errors.h"

using namespace tarnel;
namespace ss = tarnel::status_strip;

namespace {

// The facts line of a footer without an image. It ends at the closing bracket with no blank,
// because the counts text that the tests append begins with its own bar.
const std::string no_image = "SHAPE: (0, 0, 0) px | SIZE: (None, None) um | MIN: -1 | MAX: -1 | dTYPE: None | px: (None nm)";

template <typename T>
ImageArray image_of(std::int64_t rows, std::int64_t cols, std::int64_t channels, std::vector<T> values) {
    return ImageArray::from_values(rows, cols, channels, std::move(values));
}

TEST(StatusStripTexts, ExtremesAsTheElementTypeWritesThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        ImageArray image;
        ss::Extremes want;
    };
    // 37 samples: more than one pass of the lanes, with a tail; the extremes sit in other lanes and the tail.
    std::vector<std::uint16_t> u16(37, 500);
    u16[5] = 3, u16[36] = 65535;
    // A NaN compares false with every number, so a plain scan for the smallest and largest can
    // pass over it. The three arrays put one at the end, in the middle and at the front, and both
    // extremes must read nan each time.
    std::vector<float> tail_nan(37, 0.5f);
    tail_nan[36] = nan;
    std::vector<float> lane_nan(37, 0.5f);
    lane_nan[7] = nan;
    std::vector<float> first_nan(37, 0.5f);
    first_nan[0] = nan;
    // The float texts are the shortest that read back as the same float: 1/3 gives 0.33333334,
    // where the value widened to double would give 0.3333333432674408. A whole double keeps its
    // ".0", as in 3.0, and 1e16 takes the exponent form. A NaN wins even over an infinity.
    const Case cases[] = {
        {image_of<std::uint8_t>(1, 2, 3, {9, 4, 200, 7, 255, 1}), {"1", "255"}},
        {image_of<std::uint16_t>(37, 1, 1, u16), {"3", "65535"}},
        {image_of<float>(1, 1, 3, {0.1f, -2.5f, 1e-5f}), {"-2.5", "0.1"}},
        {image_of<float>(1, 1, 1, {1.0f / 3.0f}), {"0.33333334", "0.33333334"}},
        {image_of<double>(1, 2, 1, {0.1, 1e16}), {"0.1", "1e+16"}},
        {image_of<float>(37, 1, 1, tail_nan), {"nan", "nan"}},
        {image_of<float>(37, 1, 1, lane_nan), {"nan", "nan"}},
        {image_of<float>(37, 1, 1, first_nan), {"nan", "nan"}},
        {image_of<double>(1, 1, 2, {-INFINITY, std::nan("")}), {"nan", "nan"}},
        {image_of<double>(1, 1, 2, {-INFINITY, 3.0}), {"-inf", "3.0"}},
    };
    for (const Case& k : cases) EXPECT_EQ(ss::image_extremes(k.image), k.want) << k.image.dtype_name();
    // With zero rows there is no sample to take an extreme from, so the call throws instead of
    // returning a text.
    EXPECT_THROW(ss::image_extremes(ImageArray(0, 4, 3, DType::uint8)), ValueError);
}

TEST(StatusStripTexts, ImageFactsWithAndWithoutPixelSize) {
    const ImageArray big(2048, 2048, 3, DType::uint8);
    // image_facts takes the extremes as text and puts them in as given, so these cases need no
    // samples that match them.
    const ss::Extremes ex{"0", "0"};
    const std::string head = "SHAPE: (2048, 2048, 3) px | SIZE: ";
    const std::string tail = " um | MIN: 0 | MAX: 0 | dTYPE: uint8 | px: (";
    // The size in um is pixels times nm over 1000: 2048 * 288 / 1000 = 589.824. Number keeps 288
    // and 288.0 apart, and the px part shows which was given. A missing pixel size and a zero one
    // both give the bare pixel count with 1 nm, so 2048 and not 2.048.
    const std::pair<std::optional<Number>, std::string> cases[] = {
        {Number(288), "(589.824, 589.824)" + tail + "288 nm)"},
        {Number(288.0), "(589.824, 589.824)" + tail + "288.0 nm)"},
        {Number(100), "(204.8, 204.8)" + tail + "100 nm)"},
        {std::nullopt, "(2048, 2048)" + tail + "1 nm)"},
        {Number(0), "(2048, 2048)" + tail + "1 nm)"},
        {Number(0.0), "(2048, 2048)" + tail + "1 nm)"},
    };
    for (const auto& [p, want] : cases) EXPECT_EQ(ss::image_facts(big, ex, p), head + want) << want;

    const ImageArray wide(3, 5, 1, DType::float32);
    // Rows come first: 3 * 0.5 / 1000 = 0.0015, then columns: 5 * 0.5 / 1000 = 0.0025.
    EXPECT_EQ(ss::image_facts(wide, {"-1.5", "nan"}, Number(0.5)),
              "SHAPE: (3, 5, 1) px | SIZE: (0.0015, 0.0025) um | MIN: -1.5 | MAX: nan | dTYPE: float32 | px: (0.5 nm)");
    EXPECT_EQ(ss::no_image_facts(), no_image);
}

TEST(StatusStripTexts, CountsCallEveryCellNotExactlyOhcInner) {
    EXPECT_EQ(ss::counts_text({}), "| OHC: 0 IHC: 0 SYNAPSE: 0");
    // Cells of other types are added to the IHC figure: 2 + 4 = 6.
    EXPECT_EQ(ss::counts_text({.ihc = 2, .ohc = 3, .other_cells = 4, .synapses = 12345}),
              "| OHC: 3 IHC: 6 SYNAPSE: 12345");
}

TEST(StatusStripTexts, PositionsTruncateTowardZeroAndRefuseWhatIsNotTwoNumbers) {
    using Pos = std::vector<double>;
    // Four places are the least width and the sign takes one of them, so -5 becomes -005, while
    // 12345 keeps all its digits. Truncation turns -3.7 into -003, where rounding down would give
    // -004, and -0.5 becomes 0 with no sign left.
    const std::pair<Pos, const char*> cases[] = {
        {{5, 7}, "POSITION: X/Y (0005, 0007)"},
        {{-5, -3.7}, "POSITION: X/Y (-005, -003)"},
        {{-0.5, 7.9}, "POSITION: X/Y (0000, 0007)"},
        {{12345.6, -12345.6}, "POSITION: X/Y (12345, -12345)"},
        {{1e15, 0}, "POSITION: X/Y (1000000000000000, 0000)"},
    };
    for (const auto& [pos, want] : cases) EXPECT_EQ(ss::position_text(pos), want);
    // Besides wrong lengths and numbers that are not finite, the list holds 1e19 and -1e19. Both
    // are finite but lie beyond the 64-bit integer range of about 9.22e18, so they have no such
    // integer to be truncated to.
    const Pos bad[] = {{}, {1}, {1, 2, 3}, {std::nan(""), 1}, {1, INFINITY}, {1e19, 0}, {0, -1e19}};
    for (const Pos& pos : bad) EXPECT_THROW(ss::position_text(pos), ValueError) << pos.size();
}

// googletest makes a new fixture object for each test, so cells that one test adds to world are
// not there in the next.
class Footer : public ::testing::Test {
protected:
    static std::string info(const FooterWidget& f) { return f.image_info->text().toStdString(); }

    // 2 × 3 × 3 16-bit samples 10 … 27.
    static ImageArray small_image() {
        std::vector<std::uint16_t> v(18);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(10 + i);
        return ImageArray::from_values(2, 3, 3, std::move(v));
    }
    panel_test::PieceOnCochlea world{small_image(), 1};
};

TEST_F(Footer, WithoutAPieceEverythingReadsNone) {
    FooterWidget footer;
    EXPECT_EQ(info(footer), no_image + "| OHC: 0 IHC: 0 SYNAPSE: 0");
    EXPECT_EQ(footer.mode_label->text(), "MOVE MODE");
    EXPECT_EQ(footer.mouse_position->text(), "POSITION: X/Y (0000, 0000)");
    EXPECT_EQ(footer.styleSheet(), "QLabel { font: 10px; }");
    EXPECT_EQ(footer.mode_label->styleSheet(), "color: red; font: bold");
    for (QLabel* l : {footer.mode_label, footer.image_info, footer.mouse_position})
        EXPECT_EQ(l->font().family(), "Office Code Pro");
    EXPECT_EQ(footer.sizeHint(), QSize(100, 20));
    EXPECT_EQ(footer.maximumHeight(), 20);
    // QWidget::maximumHeight is not virtual, and the footer answers 20 through its own method of
    // that name. The cast reaches Qt's method, which still gives the default.
    EXPECT_EQ(static_cast<QWidget&>(footer).maximumHeight(), QWIDGETSIZE_MAX);  // no limit set
    EXPECT_EQ(footer.sizePolicy(), QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
    EXPECT_EQ(footer._layout->contentsMargins(), QMargins(10, 2, 10, 2));
    EXPECT_EQ(footer._layout->spacing(), 10);
}

TEST_F(Footer, APieceShowsItsFactsAndCountsTogether) {
    world.cell(1, "OHC");
    world.cell(2, "IHC");
    world.cell(3, "odd");  // inner here
    auto host = world.cell(4, "OHC");
    world.synapse(5);
    world.synapse(6, host);  // under a cell: not counted
    // This is a third OHC cell under the piece, yet the line below expects OHC: 2, so a cell made
    // with 0.1 here stays out of the count.
    world.piece->add_child(std::make_shared<Cell>(7, world.piece, 0.1, std::vector<double>{1, 2, 3, 4}, "OHC"));
    // At 250 nm the 2 rows make 2 * 250 / 1000 = 0.5 um and the 3 columns 0.75 um.
    world.piece->set_xy_pixel_size(Number(250));

    FooterWidget footer(world.piece);
    const std::string facts =
        "SHAPE: (2, 3, 3) px | SIZE: (0.5, 0.75) um | MIN: 10 | MAX: 27 | dTYPE: uint16 | px: (250 nm)";
    EXPECT_EQ(info(footer), facts + "| OHC: 2 IHC: 2 SYNAPSE: 1");

    // Another piece: its own facts and its own counts at once.
    panel_test::PieceOnCochlea other{ImageArray(4, 5, 3, DType::uint8), 2};
    other.synapse(1);
    footer.setActivePiece(other.piece);
    // An image made from its shape alone reads as zeros here, and with no pixel size set the um
    // figures equal the pixel counts.
    EXPECT_EQ(info(footer), "SHAPE: (4, 5, 3) px | SIZE: (4, 5) um | MIN: 0 | MAX: 0 | dTYPE: uint8 | px: (1 nm)"
                            "| OHC: 0 IHC: 0 SYNAPSE: 1");

    // Back again, with a child added since: the counts follow.
    world.cell(8, "IHC");
    footer.setActivePiece(world.piece);
    EXPECT_EQ(info(footer), facts + "| OHC: 2 IHC: 3 SYNAPSE: 1");
    world.cell(9, "OHC");
    // The piece stays the same, so the counts are asked for anew by hand. The facts in front of
    // them must come through unchanged.
    footer.update_cell_counts();
    EXPECT_EQ(info(footer), facts + "| OHC: 3 IHC: 3 SYNAPSE: 1");
}

// The counts kept between reports of the state are those counted anew
// after any sequence of children added, removed, retyped and selected, on
// two pieces in turn. New seed each run, printed with a failure.
TEST(ChildCounts, KeptCountsAreThoseCountedAnew) {
    const unsigned seed = std::random_device{}() % 1000000u;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Draws from 0 to n - 1, so n must be at least 1. The steps that pick a child therefore check
    // for an empty piece first.
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    panel_test::PieceOnCochlea a{ImageArray(4, 5, 3, DType::uint8), 1}, b{ImageArray(4, 5, 3, DType::uint8), 2};
    const char* const types[] = {"OHC", "IHC", "ohc", ""};
    // One counter serves both pieces and both kinds of child, so an id is never used twice and a
    // new child cannot collide with one already there.
    std::int64_t id = 0;
    for (int k = 0; k < 400; ++k) {
        panel_test::PieceOnCochlea& p = below(2) ? a : b;
        auto& children = p.piece->children;
        switch (below(5)) {
            case 0: p.cell(id++, types[below(4)]); break;
            case 1: p.synapse(id++); break;
            case 2:
                if (!children.empty()) p.piece->remove_child(std::next(children.begin(), below(static_cast<int>(children.size())))->first);
                break;
            case 3:
                // The child drawn may be a synapse; the cast then gives null and the step changes
                // nothing. Retyping draws from the first two types, while new cells can also get
                // "ohc" or an empty type.
                if (!children.empty())
                    if (auto* cell = dynamic_cast<Cell*>(std::next(children.begin(), below(static_cast<int>(children.size())))->second.get()))
                        cell->set_type(types[below(2)]);
                break;
            default:
                if (!children.empty()) std::next(children.begin(), below(static_cast<int>(children.size())))->second->select();
        }
        // Both pieces are compared after every step, though a step touches one at most, so counts
        // kept for one piece but handed out for the other would show.
        for (const auto* piece : {a.piece.get(), b.piece.get()}) {
            const ChildCounts kept = count_children_kept(piece->children), anew = count_children(piece->children);
            // ASSERT ends the test at the first difference, so the step in the message is the one
            // that upset the counts.
            ASSERT_EQ(std::tie(kept.ihc, kept.ohc, kept.other_cells, kept.synapses),
                      std::tie(anew.ihc, anew.ohc, anew.other_cells, anew.synapses))
                << "after step " << k;
        }
    }
}

TEST_F(Footer, AnEmptyImageOrAGonePieceReadsAsNoImage) {
    // An image without rows has no extremes, and image_extremes throws for it, so the footer must
    // show the no-image line instead. The cell is counted all the same.
    panel_test::PieceOnCochlea empty{ImageArray(0, 3, 3, DType::uint8), 2};
    empty.cell(1, "OHC");
    FooterWidget footer(empty.piece);
    EXPECT_EQ(info(footer), no_image + "| OHC: 1 IHC: 0 SYNAPSE: 0");

    auto piece = std::make_shared<Piece>(small_image(), "gone.tif", 3, nullptr);
    footer.setActivePiece(piece);
    // This drops the test's own reference while the footer still has the piece as its active one.
    // The no-image line and zero counts expected below require that the footer does not keep the
    // piece alive.
    piece.reset();
    footer.populate_info_from_piece();
    footer.update_cell_counts();
    EXPECT_EQ(info(footer), no_image + "| OHC: 0 IHC: 0 SYNAPSE: 0");
}

// Given less room than its line needs, the footer shortens the image facts
// at their end and keeps the counts whole: the pixels of the label are those
// of the shortened line, and its minimum holds the counts.
TEST_F(Footer, AShortFooterKeepsTheCountsWhole) {
    world.cell(1, "OHC");
    // The many decimals make the facts long, which leaves something to shorten at the minimum
    // width.
    world.piece->set_xy_pixel_size(Number(0.123456789));
    FooterWidget footer(world.piece);
    auto* facts = dynamic_cast<ss::FactsLabel*>(footer.image_info);
    ASSERT_TRUE(facts);
    const QString counts = "| OHC: 1 IHC: 0 SYNAPSE: 0";
    footer.resize(footer.minimumSizeHint().width(), 20);
    footer.show();
    // The layout passes the new size on to the label while events are processed; read before that,
    // the label could still have its old width.
    QApplication::processEvents();
    EXPECT_GE(facts->width(), facts->fontMetrics().horizontalAdvance(counts));
    EXPECT_TRUE(facts->shown_text().endsWith("… " + counts)) << facts->shown_text().toStdString();
    EXPECT_EQ(facts->text().toStdString(), info(footer));  // the text stays whole, and so does the tool tip
    EXPECT_EQ(facts->toolTip(), facts->text());

    // Drawn as a label of the shortened line would be drawn.
    QLabel plain(facts->shown_text(), &footer);
    // Font and geometry must equal those of the facts label, or the pixels would differ even with
    // the same text.
    plain.setFont(facts->font());
    plain.setGeometry(facts->geometry());
    plain.show();
    EXPECT_EQ(facts->grab().toImage(), plain.grab().toImage());
    plain.hide();

    // With room for the whole line, the whole line.
    footer.resize(footer.layout()->sizeHint().width() + 50, 20);
    QApplication::processEvents();
    EXPECT_EQ(facts->shown_text(), facts->text());
    footer.hide();
}

TEST_F(Footer, ModeAndPosition) {
    FooterWidget footer;
    footer.setModeLabel("ANNOTATE CELL BBOX MODE");
    EXPECT_EQ(footer.mode_label->text(), "ANNOTATE CELL BBOX MODE");
    footer.setModeLabel("anything at all");
    EXPECT_EQ(footer.mode_label->text(), "anything at all");

    footer.populate_mouse_position({-3.7, 12345.2});
    EXPECT_EQ(footer.mouse_position->text(), "POSITION: X/Y (-003, 12345)");
    for (const std::vector<double>& bad : {std::vector<double>{1}, {std::nan(""), 2}, {3, 1e300}})
        EXPECT_THROW(footer.populate_mouse_position(bad), ValueError);
    // The refused positions leave the last good text in place.
    EXPECT_EQ(footer.mouse_position->text(), "POSITION: X/Y (-003, 12345)");
}

}  // namespace
