// The piece card: byte sizes and frequencies as text, what a refresh writes
// for the selected piece (or none), and the legend's pixels.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <optional>

#include "gui/outline_entry.h"
#include "gui/slide_card.h"
#include "gui/slide_card/slide_card_texts.h"
#include "tests/gui/panel_fixtures.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"

using namespace tarnel;

namespace {

// The tests follow the piece card from its text helpers to its labels and its painted legend. The
// fixture builds a cochlea with one piece of id 4; a test fills it, selects the piece, calls
// update() or setState(), and compares all eight label texts at once. The card takes in changes to
// the state at a refresh, so a test has to call one before it reads the labels. The legend is
// painted into an image and checked pixel by pixel, without a cochlea.
TEST(SlideCardTexts, ByteSizesInBinaryUnits) {
    // The unit is chosen before rounding, so 1048575 stays in KB although it prints as 1024.0, and
    // the value just under 2 to the 80th stays in ZB. From there on the unit is Yi and the number
    // simply grows, as 2.0YiB shows.
    const std::tuple<double, const char*, const char*> cases[] = {
        {0, "B", "0.0B"},
        {1023, "B", "1023.0B"},
        {1024, "B", "1.0KB"},  // the test is strict
        {1280, "B", "1.2KB"},  // 1.25: a tie goes to even
        {1536, "B", "1.5KB"},
        {1792, "B", "1.8KB"},  // 1.75: a tie goes to even
        {1048575, "B", "1024.0KB"},
        {1048576, "B", "1.0MB"},
        {3.0 * 1024 * 1024 * 1024, "B", "3.0GB"},
        {-2048, "B", "-2.0KB"},
        {std::ldexp(1.0, 80), "B", "1.0YiB"},
        {std::ldexp(1.0, 81), "B", "2.0YiB"},
        {std::ldexp(1.0, 80) - std::ldexp(1.0, 28), "B", "1024.0ZB"},
        {1536, "iB", "1.5KiB"},
        {301989888, "B", "288.0MB"},
    };
    for (auto [num, suffix, want] : cases) {
        EXPECT_EQ(slide_card::format_bytes(num, suffix), want) << want;
        EXPECT_EQ(PieceSidebarInfoWidget::format_bytes(num, suffix).toStdString(), want) << want;
    }
    // Without a suffix argument B is used.
    EXPECT_EQ(PieceSidebarInfoWidget::format_bytes(1536).toStdString(), "1.5KB");
}

TEST(SlideCardTexts, FrequenciesOrNotSet) {
    // Zero counts as not set, with either sign, while negative values are printed. 0.125 is a tie
    // and goes to the even digit, 0.12.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "NOTSET"}, {0.0, "NOTSET"}, {-0.0, "NOTSET"}, {8.0, "8.00"},  {4.567, "4.57"},
        {0.5, "0.50"},            {-3.5, "-3.50"}, {0.125, "0.12"},  {64.0, "64.00"}, {12345.678, "12345.68"},
    };
    for (auto [khz, want] : cases) EXPECT_EQ(slide_card::frequency_text(khz), want) << want;
}

class SlideCard : public ::testing::Test {
protected:
    // The comparison is defaulted and covers all eight texts, so a test for one label also notices
    // a change in another.
    struct Texts {
        std::string name, memory, device, ohc, ihc, syn, basal, apical;
        bool operator==(const Texts&) const = default;
    };
    static Texts texts(const PieceSidebarInfoWidget& card) {
        return {card.piece_name_label->text().toStdString(), card.img_memory_label->text().toStdString(),
                card.device_button->text().toStdString(),    card.ohc_label->text().toStdString(),
                card.ihc_label->text().toStdString(),        card.syn_label->text().toStdString(),
                card.basal_freq_label->text().toStdString(), card.apical_freq_label->text().toStdString()};
    }
    // What the card shows without a piece. Counts are padded to four digits.
    const Texts none{"NONE", "0.00B", "NONE", "OHC: 0000", "IHC: 0000", "SYN: 0000", "NOTSET", "NOTSET"};

    // A 10 × 20 × 3 16-bit image: 1200 bytes.
    panel_test::PieceOnCochlea world{tarnel::ImageArray(10, 20, 3, tarnel::DType::uint16), 4};
};

TEST_F(SlideCard, ConstructionShowsTheStartTextsWhateverTheCochleaHolds) {
    world.cell(1, "IHC");
    world.piece->set_basal_freq(8.0);
    // A cell, a frequency and a selection all exist before the card is built, so start texts below
    // mean that the constructor did not read them.
    world.cochlea->set_selected_children({4});
    PieceSidebarInfoWidget card(world.cochlea);
    EXPECT_EQ(texts(card), none);
    EXPECT_EQ(card.height(), 45);
    EXPECT_EQ(card.minimumHeight(), 45);
    EXPECT_EQ(card.maximumHeight(), 45);
    EXPECT_EQ(card.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(card.styleSheet(), "QLabel { font: 10px; }");
    EXPECT_EQ(card.syn_label->styleSheet(), "border: 0.5px solid gray; margin-top: -1px; margin-bottom: -1px");
    EXPECT_EQ(card.ohc_label->styleSheet(), "border: 0.5px solid gray; margin-top: -1px");
    // The first refresh brings in what the cochlea held all along.
    card.update();
    EXPECT_EQ(texts(card).ihc, "IHC: 0001");

    // The legend takes the row's width; the frequencies stand at its ends.
    card.resize(600, 45);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, tarnel::testing::kWaitLimitMs));
    EXPECT_EQ(card.height(), 45);
    // Widths and positions are set by the layout, so they are read after the window has appeared.
    // The legend must be more than five times as wide as both frequency labels together.
    EXPECT_GT(card.tonotopy_graphic->width(), 5 * (card.basal_freq_label->width() + card.apical_freq_label->width()));
    EXPECT_LT(card.basal_freq_label->x(), card.tonotopy_graphic->x());
    EXPECT_GT(card.apical_freq_label->x(), card.tonotopy_graphic->x());
}

// The name row is tall enough for its font's descent: an underscore is drawn.
TEST_F(SlideCard, TheNameShowsItsUnderscores) {
    world.cochlea->set_selected_children({4});
    PieceSidebarInfoWidget card(world.cochlea);
    card.resize(300, 45);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, tarnel::testing::kWaitLimitMs));
    // Gives the piece a name, refreshes the card and counts the dark pixels inside the name label.
    const auto dark_in_name = [&](const QString& name) {
        // The card takes the name from the outline entry, so the name is changed there.
        world.piece->tree_item->setText(0, name);
        card.update();
        const QImage image = card.grab().toImage();
        const QRect label = card.piece_name_label->geometry();
        int dark = 0;
        // bottom() and right() of a QRect are the last row and column inside it, hence <= in both
        // loops.
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // The counter-check: with an empty name the area has no dark pixel, so any found below come
    // from the underscores.
    EXPECT_EQ(dark_in_name(""), 0);
    EXPECT_GT(dark_in_name("____"), 0);
}

TEST_F(SlideCard, RefreshSumsUpTheSelectedPiece) {
    for (std::int64_t id : {1, 2, 3}) world.cell(id, "IHC");
    world.cell(4, "OHC");
    auto host = world.cell(5, "OHC");
    // Type texts are compared with their case, so ihc does not add to the IHC count of 3.
    world.cell(6, "ihc");  // counted nowhere
    world.synapse(7);
    // These four hang below cell 5 and not below the piece, so SYN stays at 1.
    for (std::int64_t id : {8, 9, 10, 11}) world.synapse(id, host);  // under a cell: not counted
    auto rejected = std::make_shared<Cell>(12, world.piece, 0.1, std::vector<double>{1, 2, 3, 4}, "IHC");
    world.piece->add_child(rejected);  // below the cell threshold: a candidate only
    // Makes sure the low score really kept the cell out. Otherwise the IHC count below would be 4
    // for a reason that is hard to see.
    ASSERT_FALSE(world.piece->children.contains(12));
    world.piece->set_basal_freq(8.0);
    world.piece->set_apical_freq(4.567);
    world.piece->device = "cpu";
    world.piece->tree_item->setText(0, "left apex.tif");
    world.cochlea->set_selected_children({4});

    PieceSidebarInfoWidget card(world.cochlea);
    // A colour other than white, so that the check after setState shows the button being set back.
    card.device_button->setBackgroundColor(QColor(1, 2, 3));
    card.setState(world.cochlea);
    // 10 × 20 × 3 values of 2 bytes are 1200 bytes, and 1200 / 1024 = 1.17 prints as 1.2KB. The
    // device cpu is shown in capitals.
    EXPECT_EQ(texts(card), (Texts{"left apex.tif", "1.2KB", "CPU", "OHC: 0002", "IHC: 0003", "SYN: 0001", "8.00",
                                  "4.57"}));
    EXPECT_EQ(card.device_button->background_color, QColor(255, 255, 255));

    // A rename in the outline and a cleared frequency show at the next refresh.
    world.piece->tree_item->setText(0, "renamed");
    // Setting 0 clears a frequency: the card shows it as not set and not as 0.00.
    world.piece->set_basal_freq(0.0);
    card.update();
    EXPECT_EQ(texts(card).name, "renamed");
    EXPECT_EQ(texts(card).basal, "NOTSET");

    // Nothing selected: the start texts again.
    world.cochlea->set_selected_children({});
    card.update();
    // The piece still has its cells and frequency. The selection alone decides whether they are
    // shown.
    EXPECT_EQ(texts(card), none);
}

TEST_F(SlideCard, NamesAreShownAsPlainText) {
    world.piece->tree_item->setText(0, "<b>bold</b> & <i>x</i>");
    world.cochlea->set_selected_children({4});
    PieceSidebarInfoWidget card(world.cochlea);
    card.update();
    // QLabel by default guesses whether a text is rich text and would draw this name in bold with
    // its tags gone. The fixed format prevents that.
    EXPECT_EQ(card.piece_name_label->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.piece_name_label->text(), "<b>bold</b> & <i>x</i>");
}

TEST_F(SlideCard, FiveDigitCountsAreNotCut) {
    std::vector<StateItem::Ptr> cells;
    // Ids 0 to 9999 make 10000 cells, one more than four digits can hold.
    for (std::int64_t id = 0; id < 10000; ++id) {
        auto c = std::make_shared<Cell>(id, world.piece, 1.0, std::vector<double>{0, 0, 1, 1}, "OHC");
        c->setGroundTruth(true);
        cells.push_back(c);
    }
    world.piece->add_children(cells);
    world.cochlea->set_selected_children({4});
    PieceSidebarInfoWidget card(world.cochlea);
    card.update();
    // Four digits are the least width of a count and not its limit.
    EXPECT_EQ(texts(card).ohc, "OHC: 10000");
}

TEST_F(SlideCard, GoneOrUnreadableStateShowsNoPieceOrKeepsTheCard) {
    world.cell(1, "IHC");
    world.cochlea->set_selected_children({4});
    PieceSidebarInfoWidget card(world.cochlea);
    card.update();
    const Texts shown = texts(card);

    // A selected id the cochlea lacks: the error reaches the caller, the card stays.
    world.cochlea->selected = {99};
    EXPECT_THROW(card.update(), KeyError);
    // All eight texts are unchanged: the failed lookup must not leave a half-written card.
    EXPECT_EQ(texts(card), shown);

    // A piece without image elements takes 0 bytes, written as format_bytes
    // writes them: one decimal, unlike the "0.00B" of no piece at all.
    panel_test::PieceOnCochlea empty_image{tarnel::ImageArray(0, 0, 3, tarnel::DType::uint8), 2};
    empty_image.cochlea->set_selected_children({2});
    // setState takes the new cochlea and refreshes at once, so no update() is needed before
    // reading the labels.
    card.setState(empty_image.cochlea);
    EXPECT_EQ(texts(card).memory, "0.0B");
    EXPECT_EQ(texts(card).device, "CPU");

    // The cochlea gone: no piece.
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    card.setState(cochlea);
    // The test gives up its own reference here. The card must be able to refresh after a cochlea
    // has gone, and then show no piece.
    cochlea.reset();
    card.update();
    EXPECT_EQ(texts(card), none);
}

TEST(TonotopyGraphicPixels, LineFromBlueToRedWhateverThePiece) {
    TonotopyGraphic graphic;
    // Keeps the widget from filling its ground, so what it does not paint stays transparent in the
    // image and can be told apart by alpha 0.
    graphic.setAttribute(Qt::WA_NoSystemBackground);
    graphic.resize(200, 20);
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Paints into the image directly; the widget need not be shown.
    graphic.render(&image);
    // fromRgba keeps the alpha of the pixel, whereas the QColor constructor for a pixel value
    // would make it opaque and defeat the alpha checks.
    const auto at = [&](int x, int y) { return QColor::fromRgba(image.pixel(x, y)); };
    EXPECT_EQ(at(20, 10), QColor(0, 0, 255));    // basal dot, 10 across
    // Four pixels left of the centre and, on the next line, four above it are still blue, which
    // fixes the least size of the dot.
    EXPECT_EQ(at(16, 10), QColor(0, 0, 255));
    EXPECT_EQ(at(20, 6), QColor(0, 0, 255));
    EXPECT_EQ(at(180, 10), QColor(255, 0, 0));   // apical dot
    EXPECT_EQ(at(184, 10), QColor(255, 0, 0));
    EXPECT_EQ(at(100, 10), QColor(0, 0, 0));     // the line between
    EXPECT_EQ(at(30, 9), QColor(0, 0, 0));
    EXPECT_EQ(at(100, 3).alpha(), 0);            // nothing else is painted
    // Columns 10 and 190 lie outside the dots, so the line does not run on to the widget's edges.
    EXPECT_EQ(at(10, 10).alpha(), 0);
    EXPECT_EQ(at(190, 10).alpha(), 0);
    EXPECT_EQ(at(100, 14).alpha(), 0);
    // A painter left active on the widget would get in the way of the next paint, such as the one
    // below.
    EXPECT_FALSE(graphic.painter->isActive());    // ended after the paint

    // Height 15: everything centred on 7.5.
    graphic.resize(200, 15);
    QImage low(200, 15, QImage::Format_ARGB32);
    low.fill(Qt::transparent);
    graphic.render(&low);
    const auto low_at = [&](int x, int y) { return QColor::fromRgba(low.pixel(x, y)); };
    EXPECT_EQ(low_at(20, 7), QColor(0, 0, 255));
    EXPECT_EQ(low_at(180, 7), QColor(255, 0, 0));
    // Rows 1 and 13 are more than five pixels from the middle and must stay empty, so the drawing
    // does not stretch with the height.
    EXPECT_EQ(low_at(100, 1).alpha(), 0);
    EXPECT_EQ(low_at(100, 13).alpha(), 0);
}

}  // namespace
