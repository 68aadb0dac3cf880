#pragma once
// Writers of the annotation files of a cochlea: the saved annotation document
// (one JSON object, every piece with its image embedded as Base64, its
// metadata, region, path, cells and synapses) and the CSV table of the accepted
// cells. Both read the state tree and change nothing in it.
//
// The document is streamed: keys in the order the loader and older files know,
// integers apart from floating-point values, ids as exact 64-bit integers,
// NaN and infinities as the tokens NaN, Infinity and -Infinity, and each image
// encoded straight into the output. Files are written through a temporary file
// that replaces the target only once it is complete, so a failure (or a full
// disk) leaves the previous file as it was.
//
// The render style and render hints are plain records (key -> value) handed in
// by the shell, written as they are; none is written as null.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <string>

class Cell;
class Cochlea;
namespace tarnel {
class ImageArray;
}

// The saved annotation document of `cochlea` as JSON text.
// AssertionError for a child of the cochlea that is not a piece; TypeError for
// a hint value that has no JSON form.
std::string cochlea_to_json(const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint = std::nullopt,
                            const std::optional<QVariantMap>& render_hint = std::nullopt);

// Writes the same document to `filepath`, replacing a file there only when the
// whole document was written. RuntimeError when the file cannot be written;
// the errors of cochlea_to_json otherwise.
void save_tarnel_file(const QString& filepath, const Cochlea& cochlea,
                      const std::optional<QVariantMap>& style_hint = std::nullopt,
                      const std::optional<QVariantMap>& render_hint = std::nullopt);

// The record of one cell as JSON text, exactly as the document holds it.
std::string _cell_to_dict(const Cell& c);
// A digest of the saved document of `cochlea` with each image standing in by
// the digest of its samples: equal digests mean equal documents. Far cheaper
// than the document itself, so the shell can tell unsaved changes by it.
QByteArray cochlea_digest(const Cochlea& cochlea, const std::optional<QVariantMap>& style_hint = std::nullopt,
                          const std::optional<QVariantMap>& render_hint = std::nullopt);

// The raw sample bytes of `array` (row-major, channel fastest, little-endian
// samples) in padded standard Base64.
std::string array_to_base64(const tarnel::ImageArray& array);

// Writes the accepted cells of every piece as the CSV cell table: the location
// line, the time line (`save_time`, local time), the column line and one row per
// cell. The file at `filepath` is replaced only when every row was written.
void export_to_csv(const Cochlea& cochlea, const QString& filepath);
void export_to_csv(const Cochlea& cochlea, const QString& filepath, const QDateTime& save_time);
