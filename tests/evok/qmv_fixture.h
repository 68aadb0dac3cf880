#pragma once
// QMV recording texts for the reader tests and benchmarks: ten header lines
// (levels, frequency and sample-period lines among them), a title line, then
// one tab-separated row per sample.
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "utils/text_form.h"

namespace qmv_fixture {

struct Recording {
    std::vector<int> levels;                   // column order
    std::vector<std::vector<double>> columns;  // one per level
    std::string levels_line;                   // empty: built from levels
    std::string freq_line = "FREQ: 16.00";
    std::string sample_line = "SAMPLE (\xb5sec): 40";
    std::string eol = "\n";
};

inline std::string two_digits(int level) {
    return std::string(1, static_cast<char>('0' + level / 10)) + static_cast<char>('0' + level % 10);
}

inline std::string text(const Recording& r) {
    std::string levels_line = r.levels_line;
    if (levels_line.empty()) {
        levels_line = ":LEVELS:";
        for (int l : r.levels) levels_line += two_digits(l) + ";";
    }
    const std::vector<std::string> header = {
        "QMV ABR recording", levels_line, r.freq_line, r.sample_line, "Subject: C:\\Users\\x\\U123",
        "Stimulus: tone", "Averages: 512", "Polarity: alternating", "Gain: 100000", "Filter: none"};
    std::string out;
    for (const auto& h : header) out += h + r.eol;
    std::string title;
    for (size_t i = 0; i < r.levels.size(); ++i) title += (i ? "\t" : "") + std::to_string(r.levels[i]) + " dB";
    out += title + r.eol;
    const size_t rows = r.columns.empty() ? 0 : r.columns[0].size();
    for (size_t k = 0; k < rows; ++k) {
        for (size_t i = 0; i < r.columns.size(); ++i) {
            if (i) out += "\t";
            out += tarnel::text::of(r.columns[i][k]);
        }
        out += r.eol;
    }
    return out;
}

// A damped response whose size grows with the level above 30 dB, plus a
// small deterministic ripple; n samples at 40 us.
inline std::vector<double> response(int level, size_t n, unsigned seed = 1) {
    std::vector<double> v(n);
    const double gain = level > 30 ? (level - 30) / 60.0 : 0.0;
    unsigned s = seed * 2654435761u + static_cast<unsigned>(level);
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) * 0.04;  // ms
        s = s * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.05;
        v[k] = gain * std::sin(2 * M_PI * t / 1.2) * std::exp(-t / 3.0) + noise;
    }
    return v;
}

// Levels from top down in steps of step dB, each with its response.
inline Recording sweep(int top, size_t n_levels, size_t samples, unsigned seed = 1, int step = 10) {
    Recording r;
    for (size_t i = 0; i < n_levels; ++i) {
        const int level = top - step * static_cast<int>(i);
        r.levels.push_back(level);
        r.columns.push_back(response(level, samples, seed));
    }
    return r;
}

// Waves I to V that shrink towards 45 dB and come later at lower levels, on
// smoothed noise; sampled every 40 us.
inline std::vector<double> abr_waves(int level, size_t n, unsigned seed = 1) {
    const double latency[] = {1.45, 2.45, 3.35, 4.25, 5.35}, height[] = {1.0, 0.55, 0.8, 0.5, 1.1};
    const double gain = std::tanh(std::max(0.0, level - 45.0) / 25.0);
    const double shift = 0.025 * (95.0 - level) / 10.0;
    unsigned s = seed * 2654435761u + static_cast<unsigned>(level);
    std::vector<double> v(n);
    double a = 0, b = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * 0.04;
        double x = 0;
        for (int w = 0; w < 5; ++w) {
            const double z1 = (t - latency[w] - shift) / 0.18, z2 = (t - latency[w] - shift - 0.45) / 0.18;
            x += height[w] * gain * (std::exp(-z1 * z1) - 0.55 * std::exp(-z2 * z2));
        }
        s = s * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(s >> 8) / 16777216.0 - 0.5) * 0.3;
        v[i] = x + (a + b + noise) / 3;
        b = a;
        a = noise;
    }
    return v;
}

// Ten levels from 95 dB down in steps of 5 with their waves.
inline Recording abr_recording(size_t samples, unsigned seed = 1) {
    Recording r;
    for (int i = 0; i < 10; ++i) {
        r.levels.push_back(95 - 5 * i);
        r.columns.push_back(abr_waves(95 - 5 * i, samples, seed));
    }
    return r;
}

inline void write(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace qmv_fixture
