#!/usr/bin/env python3
"""Writes the reference vectors for the band-pass design and filtering tests.

Run once with Debian's python3-scipy (not needed by the test command):
    /usr/bin/python3 tests/data/abr/make_dsp_golden.py
Each case becomes dsp/<name>.txt: one line per quantity, a key followed by its
values in shortest round-trip form.
"""
import os

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "dsp")

# name, order, lower Hz, upper Hz, sampling rate Hz, samples
CASES = [
    ("o1_300_3000_p40", 1, 300.0, 3000.0, 1e6 / 40, 244),        # odd, real poles
    ("o1_1000_1200_p40", 1, 1000.0, 1200.0, 1e6 / 40, 244),      # odd, complex poles
    ("o2_100_3000_p40", 2, 100.0, 3000.0, 1e6 / 40, 300),
    ("o3_500_2000_p20", 3, 500.0, 2000.0, 1e6 / 20, 400),
    ("o4_300_3000_p40", 4, 300.0, 3000.0, 1e6 / 40, 244),
    ("o4_200_10000_corr", 4, 200.0, 10000.0, 1 / (40 * 10 ** -6), 250),
    ("o5_200_10000_p40", 5, 200.0, 10000.0, 1e6 / 40, 512),
    ("o6_1000_4000_p40", 6, 1000.0, 4000.0, 1e6 / 40, 600),
    ("o2_300_3000_p33", 2, 300.0, 3000.0, 1e6 / (100 / 3), 256),
    ("o4_300_3000_shortest", 4, 300.0, 3000.0, 1e6 / 40, 28),   # one more than the padding
]


def trace(n, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(n) / n
    bump = np.exp(-((t - 0.3) / 0.03) ** 2) - 0.6 * np.exp(-((t - 0.45) / 0.05) ** 2)
    return 0.7 + 2.0 * bump + 0.4 * np.sin(2 * np.pi * 9.5 * t) + 0.2 * rng.standard_normal(n)


def line(key, values):
    return key + " " + " ".join(repr(float(v)) for v in np.ravel(values)) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    for seed, (name, order, lo, hi, fs, n) in enumerate(CASES):
        b, a = signal.iirfilter(order, [lo, hi], fs=fs, output="ba")
        sos = signal.iirfilter(order, [lo, hi], fs=fs, output="sos")
        x = trace(n, seed)
        with open(os.path.join(OUT, name + ".txt"), "w") as f:
            f.write(line("order", [order]))
            f.write(line("lower", [lo]))
            f.write(line("upper", [hi]))
            f.write(line("fs", [fs]))
            f.write(line("b", b))
            f.write(line("a", a))
            f.write(line("sos", sos))
            f.write(line("zi", signal.lfilter_zi(b, a)))
            f.write(line("x", x))
            f.write(line("filtfilt", signal.filtfilt(b, a, x)))
            f.write(line("sosfilt", signal.sosfilt(sos, x)))


if __name__ == "__main__":
    main()
