// The saved annotation document, streamed key by key in the order of its
// records: the cochlea's 4 keys, each piece's 24, each cell's 12.
#include <QCryptographicHash>
#include <QVariant>
#include <bit>
#include <cstring>

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "state/json_sink.h"
#include "state/piece.h"
#include "state/save.h"
#include "state/synapse.h"
#include "utils/errors.h"
#include "utils/json.h"
#include "utils/save_file.h"

namespace {

// image() encodes the samples' bytes just as they lie in memory, so the byte order of the host
// ends up in the document.
static_assert(std::endian::native == std::endian::little,
              "saved images hold little-endian samples; a big-endian build must swap them");

using BaseWriter = rapidjson::Writer<tarnel::JsonSink, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator,
                                     rapidjson::kWriteNanAndInfFlag>;

// Writes each floating-point number as the shortest text that reads back to
// it, so that a document opened and saved again keeps its numbers' texts.
class Writer : public BaseWriter {
public:
    using BaseWriter::BaseWriter;
    // Hides the base class's Double, which is not virtual, so only calls through a Writer get this
    // number text. A helper that took a BaseWriter& would fall back to rapidjson's own format.
    // RawValue still places the comma or colon before the text.
    bool Double(double x) {
        char text[tarnel::text::kNumberRoom];
        return RawValue(text, tarnel::json::write_number(x, text), rapidjson::kNumberType);
    }
};

void text(Writer& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

// None becomes null while an empty string stays "", so a reader can tell the two apart.
void text(Writer& w, const std::optional<std::string>& s) {
    if (s)
        text(w, *s);
    else
        w.Null();
}

void number(Writer& w, const tarnel::Number& n) {
    if (n.is_integer())
        w.Int64(n.as_integer());
    else
        w.Double(n.as_double());
}

// Optional integers and reals, through Number, which keeps their kind.
template <typename T>
void number(Writer& w, const std::optional<T>& n) {
    // The value inside is no optional, so the inner call cannot pick this template again; it
    // resolves to the Number overload, converting where T is a plain integer or real.
    if (n)
        number(w, *n);
    else
        w.Null();
}

void numbers(Writer& w, const std::vector<double>& v) {
    w.StartArray();
    for (double x : v) w.Double(x);
    w.EndArray();
}


// A record of fixed length, each number in the kind it was given.
template <std::size_t N>
void numbers(Writer& w, const tarnel::Coords<N>& v) {
    w.StartArray();
    // Goes through v.number(i) and not a plain double, so that an integer coordinate is written by
    // Int64 and a real one by Double.
    for (std::size_t i = 0; i < N; ++i) number(w, v.number(i));
    w.EndArray();
}

template <std::size_t N>
void numbers(Writer& w, const std::optional<tarnel::Coords<N>>& v) {
    if (v)
        numbers(w, *v);
    else
        w.Null();
}

// A missing list is null, an empty one []. Each inner vector is written at whatever length it has.
void points(Writer& w, const std::optional<std::vector<std::vector<double>>>& v) {
    if (!v) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const auto& p : *v) numbers(w, p);
    w.EndArray();
}

void points(Writer& w, const std::optional<Piece::Path>& path) {
    if (!path) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const auto& [x, y] : *path) {
        w.StartArray();
        w.Double(x);
        w.Double(y);
        w.EndArray();
    }
    w.EndArray();
}

// A record handed in by the shell (render style, render hints), as it is.
void variant(Writer& w, const QVariant& v) {
    // Maps and lists recurse through this function, so hints may nest to any depth. The cases
    // decide which types a hint may hold at each level.
    switch (v.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            w.Null();
            return;
        case QMetaType::Bool:
            w.Bool(v.toBool());
            return;
        // Signed and unsigned integers are kept apart so that the full 64-bit range survives:
        // 18446744073709551615 sent through toLongLong would come out as -1.
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
            w.Int64(v.toLongLong());
            return;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            w.Uint64(v.toULongLong());
            return;
        // A float is widened first and gets the shortest text of the double, so 0.1f is written as
        // 0.10000000149011612.
        case QMetaType::Double:
        case QMetaType::Float:
            w.Double(v.toDouble());
            return;
        case QMetaType::QString: {
            const QByteArray utf8 = v.toString().toUtf8();
            w.String(utf8.constData(), static_cast<rapidjson::SizeType>(utf8.size()));
            return;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            w.StartArray();
            for (const QVariant& e : v.toList()) variant(w, e);
            w.EndArray();
            return;
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            // A hash has no stable order of its own; turning it into a QVariantMap sorts its keys,
            // so equal hints give equal text. cochlea_digest depends on that.
            const QVariantMap map = v.toMap();
            w.StartObject();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                const QByteArray key = it.key().toUtf8();
                w.Key(key.constData(), static_cast<rapidjson::SizeType>(key.size()));
                variant(w, it.value());
            }
            w.EndObject();
            return;
        }
        // By now part of the document may have left through the sink. The exception passes through
        // write_document, so save_tarnel_file never reaches its commit and cochlea_to_json returns
        // no text.
        default:
            throw tarnel::TypeError(std::string("a value of type ") + v.typeName() +
                                    " cannot be written to a saved document");
    }
}

void hint(Writer& w, const std::optional<QVariantMap>& h) {
    if (h)
        variant(w, QVariant(*h));
    else
        w.Null();
}

// A piece's own defaults list "brightness", "contrast", "channel"; records
// the adjustment panel made start with "channel" and carry "saturation".
void adjustment(Writer& w, const ChannelAdjustmentPtr& a) {
    // An empty pointer still takes its place in the list as null, so the entries after it keep
    // their positions.
    if (!a) {
        w.Null();
        return;
    }
    w.StartObject();
    // The presence of saturation alone selects the key order; a saturation of 0 still counts as
    // present. The comma operator in these lines guarantees that the key is written before its
    // value.
    if (a->saturation) {
        w.Key("channel"), w.Int64(a->channel);
        w.Key("brightness"), number(w, a->brightness);
        w.Key("contrast"), number(w, a->contrast);
        w.Key("saturation"), number(w, *a->saturation);
    } else {
        w.Key("brightness"), number(w, a->brightness);
        w.Key("contrast"), number(w, a->contrast);
        w.Key("channel"), w.Int64(a->channel);
    }
    w.EndObject();
}

void adjustments(Writer& w, const std::optional<ChannelAdjustmentList>& list) {
    if (!list) {
        w.Null();
        return;
    }
    w.StartArray();
    for (const auto& a : *list) adjustment(w, a);
    w.EndArray();
}

// The record of one cell; 12 keys.
void cell_record(Writer& w, const Cell& c) {
    // Shared by the document and by _cell_to_dict, so a key changed here changes both outputs.
    w.StartObject();
    w.Key("stateitem"), w.String("Cell");
    // A cell made without a type holds none.
    w.Key("type"), text(w, c.type.empty() ? std::nullopt : std::optional<std::string>(c.type));
    w.Key("frequency"), number(w, c.frequency);
    w.Key("bbox"), numbers(w, c.bbox);
    w.Key("mask_verticies"), points(w, c.mask_verticies);
    w.Key("id"), w.Int64(c.id);
    w.Key("score"), w.Double(c.score);
    w.Key("ground_truth"), w.Bool(c.groundTruth());
    w.Key("line_to_path"), numbers(w, c.line_to_closest_path);
    w.Key("creator"), text(w, c.get_creator());
    w.Key("image_adjustments_at_creation"), adjustments(w, c.get_image_adjustments_at_creation());
    w.Key("has_been_edited"), w.Bool(c.was_edited());
    w.EndObject();
}

// A synapse held by a piece: its id, score and two keypoints.
void synapse_to_dict(Writer& w, const Synapse& s) {
    w.StartObject();
    w.Key("stateitem"), w.String("Synapse");
    w.Key("id"), w.Int64(s.id);
    w.Key("score"), w.Double(s.score);
    w.Key("pos0"), numbers(w, s.pos0);
    w.Key("pos1"), numbers(w, s.pos1);
    w.EndObject();
}

void children(Writer& w, const StateItem::ChildMap& map) {
    // The map's key is not written: each record carries the child's own id. A child that is
    // neither a cell nor a synapse adds nothing to the array.
    for (const auto& [id, child] : map) {
        if (auto* cell = dynamic_cast<const Cell*>(child.get()))
            cell_record(w, *cell);
        else if (auto* synapse = dynamic_cast<const Synapse*>(child.get()))
            synapse_to_dict(w, *synapse);
    }
}

void image(Writer& w, tarnel::JsonSink& sink, const tarnel::ImageArray& a) {
    // The opening quote goes through the writer so that it places the
    // separator; the text itself is encoded straight into the output.
    w.RawValue("\"", 1, rapidjson::kStringType);
    // Base64 has no character that JSON must escape, so the text may bypass the writer. This needs
    // sink to be the very stream w writes to, as write_document arranges; rapidjson's writer does
    // not hold text back, so the quote is already ahead of it.
    sink.put_base64(reinterpret_cast<const std::uint8_t*>(a.bytes()), a.nbytes());
    sink.Put('"');
}

// What a document holds of each image: its samples, or (for a digest of the
// document) the digest of its samples.
enum class Images { embedded, by_digest };

void piece_to_dict(Writer& w, tarnel::JsonSink& sink, std::int64_t key, const Piece& p, Images images) {
    w.StartObject();
    w.Key("stateitem"), w.String("Piece");
    // The name comes from the first column of the piece's tree item, so a rename in the tree is
    // what gets saved. A piece without an item gets "", not null.
    w.Key("user_set_name"), text(w, p.tree_item ? p.tree_item->text(0).toStdString() : std::string());
    w.Key("filename"), text(w, p.filename);
    w.Key("freq_path"), points(w, p.freq_path);
    w.Key("basal_freq"), number(w, p.basal_frequency);
    w.Key("apical_freq"), number(w, p.apical_frequency);
    w.Key("microscopy_type"), text(w, p.microscopy_type);
    w.Key("microscopy_zoom"), text(w, p.microscopy_zoom);
    w.Key("stain_label");
    if (p.stain_label) {
        w.StartObject();
        w.Key("red"), text(w, p.stain_label->red);
        w.Key("green"), text(w, p.stain_label->green);
        w.Key("blue"), text(w, p.stain_label->blue);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("animal"), text(w, p.animal);
    w.Key("relative_order"), number(w, p.relative_order);
    w.Key("cell_thr"), w.Double(p.cell_thr);
    w.Key("nms_thr"), w.Double(p.nms_thr);
    // The id is the key under which the cochlea holds the piece, handed in by write_document.
    w.Key("id"), w.Int64(key);
    // Samples other than uint8 name their type, so that the loader reads them
    // back; uint8 stays null, as readers of older files expect.
    w.Key("dtype");
    if (p.image.dtype() == tarnel::DType::uint8)
        w.Null();
    else
        w.String(p.image.dtype_name());
    w.Key("pixel_size_xy"), number(w, p.pixel_size_xy);
    w.Key("pixel_size_z"), number(w, p.pixel_size_z);
    // Repeats the value written under "filename".
    w.Key("filepath"), text(w, p.filename);
    w.Key("eval_region");
    w.StartArray();
    for (const QPointF& v : p.eval_region) {
        w.StartArray();
        w.Double(v.x());
        w.Double(v.y());
        w.EndArray();
    }
    w.EndArray();
    w.Key("eval_region_boxes");
    w.StartArray();
    // N cannot be deduced from a braced list, so this call takes the vector<double> overload and
    // each box is written as four reals.
    for (const SquareTile& t : p.eval_region_boxes) numbers(w, {t.x, t.y, t.w, t.h});
    w.EndArray();
    w.Key("adjustment"), adjustments(w, p.adjustments);
    w.Key("image");
    // The digest is taken as the piece stores it and is not computed here, so a digest of the
    // document never has to read the samples.
    if (images == Images::embedded)
        image(w, sink, p.image);
    else
        text(w, p.sha256_hash_of_image);
    // The image text is one flat run of bytes; these three numbers restore its layout, for example
    // [96, 128, 3] for 96 rows of 128 pixels with 3 channels.
    w.Key("image_shape");
    w.StartArray();
    w.Int64(p.image.rows());
    w.Int64(p.image.cols());
    w.Int64(p.image.channels());
    w.EndArray();
    // Accepted children first, then every candidate (accepted ones again).
    w.Key("children");
    w.StartArray();
    children(w, p.children);
    children(w, p._candidate_children);
    w.EndArray();
    w.EndObject();
}

void write_document(tarnel::JsonSink& sink, const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint,
                    const std::optional<QVariantMap>& render_hint, Images images = Images::embedded) {
    Writer w(sink);
    w.StartObject();
    w.Key("pieces");
    w.StartArray();
    for (const auto& [key, child] : cochlea.children) {
        const auto* piece = dynamic_cast<const Piece*>(child.get());
        // Unlike children(), which passes over other types, a cochlea child that is not a piece
        // stops the whole document.
        if (!piece) throw tarnel::AssertionError();
        piece_to_dict(w, sink, key, *piece, images);
    }
    w.EndArray();
    w.Key("id"), w.Int64(cochlea.id);
    w.Key("style_hint"), hint(w, style_hint);
    w.Key("render_hint"), hint(w, render_hint);
    w.EndObject();
    // Ends the output for each caller of this function; _cell_to_dict, which does not come through
    // here, has to finish its own sink.
    sink.finish();
}

// Rough size of the document, to reserve the text once.
std::size_t estimated_size(const Cochlea& cochlea) {
    // One uint8 image of 96 × 128 × 3 has 36864 bytes, 49152 in base64; with 10 children in all
    // the estimate is 49152 + 5120 + 4096 + 4096 = 62464. Accepted children that are also
    // candidates count twice because they are written twice. A low estimate only costs a
    // reallocation.
    std::size_t size = 4096;
    for (const auto& [key, child] : cochlea.children)
        if (const auto* piece = dynamic_cast<const Piece*>(child.get()))
            size += tarnel::base64::encoded_size(piece->image.nbytes()) +
                    512 * (piece->children.size() + piece->_candidate_children.size()) + 4096;
    return size;
}

}  // namespace

std::string cochlea_to_json(const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint,
                            const std::optional<QVariantMap>& render_hint) {
    std::string out;
    out.reserve(estimated_size(cochlea));
    // The sink's callback holds a reference to out, so out is declared first and outlives it.
    tarnel::JsonSink sink([&out](const char* data, std::size_t size) { out.append(data, size); });
    write_document(sink, cochlea, style_hint, render_hint);
    return out;
}

void save_tarnel_file(const QString& filepath, const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint,
                      const std::optional<QVariantMap>& render_hint) {
    tarnel::SaveFile file(filepath);
    tarnel::JsonSink sink([&](const char* data, std::size_t size) { file.write(data, size); });
    write_document(sink, cochlea, style_hint, render_hint);  // on failure the temporary file is dropped
    // Must stay after write_document, which finishes the sink: only then has the file been given
    // the complete text.
    file.commit();
}

// Gives the record of one cell alone, as it would stand in a piece's children array.
std::string _cell_to_dict(const Cell& c) {
    std::string out;
    tarnel::JsonSink sink([&out](const char* data, std::size_t size) { out.append(data, size); }, 1024);
    Writer w(sink);
    cell_record(w, c);
    sink.finish();
    return out;
}

QByteArray cochlea_digest(const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint,
                          const std::optional<QVariantMap>& render_hint) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash is fed chunk by chunk, so the document is never held whole. Where the chunks are
    // cut has no effect on the result.
    tarnel::JsonSink sink([&hash](const char* data, std::size_t size) {
        hash.addData(QByteArrayView(data, static_cast<qsizetype>(size)));
    });
    write_document(sink, cochlea, style_hint, render_hint, Images::by_digest);
    // These are the 32 raw bytes, not hex text. They differ from a SHA-256 of the saved file,
    // since each image is replaced by its digest; a change in either hint changes them too.
    return hash.result();
}

// Encodes the same bytes that image() embeds, without quotes, shape or sample type.
std::string array_to_base64(const tarnel::ImageArray& array) {
    return tarnel::base64::encode(reinterpret_cast<const std::uint8_t*>(array.bytes()), array.nbytes());
}
