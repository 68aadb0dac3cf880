/*
 * Turns the render hint and render style records into string-keyed variant maps and back. One
 * each_field overload per record pairs each key with its field, and both directions walk that same
 * list, so a field added there is read and written alike. Reading is strict: a missing key or a
 * value of another type throws, and keys outside the list are ignored.
 */
#include "gui/render_records.h"

#include <type_traits>
#include <utility>

#include "gui/record_values.h"
#include "utils/errors.h"

namespace {

// The reference points into `map`, so it holds only while the map lives unchanged.
const QVariant& value_of(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QString::fromLatin1(key));
    if (it == map.constEnd()) throw tarnel::KeyError(key);
    return *it;
}

void read(const QVariantMap& map, const char* key, bool& out) {
    const QVariant& v = value_of(map, key);
    // The type is tested first because toBool() also converts numbers and texts: "no" would come
    // out true.
    if (v.typeId() != QMetaType::Bool) throw tarnel::TypeError(std::string(key) + " must be true or false");
    out = v.toBool();
}

void read(const QVariantMap& map, const char* key, int& out) {
    const auto n = tarnel::records::whole_number(value_of(map, key));
    if (!n) throw tarnel::TypeError(std::string(key) + " must be a whole number");
    out = *n;
}

void read(const QVariantMap& map, const char* key, std::string& out) {
    const QVariant& v = value_of(map, key);
    // Only the type is checked here; a text that names no colour passes.
    if (v.typeId() != QMetaType::QString) throw tarnel::TypeError(std::string(key) + " must be a colour text");
    out = v.toString().toStdString();
}

// Every field with its key, in the order the records list them.
template <typename F>
void each_field(RenderHintDict& h, F&& f) {
    f("box", h.box);
    f("diagnostic", h.diagnostic);
    f("eval_region", h.eval_region);
    f("freq_region", h.freq_region);
    f("synapse", h.synapse);
}

template <typename F>
void each_field(RenderStyleDict& s, F&& f) {
    f("ihc_color", s.ihc_color);
    f("ohc_color", s.ohc_color);
    f("ihc_stroke", s.ihc_stroke);
    f("ihc_transparency", s.ihc_transparency);
    f("ohc_stroke", s.ohc_stroke);
    f("ohc_transparency", s.ohc_transparency);
    f("eval_region_color", s.eval_region_color);
    f("eval_region_stroke", s.eval_region_stroke);
    f("eval_region_transparency", s.eval_region_transparency);
    f("basal_point_color", s.basal_point_color);
    f("apex_point_color", s.apex_point_color);
    f("freq_line_color", s.freq_line_color);
    f("freq_line_stroke", s.freq_line_stroke);
}

template <typename Record>
Record from_map(const QVariantMap& map) {
    Record record;
    // The field's type picks the `read` overload, so a field of a new type needs one of its own.
    each_field(record, [&](const char* key, auto& field) { read(map, key, field); });
    return record;
}

template <typename Record>
QVariantMap map_of(Record record) {
    // `record` is a copy because each_field takes its record by non-const reference.
    QVariantMap map;
    each_field(record, [&](const char* key, const auto& field) {
        // QVariant does not take a std::string, so texts go in as QString, the type `read` asks
        // for on the way back.
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
            map.insert(key, QString::fromStdString(field));
        else
            map.insert(key, field);
    });
    return map;
}

}  // namespace

RenderHintDict render_hint_from_map(const QVariantMap& map) { return from_map<RenderHintDict>(map); }
RenderStyleDict render_style_from_map(const QVariantMap& map) {
    RenderStyleDict style = from_map<RenderStyleDict>(map);
    // The render style panel's default form holds its transparencies in percent,
    // marked by "cell_transparency"; every other record holds alpha.
    if (map.contains(QStringLiteral("cell_transparency"))) {
        // to_map never writes the marker key, so a style sent through a map again is not converted
        // twice.
        style.ihc_transparency = tarnel::records::percent_to_alpha(style.ihc_transparency);
        style.ohc_transparency = tarnel::records::percent_to_alpha(style.ohc_transparency);
    }
    return style;
}
QVariantMap to_map(const RenderHintDict& hint) { return map_of(hint); }
QVariantMap to_map(const RenderStyleDict& style) { return map_of(style); }
