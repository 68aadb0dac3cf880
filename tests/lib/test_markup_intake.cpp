/*
 * Writes small annotation files to a temporary directory, reads them back with data_from_xml and
 * cells_from_xml, and checks the boxes, labels, cells and messages that result. The fixture
 * assembles XML from string helpers and saves it as raw bytes, so a test can also supply broken
 * markup or another encoding. data_from_xml gives boxes as written, with labels matched to them by
 * position, 1 for OHC and 2 for IHC. cells_from_xml takes the same file and a piece, and gives
 * cells with ordered corners, leaving out boxes that cover nothing of the image. Bad content is
 * expected as a ValueError, a missing file as a RuntimeError.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "lib/markup_intake.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/save.h"
#include "tests/support/test_application.h"
#include "utils/errors.h"

namespace {

// GoogleTest builds a new fixture for each test, so every test has its own directory and its file
// numbers start again at 1. The directory and its files are removed when the fixture is destroyed.
class VocReading : public ::testing::Test {
protected:
    void SetUp() override {
        tarnel::testing::application<QApplication>();
        // A fatal failure here keeps the test body from running, so no test goes on without a
        // directory to write to.
        ASSERT_TRUE(dir.isValid());
    }

    // Each call takes a new number, so one test can hold several files at once. The length comes
    // from xml.size(), which keeps the zero bytes of UTF-16 and UTF-32 samples. The local QFile
    // closes as the function returns, so the bytes are on disk before the caller reads the path.
    QString file(const std::string& xml) {
        const QString path = dir.filePath(QString("boxes_%1.xml").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml.data(), static_cast<qint64>(xml.size()));
        return path;
    }

    // The box text is inserted without escaping, so a case can pass missing, misplaced or
    // malformed coordinate elements through the same helper.
    static std::string object(const std::string& name, const std::string& box) {
        return "<object><name>" + name + "</name><pose>Unspecified</pose><bndbox>" + box + "</bndbox></object>";
    }
    static std::string box(int x0, int y0, int x1, int y1) {
        return "<xmin>" + std::to_string(x0) + "</xmin><ymin>" + std::to_string(y0) + "</ymin><xmax>" +
               std::to_string(x1) + "</xmax><ymax>" + std::to_string(y1) + "</ymax>";
    }
    static std::string annotation(const std::string& body) {
        return "<?xml version=\"1.0\"?>\n<annotation><folder>imgs</folder><filename>a.tif</filename>"
               "<size><width>100</width><height>80</height><depth>3</depth></size>" +
               body + "</annotation>";
    }

    QTemporaryDir dir;
    int count = 0;
};

using Boxes = std::vector<VocBox>;

TEST_F(VocReading, AcceptedObjectsGiveBoxesLabelsAndCellsInFileOrder) {
    const QString f = file(annotation(object("OHC", box(1, 2, 11, 12)) + object("IHC", box(20, 21, 30, 31)) +
                                      object("OHC", box(-3, 5, 2, 9))));
    const auto [boxes, labels] = data_from_xml(f);
    EXPECT_EQ(boxes, (Boxes{{1, 2, 11, 12}, {20, 21, 30, 31}, {-3, 5, 2, 9}}));
    EXPECT_EQ(labels, (std::vector<int>{1, 2, 1}));

    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(40, 40, 3, tarnel::DType::uint8), "a.tif", 5, cochlea);
    // The piece starts with one cell of its own. The count of 1 at the end of the test then shows
    // that cells_from_xml did not attach its three cells, although each names the piece as its
    // parent.
    piece->add_child(std::make_shared<Cell>(0, piece, 1.0, std::vector<double>{0, 0, 1, 1}, "OHC"));
    const auto cells = cells_from_xml(f, piece);
    // The loop below indexes the result three times, so a wrong size has to stop the test here.
    ASSERT_EQ(cells.size(), 3u);
    const char* types[] = {"OHC", "IHC", "OHC"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(cells[i]->id, static_cast<std::int64_t>(i));  // from 0, whatever the piece holds
        EXPECT_EQ(cells[i]->type, types[i]);
        EXPECT_EQ(cells[i]->score, 1.0);
        EXPECT_EQ(cells[i]->get_parent(), piece);
        EXPECT_FALSE(cells[i]->groundTruth());
        EXPECT_FALSE(cells[i]->get_creator().has_value());
    }
    EXPECT_EQ(cells[2]->bbox, (std::vector<double>{-3, 5, 2, 9}));
    EXPECT_EQ(piece->_candidate_children.size(), 1u);  // the piece is left as it was
}

// Each case: the objects of a file and the boxes that come out.
TEST_F(VocReading, PairingAndSkipping) {
    // Boxes of 9, 9, 9, 9 belong to names that must not match, so they would stand out in a wrong
    // result. The dog object has a box with nothing but xmin, which would raise an error if it
    // were read. In the nested case the outer object finds two names and two boxes among its
    // descendants and gives two pairs, then the inner object is read by itself and gives its box
    // again, hence labels 1, 2, 2.
    const struct {
        const char* what;
        std::string body;
        Boxes boxes;
        std::vector<int> labels;
    } cases[] = {
        {"names compared whole and case-sensitive",
         object("OHC", box(1, 1, 2, 2)) + object("ohc", box(9, 9, 9, 9)) + object(" OHC", box(9, 9, 9, 9)) +
             object("OHC ", box(9, 9, 9, 9)) + object("", box(9, 9, 9, 9)) + object("IHC", box(3, 3, 4, 4)),
         {{1, 1, 2, 2}, {3, 3, 4, 4}},
         {1, 2}},
        {"an object without a box adds nothing",
         "<object><name>OHC</name></object>" + object("IHC", box(3, 3, 4, 4)), {{3, 3, 4, 4}}, {2}},
        {"two names and two boxes pair by position",
         "<object><part><name>IHC</name><bndbox>" + box(1, 1, 2, 2) + "</bndbox></part><part><name>OHC</name><bndbox>" +
             box(5, 5, 6, 6) + "</bndbox></part></object>",
         {{1, 1, 2, 2}, {5, 5, 6, 6}},
         {2, 1}},
        {"a name left over is ignored",
         "<object><name>OHC</name><name>IHC</name><bndbox>" + box(1, 1, 2, 2) + "</bndbox></object>", {{1, 1, 2, 2}},
         {1}},
        {"a skipped pair is never read", object("dog", "<xmin>1</xmin>") + object("IHC", box(3, 3, 4, 4)),
         {{3, 3, 4, 4}},
         {2}},
        {"a nested object is read twice",
         "<object><name>OHC</name><bndbox>" + box(1, 1, 2, 2) + "</bndbox>" + object("IHC", box(3, 3, 4, 4)) +
             "</object>",
         {{1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}},
         {1, 2, 2}},
        {"coordinates as written, white space around them ignored",
         object("OHC", "<xmin> 12 </xmin><ymin>\n-3\t</ymin><xmax>+4</xmax><ymax>0</ymax>"), {{12, -3, 4, 0}}, {1}},
        {"entities and CDATA are decoded",
         "<object><name>&#79;H<![CDATA[C]]></name><bndbox>" + box(1, 1, 2, 2) + "</bndbox></object>", {{1, 1, 2, 2}},
         {1}},
        {"elements in a namespace match nothing",
         "<v:object xmlns:v=\"urn:voc\"><v:name>OHC</v:name><v:bndbox>" + box(1, 1, 2, 2) +
             "</v:bndbox></v:object><object xmlns=\"urn:voc\"><name>OHC</name><bndbox>" + box(1, 1, 2, 2) +
             "</bndbox></object>",
         {},
         {}},
        {"no objects at all", "", {}, {}},
    };
    // The label set of every case is checked together with its boxes, since the two lists are
    // linked only by position.
    for (const auto& c : cases) {
        const auto [boxes, labels] = data_from_xml(file(annotation(c.body)));
        EXPECT_EQ(boxes, c.boxes) << c.what;
        EXPECT_EQ(labels, c.labels) << c.what;
    }
}

TEST_F(VocReading, FailuresEndTheWholeCall) {
    // Each entry has one fault, and the call must throw instead of returning the objects read so
    // far. The trailing element shows this best: its OHC object is complete and valid, and the
    // fault comes after the root element has closed.
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"missing xmax", annotation(object("OHC", "<xmin>1</xmin><ymin>1</ymin><ymax>2</ymax>"))},
        {"coordinate one level deeper",
         annotation(object("OHC", "<c><xmin>1</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax></c>"))},
        {"empty coordinate", annotation(object("OHC", "<xmin></xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))},
        {"fraction", annotation(object("OHC", "<xmin>12.5</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))},
        {"exponent", annotation(object("IHC", "<xmin>1e3</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))},
        {"letters", annotation(object("IHC", "<xmin>abc</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))},
        {"beyond 64 bits",
         annotation(object("IHC", "<xmin>99999999999999999999</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))},
        {"fault after valid objects", annotation(object("OHC", box(1, 1, 2, 2))) + "<trailing>"},
        {"not XML", "OHC 1 2 3 4"},
        {"empty file", ""},
        {"undeclared entity", annotation("<object><name>&ohc;</name></object>")},
        {"unbound prefix", annotation("<v:object/>")},
    };
    for (const auto& c : cases) EXPECT_THROW(data_from_xml(file(c.xml)), tarnel::ValueError) << c.what;

    // A file that is not there raises a different type from bad content, so callers can tell the
    // two apart.
    EXPECT_THROW(data_from_xml(dir.filePath("missing.xml")), tarnel::RuntimeError);
}

// The same boxes from the same document in every encoding a reader meets:
// UTF-16 and UTF-32 told by their byte-order mark or first character, and
// 8-bit encodings that the declaration names.
TEST_F(VocReading, TextInOtherEncodingsIsRead) {
    // The folder text and the comment between the two objects carry characters that each encoding
    // stores differently, so a wrong decoder meets them before the second box. The encoding name
    // goes into the declaration only; turning the text into bytes is left to the helpers below.
    const auto document = [&](const char* encoding, const char* folder) {
        return QString::fromStdString("<?xml version=\"1.0\" encoding=\"" + std::string(encoding) +
                                      "\"?>\n<annotation><folder>" + folder + "</folder>" +
                                      object("OHC", box(1, 2, 11, 12)) + "<!-- \u00e9t\u00e9 -->" +
                                      object("IHC", box(20, 21, 30, 31)) + "</annotation>");
    };
    // The encoder adds no byte-order mark with its default flags, so the mark is put in front by
    // hand. Its size is passed separately because the UTF-32 mark ends in two zero bytes, which a
    // plain C string would lose.
    const auto encoded = [](QStringConverter::Encoding encoding, const QString& text, const char* mark = "",
                            std::size_t mark_size = 0) {
        QStringEncoder encoder(encoding);
        const QByteArray bytes = encoder(text);
        return std::string(mark, mark_size) + std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    // An encoding given by name may be unknown to Qt, or may lack a character of the text. Both
    // are checked here, so that a bad sample is not mistaken for a failure of the reader.
    const auto in_8_bits = [&](const char* encoding, const QString& text) {
        QStringEncoder encoder(encoding);
        EXPECT_TRUE(encoder.isValid()) << encoding;
        const QByteArray bytes = encoder(text);
        EXPECT_FALSE(encoder.hasError()) << encoding;
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    using E = QStringConverter::Encoding;
    // The bytes of the 8-bit cases are not valid UTF-8, so they can be read only by following the
    // encoding that the declaration names.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"UTF-16 little-endian with its mark", encoded(E::Utf16LE, document("UTF-16", "scans"), "\xFF\xFE", 2)},
        {"UTF-16 big-endian with its mark", encoded(E::Utf16BE, document("UTF-16", "scans"), "\xFE\xFF", 2)},
        {"UTF-16 little-endian without a mark", encoded(E::Utf16LE, document("UTF-16", "scans"))},
        {"UTF-16 big-endian without a mark", encoded(E::Utf16BE, document("UTF-16", "scans"))},
        {"UTF-32 little-endian with its mark",
         encoded(E::Utf32LE, document("UTF-32", "scans"), "\xFF\xFE\x00\x00", 4)},
        {"UTF-8 with its mark", encoded(E::Utf8, document("UTF-8", "\u00e9t\u00e9"), "\xEF\xBB\xBF", 3)},
        {"ISO-8859-1 declared", in_8_bits("ISO-8859-1", document("ISO-8859-1", "\u00e9t\u00e9"))},
        {"windows-1252 declared", in_8_bits("windows-1252", document("windows-1252", "\u20ac"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exceptions are caught inside the loop so that one failing encoding is reported under its
        // name and the remaining cases still run.
        try {
            const auto [boxes, labels] = data_from_xml(file(c.bytes));
            EXPECT_EQ(boxes, (Boxes{{1, 2, 11, 12}, {20, 21, 30, 31}}));
            EXPECT_EQ(labels, (std::vector<int>{1, 2}));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(VocReading, TextThatIsNotInItsEncodingIsRefused) {
    // The length is given because the text is full of zero bytes: 2 bytes of mark and 7 characters
    // of 2 bytes make 16.
    const std::string utf16 =
        std::string("\xFF\xFE<\0a\0>\0<\0/\0a\0>\0", 16);  // "<a></a>" in UTF-16 with its mark
    // The first case adds a single byte, so 17 bytes cannot be split into units of two. The second
    // adds the bytes 00 D8, in little-endian order the unit D800, a high surrogate with no low one
    // after it.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;  // the path follows "in "
    } cases[] = {
        {"an odd number of bytes", utf16 + std::string("\n", 1), " are not UTF-16 text"},
        {"a lone surrogate", utf16 + std::string("\x00\xD8", 2), " are not UTF-16 text"},
        {"an encoding that cannot be read", "<?xml version=\"1.0\" encoding=\"x-no-such-7\"?><a/>",
         " name the encoding \"x-no-such-7\", which cannot be read"},
        {"UTF-16 named in 8-bit text", "<?xml version='1.0' encoding='UTF-16'?><a/>",
         " name the encoding UTF-16 but are not written in it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file(c.bytes);
        try {
            data_from_xml(path);
            ADD_FAILURE() << "read";
        } catch (const tarnel::ValueError& e) {
            // The whole message is compared, path included, so a ValueError raised for another
            // reason does not pass.
            EXPECT_EQ(std::string(e.what()), "box annotations in " + path.toStdString() + c.message);
        }
    }
    // Markup faults of such text are found as in UTF-8, on their line.
    const QString broken = file(std::string("\xFE\xFF\0<\0a\0>\0\n\0<\0/\0b\0>", 18));
    try {
        data_from_xml(broken);
        ADD_FAILURE() << "read";
    } catch (const tarnel::ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}

// A document type declaration is refused before any entity it declares can
// be expanded or any file or address it names is fetched.
TEST_F(VocReading, DocumentTypeDeclarationsAreRefused) {
    // The file holds an accepted cell name. If the entity were expanded, the object would be
    // valid, the call would return a box and the test would fail at ADD_FAILURE.
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("OHC");
    secret.close();
    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE annotation [<!ENTITY x SYSTEM \"file://" +
                                 secret.fileName().toStdString() + "\">]>" +
                                 "<annotation><object><name>&x;</name><bndbox>" + box(1, 1, 2, 2) +
                                 "</bndbox></object></annotation>";
    // Each level repeats the one before it ten times, so l9 would expand to a thousand million
    // copies of a three-letter text, about 3 GB. The refusal has to come before any expansion.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY l \"lol\">";
    for (int i = 1; i < 10; ++i) {
        // The innermost entity is l without a number, so the first level needs its own form of
        // reference.
        const std::string previous = i == 1 ? "&l;" : "&l" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k) value += previous;
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + value + "\">";
    }
    laughs += "]><annotation><object><name>&l9;</name></object></annotation>";
    for (const auto& xml : {external, laughs}) {
        try {
            data_from_xml(file(xml));
            ADD_FAILURE() << "a document type declaration was accepted";
        } catch (const tarnel::ValueError& e) {
            // The message has to name the document type, which tells this refusal from an ordinary
            // markup error.
            EXPECT_NE(std::string(e.what()).find("document type"), std::string::npos) << e.what();
        }
    }
}

// Cells hold their boxes in rising order; boxes without area or wholly
// outside the image make no cell and are counted.
TEST_F(VocReading, CellsAreOrderedAndBoxesOutsideTheImageSkipped) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    // 30 rows (y), 50 columns (x).
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(30, 50, 3, tarnel::DType::uint8), "a.tif", 5, cochlea);
    // The image covers 0 to 50 in x and 0 to 30 in y. A box that ends at x = 0 or starts at x = 50
    // shares just an edge with it and counts as outside. The box from (49, 29) to (80, 80) covers
    // the last column and row, so it stays, and its corners are not clipped to the image.
    const struct {
        const char* what;
        std::string body;
        std::vector<std::vector<double>> boxes;
        std::size_t skipped;
    } cases[] = {
        {"inverted corners are ordered", object("OHC", box(12, 9, 2, 3)), {{2, 3, 12, 9}}, 0},
        {"partly outside is kept", object("IHC", box(-5, -5, 1, 1)) + object("OHC", box(49, 29, 80, 80)),
         {{-5, -5, 1, 1}, {49, 29, 80, 80}}, 0},
        {"wholly outside on every side",
         object("OHC", box(-9, 5, 0, 6)) + object("OHC", box(50, 5, 60, 6)) + object("OHC", box(5, -9, 6, 0)) +
             object("OHC", box(5, 30, 6, 40)) + object("OHC", box(1, 1, 2, 2)),
         {{1, 1, 2, 2}}, 4},
        {"no width or no height", object("OHC", box(3, 3, 3, 9)) + object("IHC", box(3, 9, 8, 9)), {}, 2},
    };
    for (const auto& c : cases) {
        // Starting at a value that no case expects shows that the count is written even when
        // nothing is skipped.
        std::size_t skipped = 99;
        const auto cells = cells_from_xml(file(annotation(c.body)), piece, &skipped);
        EXPECT_EQ(skipped, c.skipped) << c.what;
        ASSERT_EQ(cells.size(), c.boxes.size()) << c.what;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(cells[i]->bbox, tarnel::Coords<4>(c.boxes[i])) << c.what;
            // Ids number the cells that are kept, without gaps. In the case with four boxes
            // outside, the only cell comes from the fifth object and still has id 0.
            EXPECT_EQ(cells[i]->id, static_cast<std::int64_t>(i)) << c.what;
        }
    }
    // The reader itself gives the boxes as written.
    EXPECT_EQ(data_from_xml(file(annotation(object("OHC", box(12, 9, 2, 3))))).first, (Boxes{{12, 9, 2, 3}}));
}

// VOC boxes are integers, and stay so in the cell table and the document.
TEST_F(VocReading, ImportedBoxesAreWrittenAsIntegers) {
    auto cochlea = std::make_shared<Cochlea>(0, nullptr);
    auto piece = std::make_shared<Piece>(tarnel::ImageArray(30, 50, 3, tarnel::DType::uint8), "a.tif", 5, cochlea);
    cochlea->add_child(piece);
    // The corners are given inverted, so the row below also shows them ordered: 1, 2, 11, 12. The
    // centre that follows is (1 + 11) / 2 = 6.0 and (2 + 12) / 2 = 7.0, and is written as a
    // floating-point number beside the integer corners.
    const auto cells = cells_from_xml(file(annotation(object("OHC", box(11, 12, 1, 2)))), piece);
    // cells_from_xml does not attach its cells, so this step is needed before they can appear in
    // the exports. The vector is rebuilt because a vector of cell pointers does not convert to one
    // of item pointers.
    piece->add_children(std::vector<StateItem::Ptr>(cells.begin(), cells.end()));
    const QString csv = dir.filePath("cells.csv");
    export_to_csv(*cochlea, csv);
    QFile table(csv);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    // The cell is on the fourth line, so there must be at least four before index 3 is read.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[3].startsWith("hair_cell,0,OHC,None,1.0,1,2,11,12,6.0,7.0,a.tif,")) << lines[3].toStdString();
    const std::string document = cochlea_to_json(*cochlea);
    EXPECT_NE(document.find("\"bbox\":[1,2,11,12]"), std::string::npos) << document;
}

// Messages name the coordinate, its object and what is wrong with it.
TEST_F(VocReading, CoordinateMessages) {
    // %1 stands for the path, which is known only once the file is written. The second value is
    // one below the lowest 64-bit integer, which itself is accepted at the end of the test.
    const struct {
        std::string xmin;
        std::string message;
    } cases[] = {
        {"<xmin>12345678901234567890123</xmin>",
         "\"xmin\" of a box of object 0 in %1 is out of range: \"12345678901234567890123\" is not from "
         "-9223372036854775808 to 9223372036854775807"},
        {"<xmin>-9223372036854775809</xmin>",
         "\"xmin\" of a box of object 0 in %1 is out of range: \"-9223372036854775809\" is not from "
         "-9223372036854775808 to 9223372036854775807"},
        {"<xmin>12.5</xmin>", "\"xmin\" of a box of object 0 in %1 must be a base-10 integer, not \"12.5\""},
        {"<xmin></xmin>", "no text in \"xmin\" of a box of object 0 in %1"},
        {"", "missing \"xmin\" of a box of object 0 in %1"},
    };
    for (const auto& c : cases) {
        // Only xmin varies and the other three coordinates are valid, so the message must be about
        // xmin.
        const QString f = file(annotation(object("OHC", c.xmin + "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>")));
        try {
            data_from_xml(f);
            ADD_FAILURE() << "accepted " << c.xmin;
        } catch (const tarnel::ValueError& e) {
            EXPECT_EQ(QString::fromStdString(e.what()), QString::fromStdString(c.message).arg(f));
        }
    }
    EXPECT_EQ(data_from_xml(file(annotation(object("OHC", "<xmin>-9223372036854775808</xmin>"
                                                          "<ymin>1</ymin><xmax>2</xmax><ymax>2</ymax>"))))
                  .first,
              (Boxes{{INT64_MIN, 1, 2, 2}}));
}

// Nesting costs a few bytes per level, not a record per element.
TEST_F(VocReading, DeepNestingIsReadInOnePass) {
    const int depth = 200000;
    std::string deep;
    // A level takes 3 bytes to open and 4 to close, so 8 per level and 200 for the object hold the
    // whole string without growing it.
    deep.reserve(depth * 8 + 200);
    for (int i = 0; i < depth; ++i) deep += "<a>";
    deep += object("IHC", box(1, 2, 3, 4));
    for (int i = 0; i < depth; ++i) deep += "</a>";
    const auto [boxes, labels] = data_from_xml(file(annotation(deep)));
    EXPECT_EQ(boxes, (Boxes{{1, 2, 3, 4}}));
    EXPECT_EQ(labels, (std::vector<int>{2}));
    // Cutting the last 4 bytes removes one closing tag, so one element is still open when the
    // annotation ends. The depth must be tracked exactly, even at 200000 levels.
    EXPECT_THROW(data_from_xml(file(annotation(deep.substr(0, deep.size() - 4)))), tarnel::ValueError);
}

}  // namespace
