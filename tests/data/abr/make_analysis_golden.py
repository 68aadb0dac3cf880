#!/usr/bin/env python3
"""Writes the reference cases for the ABR peak, notch and threshold analysis.

Run once with Debian's python3-scipy (not needed by the test command):
    /usr/bin/python3 tests/data/abr/make_analysis_golden.py
Every case becomes analysis/<group>_<name>.txt in the format of the filter
vectors: one line per quantity, a key followed by its values in shortest
round-trip form. The analysis is transcribed here from its description, on
top of the scientific library's own peak search, distributions, correlation
and least-squares curve fit.
"""
import os
import warnings

# Without the AVX-512 kernels the array library computes powers, exponentials
# and logarithms with the C library, as the workbench does; the vector kernels
# differ from it in the last bit, which least-squares iterations amplify.
os.environ.setdefault("NPY_DISABLE_CPU_FEATURES",
                      "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL")

import numpy as np  # noqa: E402
from scipy import optimize, signal, stats  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "analysis")
CASE_LETTERS = "ABCD"

warnings.simplefilter("ignore")


def line(key, values):
    return key + " " + " ".join(repr(float(v)) for v in np.ravel(values)) + "\n"


def write(name, entries):
    with open(os.path.join(OUT, name + ".txt"), "w") as f:
        for key, values in entries:
            f.write(line(key, values))


# ---------------------------------------------------------------- peak search

def find_peaks(y, period, distance=0.25e-3, prominence=25, wlen=None, invert=False,
               detrend=False):
    y = np.asarray(y, dtype=float)
    if invert:
        y = -y
    if detrend:
        y = signal.detrend(y)
    fs = 1e6 / period
    t = np.arange(len(y)) / fs * 1e3
    h = np.percentile(y, prominence)
    d = int(np.round(fs * distance))
    w = int(np.round(fs * wlen)) if wlen is not None else None
    idx, props = signal.find_peaks(y, distance=d, prominence=h, wlen=w)
    s = -1 if invert else 1
    return {"prominences": props["prominences"], "x": t[idx], "y": s * y[idx], "index": idx}


def peak_search_cases():
    rng = np.random.default_rng(7)
    n = 244
    t = np.arange(n) / n
    smooth = np.convolve(rng.standard_normal(n + 4), np.ones(5) / 5, mode="valid")
    traces = {
        "smooth": np.sin(2 * np.pi * 6 * t) + 0.3 * smooth,
        "noisy": rng.standard_normal(n),
        "ramp": 4 * t + 0.2 * rng.standard_normal(n),
    }
    # name, trace, distance in samples, percentile, window in samples
    runs = [
        ("smooth_d1", "smooth", 1, 25, None),
        ("smooth_d6", "smooth", 6, 25, None),
        ("smooth_d6_w7", "smooth", 6, 25, 7),
        ("smooth_d3_w8", "smooth", 3, 60, 8),
        ("noisy_d1_p0", "noisy", 1, 0, None),
        ("noisy_d6", "noisy", 6, 25, None),
        ("noisy_d10_w20", "noisy", 10, 25, 20),
        ("noisy_d2_p90", "noisy", 2, 90, 5),
        ("ramp_d4", "ramp", 4, 25, None),
        ("ramp_d4_p100", "ramp", 4, 100, None),
    ]
    for name, key, d, pct, w in runs:
        y = traces[key]
        h = np.percentile(y, pct)
        idx, props = signal.find_peaks(y, distance=d, prominence=h, wlen=w)
        write("search_" + name, [
            ("trace", y), ("distance", [d]), ("percentile", [pct]), ("h", [h]),
            ("wlen", [w if w is not None else 0]),
            ("index", idx), ("prominences", props["prominences"]),
            ("left_bases", props["left_bases"]), ("right_bases", props["right_bases"]),
        ])
    # Plateaus and maxima of equal height (few enough maxima that the
    # reference's sort of heights is stable).
    plateau = np.array([0, 1, 3, 3, 3, 1, 2, 2, 0, 3, 1, 1, 3, 3, 0, 2, 2, 2, 2, 1,
                        0, 3, 0, 1, 1, 0, 2, 0, 0, 1, 2, 3, 3, 2, 0], dtype=float)
    for d in (1, 2, 3, 5, 8):
        idx, props = signal.find_peaks(plateau, distance=d, prominence=-1.0)
        write("search_plateau_d%d" % d, [
            ("trace", plateau), ("distance", [d]), ("h", [-1.0]),
            ("wlen", [0]), ("index", idx), ("prominences", props["prominences"]),
            ("left_bases", props["left_bases"]), ("right_bases", props["right_bases"]),
        ])
    # Percentiles and detrending on their own.
    for name, y in traces.items():
        qs = [0, 10, 25, 33.3, 50, 75, 99.9, 100]
        write("stats_" + name, [
            ("trace", y), ("q", qs), ("percentiles", [np.percentile(y, q) for q in qs]),
            ("detrended", signal.detrend(y)),
        ])


# -------------------------------------------------------------- distributions

def density_cases():
    x = np.linspace(-1.0, 10.0, 45)
    entries = [("x", x)]
    for i, (mean, sd) in enumerate([(1.5, 0.5), (3.0, 1.0), (5.0, 2.0)]):
        entries += [("normal_%d" % i, [mean, sd]), ("normal_pdf_%d" % i, stats.norm(mean, sd).pdf(x))]
    for i, (a, loc, scale) in enumerate([(3, 1.6, 0.2), (3, 5.8, 0.2), (-2, 2.0, 0.7), (0, 4.0, 0.2)]):
        entries += [("skewnorm_%d" % i, [a, loc, scale]),
                    ("skewnorm_pdf_%d" % i, stats.skewnorm(a, loc, scale).pdf(x))]
    for i, (a, b, loc, scale) in enumerate([(0, 2.0, 1.6, 0.5), (0, 5.4, 5.8, 0.5), (0, 0.5, 3.0, 0.5),
                                            (0, 13.0, 2.0, 0.5), (0, 0.9, 2.6, 1.0), (0, 30.0, 0.5, 0.25)]):
        entries += [("truncnorm_%d" % i, [a, b, loc, scale]),
                    ("truncnorm_pdf_%d" % i, stats.truncnorm(a, b, loc, scale).pdf(x))]
    write("densities", entries)


# ------------------------------------------------------------------- guessing

DEFAULT_PRIORS = {1: (1.5, 0.5), 2: (2.5, 0.5), 3: (3.0, 1), 4: (4.0, 1), 5: (5.0, 2)}


def default_latencies():
    return {k: stats.norm(m, s) for k, (m, s) in DEFAULT_PRIORS.items()}


def guess_peaks(metrics, latency):
    p = metrics["prominences"] / np.sum(metrics["prominences"])
    guess = {}
    for i in sorted(latency):
        l = latency[i].pdf(metrics["x"])
        l_norm = l / np.sum(l + 1e-8)
        score = 5 * l_norm + p
        while True:
            m = np.argmax(score)
            pick = {"x": metrics["x"][m], "y": metrics["y"][m]}
            if not guess:
                guess[i] = pick
                break
            for v in guess.values():
                if v["x"] == pick["x"] and v["y"] == pick["y"]:
                    score[m] = -9999.999999
            if m == np.argmax(score):
                guess[i] = pick
                break
    return guess


def generate_latencies_skewnorm(guess, skew=3):
    return {k: stats.skewnorm(skew, v["x"], 0.2) for k, v in guess.items()}


def generate_latencies_bound(guess, max_time=8.5, sd=0.5):
    n = max(guess.keys())
    out = {}
    for k in range(1, n):
        gap = guess[k + 1]["x"] - guess[k]["x"]
        b = gap / sd if gap > 0.1 else 0.25 / sd
        out[k] = stats.truncnorm(0, b, loc=guess[k]["x"], scale=sd)
    out[n] = stats.truncnorm(0, (max_time - guess[n]["x"]) / sd, loc=guess[n]["x"], scale=sd)
    return out


def guess_abr_peaks(waveforms, period):
    ordered = sorted(waveforms, key=lambda w: w[0], reverse=True)
    guesses, priors = {}, default_latencies()
    for level, data in ordered:
        guesses[level] = guess_peaks(find_peaks(data, period), priors)
        priors = generate_latencies_skewnorm(guesses[level])
    for v in guesses[ordered[-1][0]].values():
        if v["x"] < 1.0:
            raise RuntimeError()
    return guesses


def guess_abr_notches(waveforms, period, peaks):
    ordered = sorted(waveforms, key=lambda w: w[0], reverse=True)
    notches = {}
    for level, data in ordered:
        table = peaks[level]
        troughs = find_peaks(data, period, invert=True)
        notches[level] = guess_peaks(troughs, generate_latencies_bound(table))
    return notches


def guess_peaks_cases():
    rng = np.random.default_rng(11)
    for c in range(8):
        n = [3, 5, 9, 14, 20, 1, 2, 7][c]
        x = np.sort(rng.uniform(0.3, 8.0, n))
        y = rng.standard_normal(n)
        prom = rng.uniform(0.05, 2.0, n)
        if c == 6:
            prom[:] = 1.0  # equal shares
        priors = default_latencies()
        if c == 7:
            priors = generate_latencies_bound({1: {"x": 1.6}, 2: {"x": 2.6}, 3: {"x": 3.7}})
        g = guess_peaks({"x": x, "y": y, "prominences": prom}, priors)
        write("guess_%d" % c, [
            ("x", x), ("y", y), ("prominences", prom), ("bound_priors", [1 if c == 7 else 0]),
            ("waves", list(g.keys())), ("pick_x", [v["x"] for v in g.values()]),
            ("pick_y", [v["y"] for v in g.values()]),
        ])


# ------------------------------------------------------ correlation and threshold

CORR_SOS = signal.butter(4, [200, 10000], btype="bandpass", fs=1 / (40 * 10 ** -6), output="sos")


def xcov(x, y):
    x = x - np.mean(x)
    y = y - np.mean(y)
    ex = signal.correlate(x, x, method="direct")[(2 * len(x) - 1) // 2]
    ey = signal.correlate(y, y, method="direct")[(2 * len(y) - 1) // 2]
    return signal.correlate(x, y, method="direct") / np.sqrt(ex * ey)


def corr_level_fn(waveforms):
    n = len(waveforms)
    levels, corrmat = np.zeros(n), np.zeros(n)
    for i, (l0, d0) in enumerate(waveforms):
        levels[i] = float(l0)
        scores = []
        for l1, d1 in waveforms:
            if l1 == l0:
                continue
            a = xcov(signal.sosfilt(CORR_SOS, d0), signal.sosfilt(CORR_SOS, d1))
            mid = len(a) // 2
            scores.append(np.max(a[mid - 30:mid + 30]))
        corrmat[i] = np.mean(scores)
    return levels, corrmat


def sigmoid(x, a, b, c, d):
    with np.errstate(all="ignore"):
        return a + (b - a) / (1 + 10 ** ((c - x) * d))


def power(x, a, b, c):
    with np.errstate(all="ignore"):
        return a * x ** b + c


def mse(t, p):
    return np.mean((t - p) ** 2)


def r2(t, p):
    if len(t) < 2:
        return float("nan")
    num = np.sum((t - p) ** 2)
    den = np.sum((t - np.mean(t)) ** 2)
    if num != 0 and den != 0:
        return 1 - num / den
    if num != 0:
        return 0.0
    return 1.0


def threshold_from_curve(levels, corrmat, criterion=0.35):
    try:
        p0 = [np.min(corrmat), np.max(corrmat), np.max(levels) / 2, 1 / np.max(levels)]
        sig, _ = optimize.curve_fit(sigmoid, levels, corrmat, p0=p0, maxfev=10000)
        sig_ok = 1
    except Exception:
        sig, sig_ok = np.array([100.0] * 4), 0
    try:
        pw, _ = optimize.curve_fit(power, levels, corrmat, p0=[1 / 70, 1, 0.1], maxfev=10000)
        pow_ok = 1
    except Exception:
        pw, pow_ok = np.array([100.0] * 3), 0
    with np.errstate(all="ignore"):
        rms_sig = mse(corrmat, sigmoid(levels, *sig))
        rms_pow = mse(corrmat, power(levels, *pw))
        pow_r2 = r2(corrmat, power(levels, *pw))
        c1 = sig[0] < criterion and sig[1] > criterion and 0.005 < sig[3] < 1
        c2 = rms_sig < rms_pow
        c3 = pow_r2 > 0.7
        c4 = np.max(corrmat) > criterion
        if c1 and c2:
            thr, case = sig[2] - np.log10((sig[1] - sig[0]) / (criterion - sig[0]) - 1) / sig[3], "A"
        elif c3:
            thr, case = ((criterion - pw[2]) / pw[0]) ** (1 / pw[1]), "B"
        elif c4:
            thr, case = ((criterion - pw[2]) / pw[0]) ** (1 / pw[1]), "C"
        else:
            thr, case = np.nan, "D"  # the largest correlation; never a level
    # Infinite values are rejected like values above 100.
    if not np.isfinite(thr) or not 1 <= int(thr) <= 100:
        thr = np.nan
    return dict(sig=sig, sig_ok=sig_ok, pow=pw, pow_ok=pow_ok, rms_sig=rms_sig, rms_pow=rms_pow,
                pow_r2=pow_r2, threshold=thr, case=CASE_LETTERS.index(case))


def threshold_entries(fit):
    return [("sig_coeff", fit["sig"]), ("sig_ok", [fit["sig_ok"]]), ("pow_coeff", fit["pow"]),
            ("pow_ok", [fit["pow_ok"]]), ("rms_sig", [fit["rms_sig"]]), ("rms_pow", [fit["rms_pow"]]),
            ("pow_r2", [fit["pow_r2"]]), ("threshold", [fit["threshold"]]), ("case", [fit["case"]])]


def xcov_cases():
    rng = np.random.default_rng(5)
    for name, n in [("n250", 250), ("n40", 40), ("n31", 31), ("n7", 7)]:
        x = np.cumsum(rng.standard_normal(n)) + 3.0
        y = np.roll(x, 4) * 0.5 + 0.3 * rng.standard_normal(n)
        write("xcov_" + name, [("x", x), ("y", y), ("xcov", xcov(x, y))])


def curve_cases():
    rng = np.random.default_rng(3)
    levels = np.arange(90.0, -1.0, -10.0)
    curves = []
    for thr in (25.0, 45.0, 60.0):  # rising through the criterion
        curves.append(sigmoid(levels, 0.15, 0.85, thr, 0.12) + 0.02 * rng.standard_normal(levels.size))
    curves.append(0.1 + 0.8 * (levels / 90.0) ** 2 + 0.02 * rng.standard_normal(levels.size))
    curves.append(0.3 + 0.004 * levels + 0.05 * rng.standard_normal(levels.size))
    curves.append(0.2 + 0.05 * rng.standard_normal(levels.size))  # never reaches the criterion
    curves.append(0.6 + 0.05 * rng.standard_normal(levels.size))  # always above it
    curves.append(np.where(levels > 50, 0.9, 0.1))  # a step
    curves.append(np.full(levels.size, 0.5))  # constant
    for i, corr in enumerate(curves):
        write("curve_%d" % i, [("levels", levels), ("corrmat", corr)] +
              threshold_entries(threshold_from_curve(levels, corr)))
    # Too few points for either model, or for the sigmoid only.
    for name, lv, corr in [("two", [80.0, 60.0], [0.7, 0.2]), ("two_low", [80.0, 60.0], [0.3, 0.2]),
                           ("three", [80.0, 60.0, 40.0], [0.8, 0.5, 0.2])]:
        lv, corr = np.array(lv), np.array(corr)
        write("curve_" + name, [("levels", lv), ("corrmat", corr)] +
              threshold_entries(threshold_from_curve(lv, corr)))


# ---------------------------------------------------------------- experiments

LATENCIES = (1.45, 2.45, 3.35, 4.25, 5.35)
WIDTHS = (0.12, 0.16, 0.2, 0.22, 0.28)
HEIGHTS = (1.0, 0.55, 0.8, 0.5, 1.1)


def synth_stack(seed, levels, thr, n, period, noise):
    rng = np.random.default_rng(seed)
    t = np.arange(n) * period / 1000.0
    out = []
    for level in levels:
        gain = np.tanh(max(0.0, level - thr) / 25.0)
        shift = 0.025 * (max(levels) - level) / 10.0
        s = np.zeros(n)
        for lat, w, h in zip(LATENCIES, WIDTHS, HEIGHTS):
            s += h * gain * (np.exp(-((t - lat - shift) / w) ** 2)
                             - 0.55 * np.exp(-((t - lat - shift - 0.45) / w) ** 2))
        wobble = np.convolve(rng.standard_normal(n + 2), np.ones(3) / 3, mode="valid")
        out.append((level, s + noise * wobble))
    return out


def experiment_case(name, waveforms, period, filt=None):
    readings = waveforms
    if filt is not None:
        f0, f1, order = filt
        b, a = signal.butter(order, [f0, f1], btype="bandpass", fs=1e6 / period)
        readings = [(l, signal.filtfilt(b, a, d)) for l, d in waveforms]
    entries = [("period", [period]), ("levels", [l for l, _ in waveforms]),
               ("filter", list(filt) if filt else [])]
    entries += [("trace_%d" % i, d) for i, (_, d) in enumerate(waveforms)]
    try:
        peaks = guess_abr_peaks(readings, period)
        notches = guess_abr_notches(readings, period, peaks)
        entries.append(("guess_error", [0]))
        for tag, table in (("peak", peaks), ("notch", notches)):
            for level, g in table.items():
                entries += [("%s_waves_%r" % (tag, level), list(g.keys())),
                            ("%s_x_%r" % (tag, level), [v["x"] for v in g.values()]),
                            ("%s_y_%r" % (tag, level), [v["y"] for v in g.values()])]
    except RuntimeError:
        entries.append(("guess_error", [1]))
    levels, corrmat = corr_level_fn(readings)
    entries += [("corr_levels", levels), ("corrmat", corrmat)]
    entries += threshold_entries(threshold_from_curve(levels, corrmat))
    write("experiment_" + name, entries)


def experiment_cases():
    ten = [90.0, 80.0, 70.0, 60.0, 50.0, 40.0, 30.0, 20.0, 10.0, 0.0]
    experiment_case("thr35", synth_stack(1, ten, 35.0, 244, 40.0, 0.08), 40.0)
    experiment_case("thr55_noisy", synth_stack(2, ten, 55.0, 244, 40.0, 0.2), 40.0)
    experiment_case("thr15_filtered", synth_stack(3, ten, 15.0, 244, 40.0, 0.1), 40.0,
                    filt=(300.0, 3000.0, 2))
    fifteen = [float(v) for v in range(95, 20, -5)]
    experiment_case("fifteen", synth_stack(4, fifteen, 50.0, 244, 40.0, 0.1), 40.0)
    experiment_case("all_above", synth_stack(5, [90.0, 80.0, 70.0, 60.0, 50.0], -40.0, 244, 40.0, 0.05),
                    40.0)
    experiment_case("all_below", synth_stack(6, ten, 200.0, 244, 40.0, 0.2), 40.0)
    experiment_case("period_25", synth_stack(7, ten, 40.0, 390, 25.0, 0.08), 25.0)
    experiment_case("long_20", synth_stack(8, [float(v) for v in range(95, -5, -5)], 45.0, 600, 40.0,
                                           0.1), 40.0)
    experiment_case("two", synth_stack(9, [80.0, 60.0], 20.0, 244, 40.0, 0.05), 40.0)
    experiment_case("three", synth_stack(10, [80.0, 60.0, 40.0], 20.0, 244, 40.0, 0.05), 40.0)


def main():
    os.makedirs(OUT, exist_ok=True)
    peak_search_cases()
    density_cases()
    guess_peaks_cases()
    xcov_cases()
    curve_cases()
    experiment_cases()


if __name__ == "__main__":
    main()
