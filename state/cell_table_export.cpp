// The CSV cell table: three header lines, then one row of 41 fields per
// accepted cell of every piece. Fields are joined by "," without quoting, so
// text fields lose their commas and line breaks (each becomes a blank).

#include "gui/outline_entry.h"
#include "state/cochlea.h"
#include "state/piece.h"
#include "state/save.h"
#include "utils/errors.h"
#include "utils/save_file.h"
#include "utils/text_form.h"

namespace {

using tarnel::text::of;

constexpr const char* kColumns =
    "state_item,object_id,cell_type,frequency,score,bbox_x0,bbox_y0,bbox_x1,bbox_y1,center_x,center_y,filename,"
    "piece_id,line_to_path,piece_relative_order,pixel_size_xy,piece_name,image_dtype,image_shape,image_sha256,"
    "microscopy_type,microscopy_objective,animal,frequency_path,basal_frequency,apical_freqeucny,creator,"
    "was_edited,is_ground_truth,channel_0_stain_label,channel_1_stain_label,channel_2_stain_label,"
    "channel_0_stain_color,channel_1_stain_color,channel_2_stain_color,channel_0_brightness_at_creation,"
    "channel_0_contrast_at_creation,channel_1_brightness_at_creation,channel_1_contrast_at_creation,"
    "channel_2_brightness_at_creation,channel_2_contrast_at_creation";

constexpr const char* kStainColors = ",(255 0 0),(0 255 0),(0 0 255),";

// The text form without the characters that would split a field or a row.
std::string comma_free(std::string s) {
    for (char& c : s)
        if (c == ',' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string of_number(const std::optional<tarnel::Number>& n) { return n ? of(*n) : "None"; }

// The seventeen fields a piece gives each of its rows, in column order:
// 12, 13 ("piece"), 15 to 26 ("middle"), 30 to 32 ("stains").
struct PieceFields {
    std::string filename, piece_id;
    std::string middle;  // columns 15 to 26, joined, with leading and trailing ","
    std::string stains;  // columns 30 to 32, joined
};

PieceFields piece_fields(const Piece& p) {
    PieceFields f;
    f.filename = comma_free(p.filename);
    f.piece_id = comma_free(of(p.id));
    const auto& img = p.image;
    const std::string shape = "(" + of(img.rows()) + ", " + of(img.cols()) + ", " + of(img.channels()) + ")";
    const std::string name = p.tree_item ? p.tree_item->text(0).toStdString() : std::string();
    const std::string middle[] = {
        of(p.relative_order),
        of_number(p.pixel_size_xy),
        name,
        img.dtype_name(),
        shape,
        p.sha256_hash_of_image,
        of(p.microscopy_type),
        of(p.microscopy_zoom),
        of(p.animal),
        p.freq_path ? of(*p.freq_path) : std::string("None"),
        of(p.basal_frequency),
        of(p.apical_frequency),
    };
    for (const auto& field : middle) f.middle += "," + comma_free(field);
    f.middle += ",";
    // Cleared stain labels read as none in each channel.
    const StainLabelDict stains = p.stain_label.value_or(StainLabelDict{});
    f.stains = comma_free(of(stains.red)) + "," + comma_free(of(stains.green)) + "," + comma_free(of(stains.blue));
    return f;
}

std::string adjustment_fields(const Cell& c) {
    const auto& list = c.get_image_adjustments_at_creation();
    if (!list) return "ERROR,ERROR,ERROR,ERROR,ERROR,ERROR";
    std::string out;
    for (std::size_t k = 0; k < 3; ++k) {
        if (k >= list->size() || !(*list)[k])
            throw tarnel::IndexError("cell " + of(c.id) + " has no adjustment at creation for channel " + of(k));
        const auto& a = *(*list)[k];
        out += (k ? "," : "") + of(a.brightness) + "," + of(a.contrast);
    }
    return out;
}

std::string row(const Cell& c, const PieceFields& piece) {
    const auto [cx, cy] = c.get_cell_center();
    std::string r = "hair_cell," + comma_free(of(c.id)) + "," + comma_free(c.type.empty() ? "None" : c.type) + "," +
                    comma_free(of(c.frequency)) + "," + comma_free(of(c.score));
    for (std::size_t i = 0; i < c.bbox.size(); ++i) r += "," + of(c.bbox.number(i));  // integers stay integers
    r += "," + of(cx) + "," + of(cy);
    r += "," + piece.filename + "," + piece.piece_id;
    r += "," + comma_free(c.line_to_closest_path ? of(*c.line_to_closest_path) : std::string("None"));
    r += piece.middle;
    r += comma_free(of(c.get_creator())) + "," + comma_free(of(c.was_edited())) + "," +
         comma_free(of(c.groundTruth())) + ",";
    r += piece.stains;
    r += kStainColors;
    r += adjustment_fields(c);
    r += "\n";
    return r;
}

}  // namespace

void export_to_csv(const Cochlea& cochlea, const QString& filepath) {
    export_to_csv(cochlea, filepath, QDateTime::currentDateTime());
}

void export_to_csv(const Cochlea& cochlea, const QString& filepath, const QDateTime& save_time) {
    const std::string header = "SAVE LOCATION: " + filepath.toStdString() + "\n" +
                               "SAVE TIME (YYYY/MM/DD HH:MM:SS): " +
                               save_time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString() + "\n" +
                               kColumns + "\n";
    tarnel::SaveFile file(filepath);
    file.write(header);
    for (const auto& [key, child] : cochlea.children) {
        const auto* piece = dynamic_cast<const Piece*>(child.get());
        if (!piece) continue;
        const PieceFields fields = piece_fields(*piece);
        for (const auto& [id, item] : piece->children)
            if (const auto* cell = dynamic_cast<const Cell*>(item.get())) file.write(row(*cell, fields));
    }
    // Nothing replaces the previous file unless every row was written.
    file.commit();
}
