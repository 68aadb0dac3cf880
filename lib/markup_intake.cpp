#include "lib/markup_intake.h"

#include <QFile>
#include <QXmlStreamReader>
#include <charconv>
#include <optional>
#include <string>

#include "state/cell.h"
#include "state/piece.h"
#include "utils/errors.h"
#include "utils/text_form.h"

namespace {

// The elements the reader looks for; everything else is Other.
enum class Tag { Object, Name, Bndbox, Xmin, Ymin, Xmax, Ymax, Other };

constexpr const char* kCoordinateNames[] = {"xmin", "ymin", "xmax", "ymax"};

// One element of the parsed file. Elements are kept in document order
// (each before its descendants), so the descendants of element k are the
// elements k + 1 .. end - 1.
struct Element {
    Tag tag = Tag::Other;
    std::optional<QString> text;  // character data before the first child element
    bool text_closed = false;     // a child element has begun
    std::size_t end = 0;
};

Tag tag_of(const QXmlStreamReader& xml) {
    if (!xml.namespaceUri().isEmpty()) return Tag::Other;
    const auto name = xml.name();
    if (name == u"object") return Tag::Object;
    if (name == u"name") return Tag::Name;
    if (name == u"bndbox") return Tag::Bndbox;
    if (name == u"xmin") return Tag::Xmin;
    if (name == u"ymin") return Tag::Ymin;
    if (name == u"xmax") return Tag::Xmax;
    if (name == u"ymax") return Tag::Ymax;
    return Tag::Other;
}

std::string where(const QString& f, const QXmlStreamReader& xml) {
    return f.toStdString() + ", line " + tarnel::text::of(xml.lineNumber()) + ", column " +
           tarnel::text::of(xml.columnNumber());
}

std::vector<Element> parse_elements(const QString& f) {
    QFile file(f);
    if (!file.open(QIODevice::ReadOnly))
        throw tarnel::RuntimeError("cannot read " + f.toStdString() + ": " + file.errorString().toStdString());
    QXmlStreamReader xml(&file);
    std::vector<Element> elements;
    std::vector<std::size_t> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                throw tarnel::ValueError("document type declarations are not accepted in box annotations (" +
                                         where(f, xml) + ")");
            case QXmlStreamReader::StartElement:
                if (!open.empty()) elements[open.back()].text_closed = true;
                open.push_back(elements.size());
                elements.emplace_back().tag = tag_of(xml);
                break;
            case QXmlStreamReader::EndElement:
                elements[open.back()].end = elements.size();
                open.pop_back();
                break;
            case QXmlStreamReader::Characters:
                if (!open.empty() && !elements[open.back()].text_closed) {
                    auto& text = elements[open.back()].text;
                    if (!text) text.emplace();
                    text->append(xml.text());
                }
                break;
            default:
                break;
        }
    }
    if (xml.hasError())
        throw tarnel::ValueError("not well-formed XML: " + xml.errorString().toStdString() + " (" + where(f, xml) +
                                 ")");
    return elements;
}

// Base-10 integer with an optional sign; white space around it is ignored.
std::optional<std::int64_t> parse_integer(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    std::size_t start = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        start = 1;
    }
    if (start == s.size()) return std::nullopt;
    for (std::size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // Parse with the sign so that the most negative value fits.
    std::string digits = (negative ? "-" : "") + s.substr(start);
    std::int64_t value = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

VocBox read_box(const std::vector<Element>& elements, std::size_t bndbox, const QString& f, std::size_t object_no) {
    VocBox box{};
    const Tag wanted[] = {Tag::Xmin, Tag::Ymin, Tag::Xmax, Tag::Ymax};
    for (int k = 0; k < 4; ++k) {
        const std::string context = "\"" + std::string(kCoordinateNames[k]) + "\" of a box of object " +
                                    tarnel::text::of(object_no) + " in " + f.toStdString();
        std::optional<std::size_t> found;
        for (std::size_t child = bndbox + 1; child < elements[bndbox].end; child = elements[child].end)
            if (elements[child].tag == wanted[k]) {
                found = child;
                break;
            }
        if (!found) throw tarnel::ValueError("missing " + context);
        const auto& text = elements[*found].text;
        if (!text) throw tarnel::ValueError("no text in " + context);
        const auto value = parse_integer(*text);
        if (!value)
            throw tarnel::ValueError(context + " must be a base-10 integer, not \"" + text->toStdString() + "\"");
        box[static_cast<std::size_t>(k)] = *value;
    }
    return box;
}

}  // namespace

std::pair<std::vector<VocBox>, std::vector<int>> data_from_xml(const QString& f) {
    const std::vector<Element> elements = parse_elements(f);
    std::vector<VocBox> boxes;
    std::vector<int> labels;
    std::size_t object_no = 0;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        if (elements[k].tag != Tag::Object) continue;
        std::vector<std::size_t> bndboxes, names;
        for (std::size_t d = k + 1; d < elements[k].end; ++d) {
            if (elements[d].tag == Tag::Bndbox) bndboxes.push_back(d);
            if (elements[d].tag == Tag::Name) names.push_back(d);
        }
        const std::size_t pairs = std::min(bndboxes.size(), names.size());
        for (std::size_t p = 0; p < pairs; ++p) {
            const auto& name = elements[names[p]].text;
            int label = 0;
            if (name == QStringLiteral("OHC"))
                label = 1;
            else if (name == QStringLiteral("IHC"))
                label = 2;
            else
                continue;
            boxes.push_back(read_box(elements, bndboxes[p], f, object_no));
            labels.push_back(label);
        }
        ++object_no;
    }
    return {std::move(boxes), std::move(labels)};
}

std::vector<std::shared_ptr<Cell>> cells_from_xml(const QString& f, const std::shared_ptr<Piece>& parent) {
    const auto [boxes, labels] = data_from_xml(f);
    std::vector<std::shared_ptr<Cell>> cells;
    cells.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& b = boxes[i];
        const tarnel::Coords<4> bbox{b[0], b[1], b[2], b[3]};  // integers, as written
        cells.push_back(std::make_shared<Cell>(static_cast<std::int64_t>(i), parent, 1.0, bbox,
                                               labels[i] == 1 ? "OHC" : "IHC"));
    }
    return cells;
}
