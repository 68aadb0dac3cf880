// Reads the saved annotation document back into a new cochlea.
//
// Every accepted cell stands twice in its piece's "children" (first among the
// accepted cells, then again among all candidates): the first record of each id
// is kept. Each piece's cells and synapses are handed over in one batch, so the
// piece filters its candidates once instead of once per cell.
#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <cmath>
#include <iostream>
#include <iterator>
#include <unordered_set>

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "state/document_images.h"
#include "state/load.h"
#include "state/path_capture.h"
#include "state/piece.h"
#include "state/synapse.h"
#include "utils/base64.h"
#include "utils/base64_bands.h"
#include "utils/console_progress.h"
#include "utils/errors.h"
#include "utils/json.h"
#include "utils/parallel_rows.h"
#include "utils/sample_memory.h"
#include "utils/text_form.h"

namespace {

// Fresh memory costs a page fault per page on first touch, which dominates
// reading a document of hundreds of megabytes: large buffers ask for huge
// pages (tarnel::prefer_huge_pages).
using tarnel::prefer_huge_pages;
using tarnel::document_images::forget_pages;

static_assert(std::endian::native == std::endian::little,
              "saved images hold little-endian samples; a big-endian build must swap them");

using tarnel::text::of;

// The document's values live in large chunks: a document with tens of
// thousands of cells makes a tree of about a hundred megabytes.
struct HugeChunks {
    static const bool kNeedFree = true;
    void* Malloc(std::size_t size) {
        void* p = size ? std::malloc(size) : nullptr;
        if (p) prefer_huge_pages(p, size);
        return p;
    }
    void* Realloc(void* p, std::size_t, std::size_t size) {
        if (size == 0) {
            std::free(p);
            return nullptr;
        }
        return std::realloc(p, size);
    }
    static void Free(void* p) { std::free(p); }
};
using Pool = rapidjson::MemoryPoolAllocator<HugeChunks>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, HugeChunks>;
using Json = Document::ValueType;
constexpr std::size_t kPoolChunk = std::size_t{16} << 20;

const char* kind_of(const Json& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: return "null";
        case rapidjson::kFalseType:
        case rapidjson::kTrueType: return "a boolean";
        case rapidjson::kObjectType: return "an object";
        case rapidjson::kArrayType: return "a list";
        case rapidjson::kStringType: return "a text";
        case rapidjson::kNumberType: return v.IsDouble() ? "a floating-point number" : "an integer";
    }
    return "a value";
}

// A value of the document. It knows where it stands (e.g.
// pieces[1].children[20].bbox) to name itself in messages, through a link to
// the field it was taken from, so that field must outlive it: fields are
// taken only from named fields, never from temporaries.
class Field {
public:
    explicit Field(const Json& root) : v_(root) {}

    const Json& json() const { return v_; }
    std::string path() const {
        if (!parent_) return "";
        const std::string up = parent_->path();
        if (key_) return up.empty() ? std::string(key_) : up + "." + key_;
        return up + "[" + of(index_) + "]";
    }
    bool is_null() const { return v_.IsNull(); }

    [[noreturn]] void wrong(const std::string& expected) const {
        throw tarnel::TypeError(path() + " must be " + expected + ", not " + kind_of(v_));
    }

    bool has(const char* key) const { return v_.IsObject() && v_.HasMember(key); }
    Field operator[](const char* key) const& {
        if (!v_.IsObject()) wrong("an object");
        auto it = v_.FindMember(key);
        if (it == v_.MemberEnd()) {
            const std::string where = path();
            throw tarnel::KeyError("\"" + std::string(key) + "\" is missing" + (where.empty() ? "" : " in " + where));
        }
        return Field(it->value, this, key, 0);
    }
    Field operator[](rapidjson::SizeType i) const& { return Field(v_[i], this, nullptr, i); }
    Field operator[](const char*) const&& = delete;
    Field operator[](rapidjson::SizeType) const&& = delete;
    // A member of an object field, by position (for records of any keys).
    Field member(const Json::ConstMemberIterator& it) const { return Field(it->value, this, it->name.GetString(), 0); }

    // A list; `expected` describes it for the message.
    rapidjson::SizeType size(const std::string& expected) const {
        if (!v_.IsArray()) wrong(expected);
        return v_.Size();
    }

    std::int64_t integer() const {
        if (v_.IsUint64() && !v_.IsInt64())
            throw tarnel::ValueError(path() + " must fit in a signed 64-bit integer");
        if (!v_.IsInt64()) wrong("an integer");
        return v_.GetInt64();
    }
    double number() const {
        if (!v_.IsNumber()) wrong("a number");
        return v_.GetDouble();
    }
    // Integers stay integers, as the record held them.
    tarnel::Number exact_number() const {
        if (v_.IsInt64()) return tarnel::Number(v_.GetInt64());
        return tarnel::Number(number());
    }
    bool boolean() const {
        if (!v_.IsBool()) wrong("true or false");
        return v_.GetBool();
    }
    std::string text() const {
        if (!v_.IsString()) wrong("a text");
        return std::string(v_.GetString(), v_.GetStringLength());
    }
    std::optional<std::string> text_or_null() const { return is_null() ? std::nullopt : std::optional(text()); }
    std::optional<double> number_or_null() const { return is_null() ? std::nullopt : std::optional(number()); }
    std::vector<double> numbers(const char* expected = "a list of numbers") const {
        const auto n = size(expected);
        std::vector<double> out;
        out.reserve(n);
        for (rapidjson::SizeType i = 0; i < n; ++i) out.push_back((*this)[i].number());
        return out;
    }
    // A list of exactly N numbers, each in the kind it was written.
    template <std::size_t N>
    tarnel::Coords<N> coords(const char* expected) const {
        if (size(expected) != N) wrong(expected);
        tarnel::Coords<N> out;
        for (rapidjson::SizeType i = 0; i < N; ++i) out.set(i, (*this)[i].exact_number());
        return out;
    }
    std::vector<std::vector<double>> points() const {
        const auto n = size("a list of [x, y] points");
        std::vector<std::vector<double>> out;
        out.reserve(n);
        for (rapidjson::SizeType i = 0; i < n; ++i) out.push_back((*this)[i].numbers("an [x, y] point"));
        return out;
    }

private:
    Field(const Json& value, const Field* parent, const char* key, rapidjson::SizeType index)
        : v_(value), parent_(parent), key_(key), index_(index) {}

    const Json& v_;
    const Field* parent_ = nullptr;
    const char* key_ = nullptr;
    rapidjson::SizeType index_ = 0;
};

// Hands the parser's events to the document while counting how deeply they
// nest: a document needs five levels, the shell's records a few more.
// Every accepted cell stands twice among a piece's records, so this admits a
// million cells: far beyond any image, and refused before a cell is made.
constexpr std::uint64_t kMaxChildRecords = 2'000'000;

struct DepthLimit {
    static constexpr unsigned kMaxDepth = 512;
    Document& d;
    tarnel::json::OversizedNumbers& numbers;
    unsigned depth = 0;
    bool too_deep = false;

    bool Null() { return d.Null(); }
    bool Bool(bool b) { return d.Bool(b); }
    bool Int(int i) { return d.Int(i); }
    bool Uint(unsigned i) { return d.Uint(i); }
    bool Int64(std::int64_t i) { return d.Int64(i); }
    bool Uint64(std::uint64_t i) { return d.Uint64(i); }
    bool Double(double x) { return d.Double(x); }
    // Numbers come as their text (kParseNumbersAsStringsFlag), each read as its nearest double.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return numbers.number_event({s, n}, *this); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return d.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return d.Key(s, n, copy); }
    bool StartObject() { return deeper() && d.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { return --depth, d.EndObject(n); }
    bool StartArray() { return deeper() && d.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { return --depth, d.EndArray(n); }

private:
    bool deeper() {
        if (++depth <= kMaxDepth) return true;
        too_deep = true;
        return false;
    }
};

// A record of the shell's (render style, render hints), as it was written.
QVariant to_variant(const Field& f, int depth = 0) {
    if (depth > 64) throw tarnel::ValueError(f.path() + " is nested too deeply");
    const Json& v = f.json();
    switch (v.GetType()) {
        case rapidjson::kNullType: return QVariant();
        case rapidjson::kFalseType: return false;
        case rapidjson::kTrueType: return true;
        case rapidjson::kStringType: return QString::fromUtf8(v.GetString(), static_cast<qsizetype>(v.GetStringLength()));
        case rapidjson::kNumberType:
            if (v.IsInt()) return v.GetInt();
            if (v.IsInt64()) return static_cast<qlonglong>(v.GetInt64());
            if (v.IsUint64()) return static_cast<qulonglong>(v.GetUint64());
            return v.GetDouble();
        case rapidjson::kArrayType: {
            QVariantList list;
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i) list.push_back(to_variant(f[i], depth + 1));
            return list;
        }
        case rapidjson::kObjectType: {
            QVariantMap map;
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
                const QString key = QString::fromUtf8(it->name.GetString(), static_cast<qsizetype>(it->name.GetStringLength()));
                map.insert(key, to_variant(f.member(it), depth + 1));
            }
            return map;
        }
    }
    return QVariant();
}

std::optional<QVariantMap> hint(const Field& document, const char* key) {
    if (!document.has(key)) return std::nullopt;
    const Field f = document[key];
    if (f.is_null()) return std::nullopt;
    if (!f.json().IsObject()) f.wrong("an object or null");
    return to_variant(f).toMap();
}

// The image: shape and element type checked before a byte is allocated, then
// decoded straight into the samples' storage; or, taken out of the text
// before the parse (`taken`), checked in the same order and handed over.
tarnel::ImageArray image_of(const Field& entry, std::optional<tarnel::document_images::Decoded> taken) {
    const Field shape = entry["image_shape"];
    if (shape.size("a list of three integers") != 3) shape.wrong("a list of three integers");
    std::int64_t dims[3];
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        dims[i] = shape[i].integer();
        if (dims[i] <= 0) throw tarnel::ValueError(shape.path() + " must hold positive sizes, not " + of(dims[i]));
    }
    if (dims[2] < 3)
        throw tarnel::ValueError(shape.path() + " must have at least 3 channels, not " + of(dims[2]));

    tarnel::DType dtype = tarnel::DType::uint8;  // absent or null in files of 8-bit images
    if (entry.has("dtype") && !entry["dtype"].is_null()) {
        const Field name = entry["dtype"];
        try {
            dtype = tarnel::dtype_from_name(name.text());
        } catch (const tarnel::ValueError& e) {
            throw tarnel::ValueError(name.path() + ": " + e.what());
        }
    }

    std::size_t count = 1, bytes = 0;
    for (std::int64_t d : dims)
        if (__builtin_mul_overflow(count, static_cast<std::size_t>(d), &count))
            throw tarnel::ValueError(shape.path() + " is too large");
    if (__builtin_mul_overflow(count, tarnel::dtype_size(dtype), &bytes) || bytes > static_cast<std::size_t>(INT64_MAX))
        throw tarnel::ValueError(shape.path() + " is too large");

    const Field text = entry["image"];
    if (!text.json().IsString()) text.wrong("a text");
    const std::string_view b64(text.json().GetString(), text.json().GetStringLength());
    const std::string shape_text = "[" + of(dims[0]) + ", " + of(dims[1]) + ", " + of(dims[2]) + "]";
    auto mismatch = [&](const std::string& held) {
        return tarnel::ValueError(text.path() + " holds " + held + " bytes, but an image_shape of " + shape_text +
                                  " with " + tarnel::dtype_name(dtype) + " samples needs " + of(bytes));
    };
    const std::size_t at_most = tarnel::base64::max_decoded_size(taken ? taken->text_size : b64.size());
    if (bytes > at_most) throw mismatch("at most " + of(at_most));
    if (taken) {
        if (taken->fault) throw tarnel::ValueError(text.path() + ": " + *taken->fault);
        if (taken->held != bytes) throw mismatch(of(taken->held));
        return tarnel::ImageArray::from_memory(dims[0], dims[1], dims[2], dtype, std::move(taken->samples));
    }

    // The decoder's messages name the field they are about.
    auto decode = [&](std::string_view in, std::uint8_t* out, std::size_t size) {
        try {
            return tarnel::base64::decode_in_bands(in, out, size);
        } catch (const tarnel::ValueError& e) {
            throw tarnel::ValueError(text.path() + ": " + e.what());
        }
    };
    // Decoded straight into the storage the image keeps, whose pages are
    // first touched by the decoder's writes.
    tarnel::ImageArray image(dims[0], dims[1], dims[2], dtype);
    const std::size_t held = decode(b64, reinterpret_cast<std::uint8_t*>(image.bytes()), bytes);
    if (held != bytes) throw mismatch(of(held));
    // The text is read once: its pages go back to the system while the
    // other pieces are read (the parsed document keeps it in place).
    forget_pages(b64.data(), b64.size());
    return image;
}

ChannelAdjustmentPtr adjustment_of(const Field& f) {
    if (f.is_null()) return nullptr;
    auto a = std::make_shared<ChannelAdjustment>();
    a->channel = f["channel"].integer();
    a->brightness = f["brightness"].exact_number();
    a->contrast = f["contrast"].exact_number();
    if (f.has("saturation")) a->saturation = f["saturation"].exact_number();
    return a;
}

std::optional<ChannelAdjustmentList> adjustments_of(const Field& f) {
    if (f.is_null()) return std::nullopt;
    const auto n = f.size("a list of channel adjustments or null");
    ChannelAdjustmentList list;
    for (rapidjson::SizeType i = 0; i < n; ++i) list.push_back(adjustment_of(f[i]));
    return list;
}

std::shared_ptr<Cell> cell_of(const Field& e, const std::shared_ptr<Piece>& piece) {
    const std::int64_t id = e["id"].integer();
    const double score = e["score"].number();
    const Field type_field = e["type"];
    const auto type = type_field.text_or_null();
    const auto frequency = e["frequency"].number_or_null();
    const auto bbox = e["bbox"].coords<4>("a list of four numbers [x0, y0, x1, y1]");
    const bool ground_truth = e["ground_truth"].boolean();
    const Field line = e["line_to_path"];
    std::optional<tarnel::Coords<4>> line_to_path;
    // No line is written as null or as an empty list.
    if (!line.is_null() && !(line.json().IsArray() && line.json().Empty()))
        line_to_path = line.coords<4>("a list of four numbers, an empty list or null");

    std::shared_ptr<Cell> cell;
    try {
        cell = std::make_shared<Cell>(id, piece, score, bbox, type, frequency);
    } catch (const tarnel::ValueError& e) {  // the cell type
        throw tarnel::ValueError(type_field.path() + ": " + e.what());
    }
    cell->setGroundTruth(ground_truth);
    cell->set_line_to_path(line_to_path);
    if (e.has("image_adjustments_at_creation"))
        cell->set_image_adjustments_at_creation(adjustments_of(e["image_adjustments_at_creation"]));
    if (e.has("creator")) cell->set_creator(e["creator"].text_or_null());
    if (e.has("has_been_edited") && e["has_been_edited"].boolean()) cell->set_as_edited();
    return cell;
}

std::shared_ptr<Synapse> synapse_of(const Field& e, const std::shared_ptr<Piece>& piece) {
    const std::int64_t id = e["id"].integer();
    const double score = e["score"].number();
    tarnel::Coords<2> pos[2];
    const char* keys[2] = {"pos0", "pos1"};
    for (int k = 0; k < 2; ++k) pos[k] = e[keys[k]].coords<2>("an [x, y] point");
    return std::make_shared<Synapse>(pos[0][0], pos[0][1], pos[1][0], pos[1][1], id, piece, std::any{}, score);
}

std::vector<SquareTile> tiles_of(const Field& f) {
    const auto n = f.size("a list of [x, y, side, side] tiles");
    std::vector<SquareTile> tiles;
    tiles.reserve(n);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const Field t = f[i];
        const auto v = t.numbers("an [x, y, side, side] tile");
        if (v.size() != 4) t.wrong("an [x, y, side, side] tile");
        tiles.push_back({v[0], v[1], v[2], v[3]});
    }
    return tiles;
}

std::optional<StainLabelDict> stains_of(const Field& f) {
    if (f.is_null()) return std::nullopt;
    return StainLabelDict{f["red"].text_or_null(), f["green"].text_or_null(), f["blue"].text_or_null()};
}

// What an entry makes apart from the cochlea: its piece with the image, file
// name and id, and the children its records hold. Each entry reads nothing
// but its own records and prints nothing, so the entries of a document are
// read side by side; the rest joins in piece_of, in document order.
struct MadePiece {
    std::shared_ptr<Piece> piece;
    std::vector<StateItem::Ptr> items;  // the children, first record of each id
    bool any_synapse = false;
    // Where reading the records stopped short: the records read before the
    // fault, and the fault itself (none when every record was read).
    rapidjson::SizeType records_read = 0;
    std::exception_ptr records_failure;
};

// The children made from some of an entry's records, up to the first fault.
struct MadeBand {
    std::vector<StateItem::Ptr> items;
    bool any_synapse = false;
    rapidjson::SizeType failed_at = 0;  // the record of the fault
    std::exception_ptr failure;
};

// Records a band's children are made from; below twice this many a hand-over costs more than it saves.
constexpr std::size_t kRecordsInBand = 8192;

void read_children(const Field& entry, MadePiece& made) {
    const Field records = entry["children"];
    const auto n = records.size("a list of cell records");
    // The records that make a child, found in order: the first of each id.
    std::vector<std::pair<rapidjson::SizeType, bool>> kept;  // record, whether a cell
    std::exception_ptr order_failure;
    rapidjson::SizeType order_stop = n;
    {
        std::unordered_set<std::int64_t> seen;
        rapidjson::SizeType i = 0;
        try {
            for (; i < n; ++i) {
                const Field e = records[i];
                const std::string kind = e["stateitem"].text();
                if (kind != "Cell" && kind != "Synapse") continue;
                const std::int64_t child_id = e["id"].integer();
                if (!seen.insert(child_id).second) continue;  // the accepted cell's second record
                kept.emplace_back(i, kind == "Cell");
            }
        } catch (...) {
            order_failure = std::current_exception();
            order_stop = i;
        }
    }
    // The children themselves are made in bands side by side, each stopping at its first fault.
    auto make = [&](std::size_t first, std::size_t last, MadeBand& band) {
        for (std::size_t k = first; k < last; ++k) {
            const auto [record, is_cell] = kept[k];
            try {
                const Field e = records[record];
                if (is_cell) {
                    band.items.push_back(cell_of(e, made.piece));
                } else {
                    band.items.push_back(synapse_of(e, made.piece));
                    band.any_synapse = true;
                }
            } catch (...) {
                band.failure = std::current_exception();
                band.failed_at = record;
                return;
            }
        }
    };
    const std::size_t parts = std::clamp<std::size_t>(kept.size() / kRecordsInBand, 1, 4);
    const std::size_t step = (kept.size() + parts - 1) / parts;
    std::vector<MadeBand> bands(parts);
    tarnel::side_by_side(parts, [&](std::size_t b) {
        make(std::min(b * step, kept.size()), std::min((b + 1) * step, kept.size()), bands[b]);
    });
    // What reading in order gives: the children before the first fault, in order.
    made.records_read = n;
    for (MadeBand& band : bands) {
        made.items.insert(made.items.end(), std::make_move_iterator(band.items.begin()),
                          std::make_move_iterator(band.items.end()));
        made.any_synapse = made.any_synapse || band.any_synapse;
        if (band.failure && band.failed_at < order_stop) {
            made.records_read = band.failed_at;
            made.records_failure = band.failure;
            return;
        }
    }
    if (order_failure) {
        made.records_read = order_stop;
        made.records_failure = order_failure;
    }
}

MadePiece new_piece(const Field& entry, const std::shared_ptr<Cochlea>& cochlea,
                    std::optional<tarnel::document_images::Decoded> taken_image) {
    if (!entry.json().IsObject()) entry.wrong("an object");
    tarnel::ImageArray image = image_of(entry, std::move(taken_image));
    const std::string filename = entry["filename"].text();
    const std::int64_t id = entry["id"].integer();
    MadePiece made;
    made.piece = std::make_shared<Piece>(std::move(image), filename, id, cochlea);
    // A fault in the records is reported where reading in order meets it:
    // after the entry's other fields.
    try {
        read_children(entry, made);
    } catch (...) {  // "children" itself
        made.records_failure = std::current_exception();
    }
    return made;
}

// `made` is new_piece's result for this entry (or its failure), `taken` its
// path as the parse took it out of the tree (none: the tree holds it). The
// rest is read and checked before it changes the piece, in the order the
// piece takes it.
std::shared_ptr<Piece> piece_of(const Field& entry, MadePiece made, const std::exception_ptr& failure,
                                std::optional<Piece::Path> taken) {
    if (failure) std::rethrow_exception(failure);
    auto piece = made.piece;

    const Field path = entry["freq_path"];
    std::optional<Piece::Path> freq_path;
    std::optional<std::vector<std::vector<double>>> listed;  // a path of some point that is no pair
    if (!path.is_null()) {
        if (!path.json().IsArray()) throw tarnel::RuntimeError("frequency path must be a list");
        if (taken)
            freq_path = std::move(taken);
        else
            listed = path.points();
    }
    const auto microscopy_type = entry["microscopy_type"].text_or_null();
    const auto microscopy_zoom = entry["microscopy_zoom"].text_or_null();
    const auto animal = entry["animal"].text_or_null();
    const Field order = entry["relative_order"];
    const std::optional<std::int64_t> relative_order =
        order.is_null() ? std::nullopt : std::optional(order.integer());
    // The piece refuses a threshold above 1 without a word; NaN is named here.
    auto threshold = [&](const char* key) {
        const Field f = entry[key];
        const double v = f.number();
        if (std::isnan(v)) throw tarnel::ValueError(f.path() + " must be a number from 0 to 1");
        return v;
    };
    const ThresholdPair thresholds{threshold("nms_thr"), threshold("cell_thr")};
    const auto stains = stains_of(entry["stain_label"]);
    const Field size = entry["pixel_size_xy"];
    const std::optional<tarnel::Number> pixel_size =
        size.is_null() ? std::nullopt : std::optional(size.exact_number());
    const auto eval_region = entry["eval_region"].points();
    auto eval_region_boxes = tiles_of(entry["eval_region_boxes"]);
    const auto apical = entry["apical_freq"].number_or_null();
    const auto basal = entry["basal_freq"].number_or_null();
    const std::string name = entry["user_set_name"].text();
    const Field records = entry["children"];
    const auto n = records.size("a list of cell records");
    if (n > kMaxChildRecords)
        throw tarnel::ValueError(records.path() + " holds " + of(std::uint64_t(n)) + " records, more than " +
                                 of(kMaxChildRecords));

    // The path comes before any cell, the thresholds before the cells are
    // judged, and the pixel size before the tiles, so the saved tiles stay as saved.
    try {
        // Handed over, not copied: a path at the sampling bound holds millions of points.
        if (listed)
            piece->set_freq_path(*listed);
        else
            piece->set_freq_path(std::move(freq_path));
    } catch (const tarnel::ValueError& e) {  // a path that cannot be sampled
        throw tarnel::ValueError(path.path() + ": " + e.what());
    }
    piece->set_microscopy_type(microscopy_type);
    piece->set_microscopy_zoom(microscopy_zoom);
    piece->set_animal(animal);
    piece->set_relative_order(relative_order);
    piece->set_thresholds(thresholds);
    piece->set_stain_labels(stains);
    piece->set_xy_pixel_size(pixel_size);
    piece->set_eval_region(eval_region);
    piece->set_eval_region_boxes(std::move(eval_region_boxes));
    piece->set_apical_freq(apical);
    piece->set_basal_freq(basal);
    if (piece->tree_item) piece->tree_item->setText(0, QString::fromStdString(name));

    // The records were read beside the other entries; the progress shows
    // what reading them in order shows.
    tarnel::ConsoleProgress progress("Piece " + of(piece->id), n);
    for (rapidjson::SizeType i = 0; i < made.records_read; ++i) progress.advance();
    if (made.records_failure) std::rethrow_exception(made.records_failure);
    progress.finish(" entries read, " + of(made.items.size()) + " children");
    piece->add_children(made.items);
    if (made.any_synapse) piece->_synapse_rejection_from_thr();
    return piece;
}

// Whether every byte is below 0x80, a word at a time (the compiler makes
// it a vector loop).
bool all_ascii(std::string_view text) {
    const char* p = text.data();
    const std::size_t words = text.size() / 8;
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + i * 8, 8);
        high |= w;
    }
    for (std::size_t i = words * 8; i < text.size(); ++i) high |= static_cast<unsigned char>(p[i]);
    return (high & 0x8080808080808080ull) == 0;
}

}  // namespace

std::vector<std::uint8_t> base64_to_array(std::string_view string) {
    std::vector<std::uint8_t> out(tarnel::base64::max_decoded_size(string.size()));
    out.resize(tarnel::base64::decode(string, out.data(), out.size()));
    return out;
}

LoadedCochlea cochlea_from_json(std::string text) {
    // The parser takes a NUL for the end of the text; one inside it would hide the rest.
    if (const auto nul = text.find('\0'); nul != std::string::npos)
        throw tarnel::ValueError("not a JSON document: a NUL character at byte " + of(nul));
    // The images' texts go before the parse, their pages given back as they are decoded.
    auto images = tarnel::document_images::take_images(text);
    // Room for the parser's 16-byte reads past the last character.
    text.append(16, '\0');
    // Small documents take small chunks: a fresh 16 MB chunk would cost more than their whole parse.
    Pool pool(std::clamp(text.size(), std::size_t{64} << 10, kPoolChunk));
    Document doc(&pool);
    // Iterative parsing: nesting depth costs heap, never stack, and stops at
    // kMaxDepth. Text that is not UTF-8 is refused, so no broken bytes reach
    // names, labels or files.
    rapidjson::InsituStringStream stream(text.data());
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    // Numbers the parser would refuse for their size are read before it runs.
    tarnel::json::OversizedNumbers numbers(text.data(), text.size());
    DepthLimit limited{doc, numbers};
    // The pieces' paths go straight into flat paths; their text is read once.
    tarnel::json::PathCapture<DepthLimit> capture(
        limited, numbers, text.size(), [&stream] { return stream.Tell(); },
        [&text](std::size_t begin, std::size_t end) { forget_pages(text.data() + begin, end - begin); });
    // Text of ASCII characters alone is UTF-8 whatever it says, and the
    // parser scans strings a vector at a time only when it does not check
    // the encoding: the images' Base64 texts are most of a document.
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNanAndInfFlag |
                                rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    const bool ascii = all_ascii(text);
    auto parse = [&](Document&) {
        if (ascii)
            reader.Parse<kFlags>(stream, capture);
        else
            reader.Parse<kFlags | rapidjson::kParseValidateEncodingFlag>(stream, capture);
        return !reader.HasParseError();
    };
    doc.Populate(parse);
    if (limited.too_deep)
        throw tarnel::ValueError("not a JSON document: it nests deeper than " + of(DepthLimit::kMaxDepth) +
                                 " levels (at byte " + of(images.original_offset(reader.GetErrorOffset())) + ")");
    if (reader.HasParseError())
        throw tarnel::ValueError(std::string("not a JSON document: ") + rapidjson::GetParseError_En(reader.GetParseErrorCode()) +
                                 " (at byte " + of(images.original_offset(reader.GetErrorOffset())) + ")");
    const Field document(doc);
    if (!doc.IsObject()) throw tarnel::TypeError("the document must be a JSON object, not " + std::string(kind_of(doc)));

    auto cochlea = std::make_shared<Cochlea>(document["id"].integer(), nullptr);
    const Field pieces = document["pieces"];
    const auto n = pieces.size("a list of pieces");
    // Constructing the pieces and their children is most of a load after
    // the images' decoding, and the pieces are independent until they join
    // the cochlea: they are made side by side, on this thread and idle
    // threads of the shared pool. The rest of each entry is read in order and
    // a fault of an entry, its records' included, is reported in its place,
    // so a faulty document reports the fault it would report read from start
    // to end.
    std::vector<MadePiece> made(n);
    std::vector<std::exception_ptr> failed(n);
    images.images.resize(n);  // none beyond the entries
    tarnel::side_by_side(n, [&](std::size_t i) {
        try {
            made[i] = new_piece(pieces[static_cast<rapidjson::SizeType>(i)], cochlea, std::move(images.images[i]));
        } catch (...) {
            failed[i] = std::current_exception();
        }
    });
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        auto& taken = capture.paths();
        auto piece = piece_of(pieces[i], std::move(made[i]), failed[i], i < taken.size() ? std::move(taken[i]) : std::nullopt);
        cochlea->add_child(piece);
        cochlea->set_selected_children({piece->id});
    }
    return LoadedCochlea{std::move(cochlea), hint(document, "style_hint"), hint(document, "render_hint")};
}

std::optional<LoadedCochlea> load_tarnel_file(const QString& filepath) {
    if (!QFileInfo::exists(filepath)) return std::nullopt;
    QFile file(filepath);
    if (!file.open(QIODevice::ReadOnly))
        throw tarnel::RuntimeError("cannot read " + filepath.toStdString() + ": " + file.errorString().toStdString());
    std::string text;
    if (file.isSequential()) {
        const QByteArray all = file.readAll();
        text.assign(all.constData(), static_cast<std::size_t>(all.size()));
    } else {
        text.reserve(static_cast<std::size_t>(file.size()) + 16);  // the parser's padding, without a copy
        prefer_huge_pages(text.data(), text.capacity());
        text.resize(static_cast<std::size_t>(file.size()));
        if (file.read(text.data(), file.size()) != file.size())
            throw tarnel::RuntimeError("cannot read " + filepath.toStdString() + ": " + file.errorString().toStdString());
    }
    file.close();
    return cochlea_from_json(std::move(text));
}
