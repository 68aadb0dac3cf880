/*
 * Tests the export of hair cells to a comma-separated file. The fixture builds one cochlea with a
 * piece that has nearly everything set, one left mostly at its defaults and one whose only cell is
 * not exported. The first test compares the whole file with expected text, under a fixed save time
 * so that the result is repeatable. The others export over an existing file and check that success
 * replaces it and failure leaves it as it was.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/save.h"
#include "state/synapse.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_application.h"
#include "tests/support/test_support.h"
#include "utils/errors.h"

namespace {

// The header is compared character for character, so names, spelling and order can change only
// together with the exporter. There are 41 columns, which is why a row has 40 commas.
const std::string kColumns =
    "state_item,object_id,cell_type,frequency,score,bbox_x0,bbox_y0,bbox_x1,bbox_y1,center_x,center_y,filename,"
    "piece_id,line_to_path,piece_relative_order,pixel_size_xy,piece_name,image_dtype,image_shape,image_sha256,"
    "microscopy_type,microscopy_objective,animal,frequency_path,basal_frequency,apical_freqeucny,creator,"
    "was_edited,is_ground_truth,channel_0_stain_label,channel_1_stain_label,channel_2_stain_label,"
    "channel_0_stain_color,channel_1_stain_color,channel_2_stain_color,channel_0_brightness_at_creation,"
    "channel_0_contrast_at_creation,channel_1_brightness_at_creation,channel_1_contrast_at_creation,"
    "channel_2_brightness_at_creation,channel_2_contrast_at_creation";

// Reads without text conversion, so a carriage return would show up in the comparison. A file that
// cannot be opened gives an empty list.
std::vector<std::string> lines_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const std::string all = f.readAll().toStdString();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(all.substr(start, nl - start));
    // A last line without a line end is tagged, so it cannot pass for a complete one.
    if (start != all.size()) lines.push_back(all.substr(start) + "<no line end>");
    return lines;
}

std::shared_ptr<Piece> add_piece(const std::shared_ptr<Cochlea>& cochlea, std::int64_t rows, std::int64_t cols,
                                 const std::string& filename, std::int64_t id) {
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(rows, cols, 3, tarnel::DType::uint8), filename, id, cochlea);
    cochlea->add_child(piece);
    return piece;
}

// The constructor only receives the piece; add_child is what makes the cell one of its children.
// Ids need to differ within one piece only, and several pieces here have a cell 0.
std::shared_ptr<Cell> cell(const std::shared_ptr<Piece>& piece, std::int64_t id, double score,
                           std::vector<double> bbox, const char* type) {
    auto c = std::make_shared<Cell>(id, piece, score, std::move(bbox), type);
    piece->add_child(c);
    return c;
}

class CellTable : public ::testing::Test {
protected:
    void SetUp() override {
        tarnel::testing::application<QApplication>();
        // A fatal failure in SetUp keeps the test body from running without a usable directory.
        ASSERT_TRUE(dir.isValid());
        // The comma in the name is deliberate: the save location line keeps it, while commas
        // inside row values are replaced.
        path = dir.filePath("cells, v2.csv");

        cochlea = std::make_shared<Cochlea>(1, nullptr);
        auto left = add_piece(cochlea, 2, 3, "/data/left, turn.tif", 11);
        // The comma and the line break each become one space, so the row shows "Left", two spaces,
        // "turn".
        left->tree_item->setText(0, "Left,\nturn");
        left->set_relative_order(2);
        left->set_xy_pixel_size(tarnel::Number(std::int64_t{289}));
        left->set_microscopy_type("Confocal");
        left->set_microscopy_zoom("63x");
        left->set_animal("Mouse");
        left->set_basal_freq(8.0);
        // The missing middle label is written as None and keeps its column.
        left->set_stain_labels(StainLabelDict{"Myo7a", std::nullopt, "DAPI"});
        left->set_freq_path(Piece::Path{{10.0, 20.5}, {30.0, 40.0}});
        auto drawn = cell(left, 0, 0.9, {1.0, 2.0, 3.0, 4.5}, "OHC");
        drawn->frequency = 8.5;
        drawn->set_line_to_path(std::vector<double>{12.0, 30.5, 14.25, 31.0});
        drawn->set_creator("user");
        drawn->set_as_edited();
        drawn->setGroundTruth(true);
        ChannelAdjustmentList adjustments;
        // Whole and decimal numbers are both used because the file keeps them apart: -4 is written
        // as "-4" and 0.0 as "0.0".
        const tarnel::Number values[3][2] = {{std::int64_t{-4}, 0.0}, {12.5, 0.0}, {std::int64_t{-4}, std::int64_t{1}}};
        for (std::int64_t c = 0; c < 3; ++c) {
            auto a = std::make_shared<ChannelAdjustment>();
            a->channel = c;
            a->brightness = values[c][0];
            a->contrast = values[c][1];
            a->saturation = tarnel::Number(std::int64_t{0});
            adjustments.push_back(a);
        }
        drawn->set_image_adjustments_at_creation(adjustments);
        auto detected = cell(left, 1, 0.95, {10.0, 10.0, 12.0, 12.0}, "IHC");
        detected->set_line_to_path(std::vector<double>{});
        cell(left, 2, 0.1, {20.0, 20.0, 22.0, 22.0}, "OHC");  // rejected by the threshold
        // A synapse is a child of the piece like the cells, but it gets no row.
        left->add_child(std::make_shared<Synapse>(1.0, 1.0, 2.0, 2.0, 3, left));

        // Rows follow the order in which pieces were added, so piece 11 comes before piece -4.
        auto apex = add_piece(cochlea, 1, 1, "apex.png", -4);
        apex->clear_stain_labels();
        cell(apex, 0, 0.8, {0.0, 0.0, 1.0, 1.0}, "OHC");

        auto empty = add_piece(cochlea, 1, 1, "empty.png", 5);
        cell(empty, 0, 0.2, {0.0, 0.0, 1.0, 1.0}, "OHC");
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<Cochlea> cochlea;
    // Month, day, hour, minute and second all have one digit, which shows the padding with zeros.
    const QDateTime march7{QDate(2024, 3, 7), QTime(9, 5, 2)};
};

TEST_F(CellTable, LinesAsSpecified) {
    export_to_csv(*cochlea, path, march7);
    const auto& left = dynamic_cast<const Piece&>(*cochlea->children.at(11));
    const auto& apex = dynamic_cast<const Piece&>(*cochlea->children.at(-4));
    const std::string left_piece = "/data/left  turn.tif,11,";
    const std::string left_meta = ",2,289,Left  turn,uint8,(2  3  3)," + left.sha256_hash_of_image +
                                  ",Confocal,63x,Mouse,[[10.0  20.5]  [30.0  40.0]],8.0,None,";
    const std::string colours = ",(255 0 0),(0 255 0),(0 0 255),";
    // The centre is the middle of the box: (1.0 + 3.0) / 2 = 2.0 and (2.0 + 4.5) / 2 = 3.25. Cells
    // without recorded adjustments get ERROR in all six brightness and contrast columns, while
    // unset values elsewhere read None.
    const std::vector<std::string> expected = {
        "SAVE LOCATION: " + path.toStdString(),
        "SAVE TIME (YYYY/MM/DD HH:MM:SS): 2024/03/07 09:05:02",
        kColumns,
        "hair_cell,0,OHC,8.5,0.9,1.0,2.0,3.0,4.5,2.0,3.25," + left_piece + "[12.0  30.5  14.25  31.0]" + left_meta +
            "user,True,True,Myo7a,None,DAPI" + colours + "-4,0.0,12.5,0.0,-4,1",
        "hair_cell,1,IHC,None,0.95,10.0,10.0,12.0,12.0,11.0,11.0," + left_piece + "None" + left_meta +  // an empty line is no line
            "None,False,False,Myo7a,None,DAPI" + colours + "ERROR,ERROR,ERROR,ERROR,ERROR,ERROR",
        "hair_cell,0,OHC,None,0.8,0.0,0.0,1.0,1.0,0.5,0.5,apex.png,-4,None,None,None,Piece,uint8,(1  1  3)," +
            apex.sha256_hash_of_image + ",None,None,None,None,None,None,None,False,False,None,None,None" + colours +
            "ERROR,ERROR,ERROR,ERROR,ERROR,ERROR",
    };
    EXPECT_EQ(lines_of(path), expected);
    // Starts at 3 to pass over the two save lines and the header. Values are not quoted, so one
    // comma left inside a value would shift the columns after it.
    for (std::size_t i = 3; i < expected.size(); ++i)
        EXPECT_EQ(std::count(expected[i].begin(), expected[i].end(), ','), 40);
}

TEST_F(CellTable, EmptyCochleaGivesTheHeaderAndASecondExportReplacesTheFirst) {
    export_to_csv(*cochlea, path, march7);
    const Cochlea none(2, nullptr);
    export_to_csv(none, path, QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)));
    EXPECT_EQ(lines_of(path), (std::vector<std::string>{"SAVE LOCATION: " + path.toStdString(),
                                                        "SAVE TIME (YYYY/MM/DD HH:MM:SS): 2025/12/31 23:59:59",
                                                        kColumns}));
}

// A row that cannot be made stops the export and the previous file stays whole.
TEST_F(CellTable, FailureLeavesThePreviousFile) {
    export_to_csv(*cochlea, path, march7);
    const auto before = lines_of(path);
    auto& apex = dynamic_cast<Piece&>(*cochlea->children.at(-4));
    auto& cell = dynamic_cast<Cell&>(*apex.children.at(0));
    // One adjustment instead of three makes the lookup of the next channel fail, whereas having
    // none at all gives ERROR. This piece comes second, so the failure strikes after the rows of
    // the first one.
    cell.set_image_adjustments_at_creation(ChannelAdjustmentList{ChannelAdjustment::piece_default(0)});
    EXPECT_THROW(export_to_csv(*cochlea, path, march7), tarnel::IndexError);
    EXPECT_EQ(lines_of(path), before);
    // The folder does not exist, and the export does not create it.
    EXPECT_THROW(export_to_csv(*cochlea, dir.filePath("missing/cells.csv"), march7), tarnel::RuntimeError);
}

// A full disk is said in words, and the previous file stays whole.
TEST_F(CellTable, AFullDiskIsReportedInWords) {
    export_to_csv(*cochlea, path, march7);
    const auto before = lines_of(path);
    const auto size = QFileInfo(path).size();
    // The file must be larger than the limit set below, or the write would succeed.
    ASSERT_GT(size, 1000);
    const std::string message = tarnel::test_support::message_of<tarnel::RuntimeError>([&] {
        // The limit object is destroyed when the lambda is left, also by an exception, so it
        // covers the export alone.
        tarnel::test_support::FileSizeLimit limit(1000);
        export_to_csv(*cochlea, path, march7);
    });
    // The total in the message can be taken from the first export because the same data and save
    // time give the same number of bytes.
    EXPECT_EQ(message, "cannot write " + path.toStdString() +
                           ": the disk is full or the file is too large: wrote 1000 of " + std::to_string(size) + " bytes");
    EXPECT_EQ(lines_of(path), before);
}

}  // namespace
