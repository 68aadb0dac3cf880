#!/usr/bin/env python3
"""Interop files of the ABR store, made and checked with Debian's
python3-torch (/usr/bin/python3, torch 1.13).

  make_store.py              rewrites the committed python_*.trch files here
                             and checks tarnel_store.trch (written by
                             test_trace_bank with TARNEL_WRITE_STORE_INTEROP=1)
  make_store.py write DIR    writes python_store.trch, python_one_item.trch,
                             python_views.trch and python_large.trch into DIR
  make_store.py check FILE   checks that FILE, a store the workbench wrote
                             from the entries of python_store(), reads back
                             here with the expected values and kinds
  make_store.py random SEED DIR
                             writes random.trch, entries whose waveforms are
                             random views of a few shared storages (windows
                             that overlap, rows repeated or overlapping,
                             columns apart or transposed, values that are not
                             finite where no view reads), and random.expected,
                             what torch.load reads from it: a line per entry,
                             "<key> <rows> <columns> <SHA-256 of its float32
                             samples> <SHA-256 of its levels as float64>"
  make_store.py shared DIR   writes shared.trch, entries that share one
                             expanded tensor, one list of levels and one
                             filter map, each pickled once (a small file
                             whose entries hold far more), with
                             shared.expected as above; and shared_over.trch,
                             entries sharing one list of levels that together
                             hold more than any store

test_trace_bank reads the committed files; test_trace_bank_python runs the
two directions through this script when python3-torch is installed.

python_views.trch holds waveforms made in the store's own steps (rows
stacked, two leading axes, float32, then the first 256 samples kept) from
recordings of 300 and 850 samples: views that torch.save writes with their
whole storage and strides that step over the samples beyond 256.

python_one_item.trch holds a one-item map and a one-item list, and
python_large.trch a map and a list of 1001 items: Python's pickler writes
those with SETITEM and APPEND (alone, or after batches of 1000), which the
tensor library's own C++ reader (1.13) cannot read.
"""
import hashlib
import os
import random
import struct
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


def ramp(n, base):
    return [i / 8 + base for i in range(n)]


def part_waveforms(rows):
    """The waveforms tensor of rows of raw samples, loudest first, in the
    store's own steps: a view of the first 256 samples of each row."""
    stacked = torch.tensor(rows, dtype=torch.float64)
    return stacked[None, None].float()[..., :256]


def views_store():
    """Rows of 300 and 850 samples, three and four of them, and one row of 850."""
    store = {
        "rec/ABR-5.txt16.0": {
            "waveforms": part_waveforms([ramp(300, 0.5), ramp(300, -1.0), ramp(300, 2.0)]),
            "levels": [90, 80, 70],
            "threshold": 80,
            "frequency": 16.0,
            "filter_params": {},
        },
        "rec/vault.h58000.0": {
            "waveforms": part_waveforms([ramp(850, k / 4) for k in range(4)]),
            "levels": [80.0, 70.0, 60.0, 50.0],
            "threshold": "ALL_BELOW",
            "frequency": 8000.0,
            "filter_params": {"f0": 300.0, "f1": 3000.0, "order": 2},
        },
        "rec/vault.h516000.0": {
            "waveforms": part_waveforms([ramp(850, -3.0)]),
            "levels": [75.5],
            "threshold": 75.5,
            "frequency": 16000.0,
            "filter_params": {},
        },
    }
    strides = [tuple(e["waveforms"].stride()) for e in store.values()]
    assert strides == [(900, 900, 300, 1), (3400, 3400, 850, 1), (850, 850, 850, 1)], strides
    return store


def one_item_store():
    return {
        "rec/one.txt8.0": {
            "waveforms": waveforms(1, 3, 0.25),
            "levels": [70],
            "threshold": 70,
            "frequency": 8.0,
            "filter_params": {},
        }
    }


def large_store():
    """1001 entries of one level each, and one entry of 1001 levels."""
    store = {}
    for i in range(1001):
        store["rec/L-%d.txt8.0" % i] = {
            "waveforms": torch.tensor([[[[i / 4, -i / 4]]]], dtype=torch.float32),
            "levels": [i % 100],
            "threshold": i % 100,
            "frequency": 8.0,
            "filter_params": {},
        }
    store["rec/many.txt16.0"] = {
        "waveforms": waveforms(1001, 1, 0.0),
        "levels": list(range(1001, 0, -1)),
        "threshold": "ALL_BELOW",
        "frequency": 16.0,
        "filter_params": {"f0": 100, "f1": 3000.0, "order": 4},
    }
    return store


def random_view(rng, storage):
    """A [1, 1, rows, columns] view of the storage at a random offset, of
    strides of at least 0 that stay within it; None when it cannot hold one."""
    numel = storage.size()
    rows = 0 if rng.random() < 0.05 else rng.choice([1, 2, 3, 5, 8])
    columns = 0 if rng.random() < 0.05 else rng.choice([1, 2, 7, 64, 200, 256])
    kind = rng.choice(["rows", "overlap", "repeat", "apart", "transposed", "columns apart", "column repeated"])
    row_stride = {
        "rows": columns,
        "overlap": rng.randint(1, max(1, columns - 1)),
        "repeat": 0,
        "apart": columns + rng.randint(1, 40),
        "transposed": 1,
        "columns apart": columns * rng.randint(2, 3),
        "column repeated": rng.randint(0, 3),
    }[kind]
    column_stride = {"transposed": max(1, rows), "columns apart": rng.randint(2, 3), "column repeated": 0}.get(kind, 1)
    span = (max(rows, 1) - 1) * row_stride + (max(columns, 1) - 1) * column_stride + 1
    if span > numel:
        return None
    offset = rng.randint(0, numel - span)
    # Strides of the leading axes of one step nowhere: any will do.
    strides = (rng.randint(0, 9999), rng.randint(0, 9999), row_stride, column_stride)
    return torch.empty(0).set_(storage, offset, (1, 1, rows, columns), strides)


def random_store(seed):
    rng = random.Random(seed)
    gen = torch.Generator().manual_seed(seed)
    storages = [torch.randn(rng.randint(1, 3000), generator=gen).storage() for _ in range(rng.randint(1, 4))]
    store, views = {}, []
    while len(store) < 40:
        storage = rng.choice(storages)
        view = views[-1] if views and rng.random() < 0.1 else random_view(rng, storage)
        if view is None:
            continue
        views.append(view)
        rows = view.shape[2]
        store["rec/R-%d.txt8.0" % len(store)] = {
            "waveforms": view,
            "levels": [90 - 10 * r for r in range(rows)],
            "threshold": "ALL_BELOW",
            "frequency": 8.0,
            "filter_params": {},
        }
    # Values that are not finite where no view reads them.
    for storage in storages:
        flat = torch.empty(0).set_(storage)
        read = torch.zeros(flat.numel(), dtype=torch.bool)
        for v in views:
            if v.storage().data_ptr() == storage.data_ptr() and v.numel():
                index = torch.arange(flat.numel()).as_strided(v.shape, v.stride(), v.storage_offset())
                read[index.flatten()] = True
        unread = (~read).nonzero().flatten().tolist()
        for at in rng.sample(unread, min(3, len(unread))):
            flat[at] = rng.choice([float("nan"), float("inf"), float("-inf")])
    return store


def shared_store():
    """Five entries whose waveforms are one row of 256 samples expanded to
    20,000 rows, whose levels are one list and whose filters one map: the
    file holds each once, each entry all of them."""
    rows = 20000
    row = torch.arange(256, dtype=torch.float32).reshape(1, 1, 1, 256) / 16 - 4
    waveforms = row.expand(1, 1, rows, 256)
    assert waveforms.stride() == (256, 256, 0, 1), waveforms.stride()
    levels = [rows - r for r in range(rows - 1)] + [0.5]
    band = {"f0": 300.0, "f1": 3000.0, "order": 2}
    return {
        "rec/S-%d.txt8.0" % i: {
            "waveforms": waveforms,
            "levels": levels,
            "threshold": "ALL_BELOW",
            "frequency": 8.0,
            "filter_params": band,
        }
        for i in range(5)
    }


def shared_over_store():
    """350 entries of no samples sharing one list of 200,000 levels: 560 MB
    of levels as each entry keeps them, from a file of well under 1 MB."""
    rows = 200000
    levels = [r % 100 for r in range(rows)]
    waveforms = torch.empty(1, 1, rows, 0)
    return {
        "rec/O-%d.txt8.0" % i: {
            "waveforms": waveforms,
            "levels": levels,
            "threshold": "ALL_BELOW",
            "frequency": 8.0,
            "filter_params": {},
        }
        for i in range(350)
    }


def write_expected(path):
    """What torch.load reads from the store at path, beside it (.expected)."""
    with open(os.path.splitext(path)[0] + ".expected", "w") as out:
        for key, entry in torch.load(path).items():
            w = entry["waveforms"]
            samples = hashlib.sha256(w.contiguous().numpy().tobytes()).hexdigest()
            levels = entry["levels"]
            packed = hashlib.sha256(struct.pack("<%dd" % len(levels), *[float(x) for x in levels])).hexdigest()
            out.write("%s %d %d %s %s\n" % (key, w.shape[2], w.shape[3], samples, packed))


def write_random(seed, folder):
    path = os.path.join(folder, "random.trch")
    torch.save(random_store(seed), path)
    write_expected(path)


def write_shared(folder):
    path = os.path.join(folder, "shared.trch")
    torch.save(shared_store(), path)
    write_expected(path)
    over = os.path.join(folder, "shared_over.trch")
    torch.save(shared_over_store(), over)
    assert len(torch.load(over)) == 350


def write(folder):
    torch.save(python_store(), os.path.join(folder, "python_store.trch"))
    torch.save(one_item_store(), os.path.join(folder, "python_one_item.trch"))
    torch.save(views_store(), os.path.join(folder, "python_views.trch"))
    torch.save(large_store(), os.path.join(folder, "python_large.trch"))


def check(path):
    loaded = torch.load(path)
    expected = python_store()
    assert list(loaded.keys()) == list(expected.keys()), loaded.keys()
    for key, entry in expected.items():
        got = loaded[key]
        assert list(got.keys()) == ["waveforms", "levels", "threshold", "frequency", "filter_params"], got.keys()
        assert torch.equal(got["waveforms"], entry["waveforms"]), key
        assert got["waveforms"].dtype == torch.float32
        assert len(got["levels"]) == len(entry["levels"]), (key, got["levels"])
        for a, b in zip(got["levels"], entry["levels"]):
            assert a == b and type(a) is type(b), (key, got["levels"])
        assert got["threshold"] == entry["threshold"] and type(got["threshold"]) is type(entry["threshold"])
        assert got["frequency"] == entry["frequency"] and type(got["frequency"]) is float
        assert got["filter_params"] == entry["filter_params"], got["filter_params"]
    print("python3-torch reads %s: ok" % path)


def main(args):
    if args[:1] == ["write"] and len(args) == 2:
        write(args[1])
        return 0
    if args[:1] == ["random"] and len(args) == 3:
        write_random(int(args[1]), args[2])
        return 0
    if args[:1] == ["shared"] and len(args) == 2:
        write_shared(args[1])
        return 0
    if args[:1] == ["check"] and len(args) == 2:
        check(args[1])
        return 0
    if args:
        print(__doc__)
        return 2
    torch.save(python_store(), os.path.join(HERE, "python_store.trch"))
    torch.save(one_item_store(), os.path.join(HERE, "python_one_item.trch"))
    torch.save(views_store(), os.path.join(HERE, "python_views.trch"))
    check(os.path.join(HERE, "tarnel_store.trch"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
