#!/usr/bin/env python3
"""Writes python_document.tarnel: an annotation document as Python's json
module writes it (compact separators, text beyond ASCII as it is, NaN as a
token), with numbers that need every digit to read back: coordinates and
scores computed in floating point, boxes of whole numbers, sizes given as
integers and as floats, a 64-bit piece id. Its records follow the order the
program writes them in, so the program saves it back byte for byte.

Run once by hand (python3 make_python_document.py); the tests only read its
output."""
import base64
import json
import math
import os
import random

rng = random.Random(49)

DEFAULT_ADJUSTMENTS = [{"brightness": 0, "contrast": 1, "channel": c} for c in range(3)]


def image(rows, cols):
    samples = bytes(rng.randrange(256) for _ in range(rows * cols * 3))
    return base64.b64encode(samples).decode("ascii"), [rows, cols, 3]


def coordinate(scale):
    # Values as image arithmetic leaves them: most need 16 or 17 digits.
    return rng.random() * scale / 3.0 + 0.1


def cell(cell_id, x, y, score, **fields):
    record = {
        "stateitem": "Cell",
        "type": fields.get("type", "OHC"),
        "frequency": fields.get("frequency"),
        "bbox": fields.get("bbox", [x, y, x + 12.5 + rng.random(), y + 11.0 + rng.random() / 7.0]),
        "mask_verticies": None,
        "id": cell_id,
        "score": score,
        "ground_truth": fields.get("ground_truth", False),
        "line_to_path": fields.get("line_to_path"),
        "creator": fields.get("creator"),
        "image_adjustments_at_creation": fields.get("adjustments"),
        "has_been_edited": fields.get("edited", False),
    }
    return record


def piece(name, path, piece_id, **fields):
    data, shape = image(*fields.get("size", (3, 4)))
    accepted = fields.get("accepted", [])
    rejected = fields.get("rejected", [])
    return {
        "stateitem": "Piece",
        "user_set_name": name,
        "filename": path,
        "freq_path": fields.get("freq_path"),
        "basal_freq": fields.get("basal_freq"),
        "apical_freq": fields.get("apical_freq"),
        "microscopy_type": fields.get("microscopy_type"),
        "microscopy_zoom": fields.get("microscopy_zoom"),
        "stain_label": fields.get("stain_label", {"red": None, "green": None, "blue": None}),
        "animal": fields.get("animal"),
        "relative_order": fields.get("relative_order"),
        "cell_thr": fields.get("cell_thr", 0.5),
        "nms_thr": fields.get("nms_thr", 0.5),
        "id": piece_id,
        "dtype": None,
        "pixel_size_xy": fields.get("pixel_size_xy"),
        "pixel_size_z": None,
        "filepath": path,
        "eval_region": fields.get("eval_region", []),
        "eval_region_boxes": fields.get("eval_region_boxes", []),
        "adjustment": DEFAULT_ADJUSTMENTS,
        "image": data,
        "image_shape": shape,
        # Accepted cells first, then every candidate (the accepted ones again).
        "children": accepted + accepted + rejected,
    }


# Cells far apart, so that suppression keeps every one above the threshold.
accepted, rejected = [], []
for i in range(12):
    x, y = 150.0 * i + coordinate(90.0), 40.0 * i + coordinate(2000.0)
    score = 0.5 + rng.random() / 2.0 + 1e-9
    accepted.append(cell(i, x, y, score, frequency=8.0 + rng.random() * 40.0,
                         line_to_path=[x + 6.25, y + 5.5, coordinate(3000.0), coordinate(3000.0)]))
accepted[1]["bbox"] = [1136.6568144499179, 127.78981937602627, 1150.25, 919.7504105090311]
accepted[2].update(frequency=float("nan"), creator="user", ground_truth=True, has_been_edited=True)
accepted[3]["bbox"] = [12, 40, 25, 52]  # whole numbers stay whole
accepted[4]["image_adjustments_at_creation"] = [
    {"brightness": 0, "contrast": 1, "channel": 0},
    {"channel": 1, "brightness": 12.5, "contrast": -3, "saturation": 0},
    {"channel": 2, "brightness": -4.0, "contrast": 1.0000000000000002, "saturation": 0.1},
]
accepted.append(cell(40, 5000.0 + coordinate(10.0), 9.0, 0.1 + rng.random() / 10.0, type="IHC",
                     ground_truth=True, creator="user"))  # ground truth below the threshold
for i in range(5):
    rejected.append(cell(20 + i, 7000.0 + 150.0 * i + coordinate(90.0), coordinate(900.0), rng.random() / 2.0,
                         type="IHC", frequency=rng.random() * 1e-5))

region = [[coordinate(600.0), coordinate(600.0)] for _ in range(5)]
document = {
    "pieces": [
        piece("Basal turn \u2014 left", "/data/scans/basal, left.tif", -6128469384733184957,
              accepted=accepted, rejected=rejected, basal_freq=46.02158963201745, apical_freq=20.0,
              microscopy_type="Confocal", microscopy_zoom="63x", animal="Mouse", relative_order=0,
              stain_label={"red": "Myo7a", "green": None, "blue": "DAPI"}, cell_thr=0.5, nms_thr=0.3,
              pixel_size_xy=288.0, eval_region=region,
              eval_region_boxes=[[region[0][0], region[0][1], 257.0, 257.0],
                                 [region[0][0] + 231.3, region[0][1], 257.0, 257.0]]),
        piece("apex.png", "/data/scans/apex.png", 9007199254740993, size=(2, 5),
              freq_path=[[0.0, 0.0], [coordinate(100.0), 3.3000000000000003], [1e-05, 4.5]],
              pixel_size_xy=0, relative_order=1, apical_freq=5.551115123125783e-17,
              eval_region=[[10.0, 20.0], [40.5, 20.0], [40.5, 1e+16]], eval_region_boxes=[[10.0, 20.0, 256.0, 256.0]]),
    ],
    "id": 42,
    # The program's records, as it writes them: keys in sorted order.
    "style_hint": dict(sorted({
        "box_stroke": 1, "cell_transparency": 0.35000000000000003, "freq_line_stroke": 2.5,
        "ihc_color": "#ff00ff", "ohc_color": "#ffff00", "large": 1.7976931348623157e+308, "tiny": 5e-324,
    }.items())),
    "render_hint": {"box": True, "diagnostic": False, "eval_region": True, "freq_region": True, "synapse": False},
}

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "python_document.tarnel"), "w", encoding="utf-8") as f:
    json.dump(document, f, separators=(",", ":"), ensure_ascii=False)
