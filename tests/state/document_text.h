#pragma once
// The text of a small saved document, as the writer lays it out, with the
// fields that tests vary given as their JSON text.
#include <string>

namespace document_text {

// One piece of a 1 × 2 image without cells.
struct PieceFields {
    std::string id = "3";
    std::string basal_freq = "null";
    std::string apical_freq = "null";
    std::string pixel_size = "null";
    std::string region = "[]";
    std::string tiles = "[]";
};

inline std::string piece(const PieceFields& f) {
    return R"({"stateitem":"Piece","user_set_name":"Piece","filename":"a.tif","freq_path":null,"basal_freq":)" +
           f.basal_freq + R"(,"apical_freq":)" + f.apical_freq +
           R"(,"microscopy_type":null,"microscopy_zoom":null,"stain_label":{"red":null,"green":null,"blue":null},)"
           R"("animal":null,"relative_order":null,"cell_thr":0.5,"nms_thr":0.5,"id":)" +
           f.id + R"(,"dtype":null,"pixel_size_xy":)" + f.pixel_size +
           R"(,"pixel_size_z":null,"filepath":"a.tif","eval_region":)" + f.region + R"(,"eval_region_boxes":)" +
           f.tiles +
           R"(,"adjustment":[{"brightness":0,"contrast":1,"channel":0},{"brightness":0,"contrast":1,"channel":1},)"
           R"({"brightness":0,"contrast":1,"channel":2}],"image":"/wAAAP8B","image_shape":[1,2,3],"children":[]})";
}

// The document of the pieces' texts (joined by commas) and a style hint.
inline std::string document(const std::string& pieces, const std::string& style_hint = "null") {
    return R"({"pieces":[)" + pieces + R"(],"id":7,"style_hint":)" + style_hint + R"(,"render_hint":null})";
}

}  // namespace document_text
