#pragma once
// Reader of the saved annotation document: a new cochlea with one piece per
// saved piece (metadata, thresholds, region, tiles, path, outline name, cells
// and synapses) and the render style and hints stored beside them.
//
// The document is untrusted input: every field's type is checked, and a
// malformed document raises an error that names the field (KeyError for a
// missing key, TypeError for a value of the wrong kind, ValueError for a bad
// value or text that is not JSON) and leaves nothing behind. Errors of the
// piece's own setters pass through unchanged. Text that is not UTF-8, and
// nesting deeper than 512 levels, are refused as not a JSON document, naming
// the byte offset. Each piece shows one progress line on standard output while
// its cells are read.
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Cochlea;

struct LoadedCochlea {
    std::shared_ptr<Cochlea> cochlea;      // the caller owns it; its last piece is selected
    std::optional<QVariantMap> style_hint;   // none when absent or null
    std::optional<QVariantMap> render_hint;  // none when absent or null
};

// None when nothing exists at `filepath`; otherwise the loaded document.
// RuntimeError when the path cannot be read as a file.
std::optional<LoadedCochlea> load_tarnel_file(const QString& filepath);

// The same from the document's JSON text (parsed in place).
LoadedCochlea cochlea_from_json(std::string text);

// The bytes of padded standard Base64 text; characters outside the alphabet
// are skipped. ValueError for text that does not end on a whole group.
std::vector<std::uint8_t> base64_to_array(std::string_view string);
