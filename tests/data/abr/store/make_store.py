#!/usr/bin/env python3
"""Interop files of the ABR store, run once by hand with Debian's
python3-torch (/usr/bin/python3, torch 1.13), never by the tests.

1. Writes python_store.trch: torch.save of a store map as the workbench
   holds it (levels and thresholds as int when whole, frequency a float,
   filter_params a dict or empty), which test_trace_bank loads.
2. Loads tarnel_store.trch, written by test_trace_bank (set
   TARNEL_WRITE_STORE_INTEROP=1 when running it once), and checks that
   python3-torch reads every entry back with the expected values.

Lists here have at least two items: the tensor library's C++ reader (1.13)
lacks the APPEND opcode that Python's pickler writes for a one-item list, so
such a file fails to load (with an error naming it).

Checked on the committed files: both directions pass.
"""
import os
import sys

import torch

HERE = os.path.dirname(os.path.abspath(__file__))


def waveforms(rows, cols, base):
    t = torch.arange(rows * cols, dtype=torch.float32).reshape(1, 1, rows, cols)
    return t / 8 + base


def python_store():
    return {
        "rec/ABR-3.txt16.0": {
            "waveforms": waveforms(3, 5, 0.5),
            "levels": [90, 80, 70],
            "threshold": 80,
            "frequency": 16.0,
            "filter_params": {},
        },
        "rec/ABR-3.txt8.0": {
            "waveforms": waveforms(2, 4, -1.0),
            "levels": [70, 62.5],
            "threshold": "ALL_ABOVE",
            "frequency": 8.0,
            "filter_params": {"f0": 300.0, "f1": 3000.0, "order": 2},
        },
        "rec/ABR-4.txt22.65": {
            "waveforms": waveforms(2, 3, 2.0),
            "levels": [37.5, 30],
            "threshold": 37.5,
            "frequency": 22.65,
            "filter_params": {},
        },
    }


def main():
    torch.save(python_store(), os.path.join(HERE, "python_store.trch"))
    ours = os.path.join(HERE, "tarnel_store.trch")
    if not os.path.exists(ours):
        print("tarnel_store.trch missing: run test_trace_bank with TARNEL_WRITE_STORE_INTEROP=1")
        return 1
    loaded = torch.load(ours)
    expected = python_store()
    assert list(loaded.keys()) == list(expected.keys()), loaded.keys()
    for key, entry in expected.items():
        got = loaded[key]
        assert list(got.keys()) == ["waveforms", "levels", "threshold", "frequency", "filter_params"], got.keys()
        assert torch.equal(got["waveforms"], entry["waveforms"]), key
        assert got["waveforms"].dtype == torch.float32
        for a, b in zip(got["levels"], entry["levels"]):
            assert a == b and type(a) is type(b), (key, got["levels"])
        assert got["threshold"] == entry["threshold"] and type(got["threshold"]) is type(entry["threshold"])
        assert got["frequency"] == entry["frequency"] and type(got["frequency"]) is float
        assert got["filter_params"] == entry["filter_params"], got["filter_params"]
    print("python3-torch reads tarnel_store.trch: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
