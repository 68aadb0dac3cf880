#pragma once
// The two records that choose how the canvas draws the annotations: which
// layers (RenderHintDict) and with which colours, pen widths and
// transparencies (RenderStyleDict). The render panels emit them, the canvas
// draws with them and the annotation document stores them. Both are plain
// records with every key present, so a record that replaces another always
// holds all of its keys. As maps (the form the annotation document keeps)
// their keys are the field names.
#include <QVariantMap>
#include <string>

// Which annotation layers are drawn.
struct RenderHintDict {
    bool box = true;          // cell boxes
    bool diagnostic = false;  // per-cell diagnostic texts
    bool eval_region = true;  // the evaluation region and its tiles
    bool freq_region = true;  // the frequency path and the cells' lines to it
    bool synapse = true;      // synapses
    bool operator==(const RenderHintDict&) const = default;
};

// Colours are colour texts ("#rrggbb", or what qcolor_to_hex makes); strokes
// are pen widths in screen pixels; transparencies are alpha values 0 to 255.
// The defaults are the canvas's own construction defaults.
struct RenderStyleDict {
    std::string ihc_color = "#ff00ff";
    std::string ohc_color = "#ffff00";
    int ihc_stroke = 1;
    int ihc_transparency = 128;
    int ohc_stroke = 1;
    int ohc_transparency = 128;
    std::string eval_region_color = "#c8c8c8";
    int eval_region_stroke = 1;
    int eval_region_transparency = 100;
    std::string basal_point_color = "#377eb8";
    std::string apex_point_color = "#e41a1b";
    std::string freq_line_color = "#ffffff";
    int freq_line_stroke = 2;
    bool operator==(const RenderStyleDict&) const = default;
};

// Records from their map form: KeyError naming the first missing key,
// TypeError for a value of the wrong kind; other keys are ignored. A style map
// holding "cell_transparency" (the render style panel's default form) holds
// its transparencies in percent, which become alpha.
RenderHintDict render_hint_from_map(const QVariantMap& map);
RenderStyleDict render_style_from_map(const QVariantMap& map);
QVariantMap to_map(const RenderHintDict& hint);
QVariantMap to_map(const RenderStyleDict& style);
