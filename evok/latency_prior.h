#pragma once
// Latency priors of the peak and notch guessers: distributions over latency in
// milliseconds of which only the density is used.
#include <map>
#include <memory>
#include <vector>

namespace crest_scan {

class LatencyPrior {
public:
    virtual ~LatencyPrior() = default;
    // The probability density at every latency of t.
    virtual std::vector<double> pdf(const std::vector<double>& t) const = 0;
};

// Wave number (1-based) to the prior of that wave; iterates in ascending wave number.
using LatencyPriorDict = std::map<int, std::shared_ptr<const LatencyPrior>>;

// Throws ValueError unless the mean is finite and the standard deviation
// finite and positive.
class NormalPrior : public LatencyPrior {
public:
    NormalPrior(double mean, double sd);
    std::vector<double> pdf(const std::vector<double>& t) const override;
    double mean() const { return _mean; }
    double sd() const { return _sd; }

private:
    double _mean, _sd;
};

// Density (2 / scale) phi(z) Phi(shape z), z = (t - location) / scale.
// Throws ValueError unless every parameter is finite and the scale positive.
class SkewNormalPrior : public LatencyPrior {
public:
    SkewNormalPrior(double shape, double location, double scale);
    std::vector<double> pdf(const std::vector<double>& t) const override;
    double shape() const { return _shape; }
    double location() const { return _location; }
    double scale() const { return _scale; }

private:
    double _shape, _location, _scale;
};

// A normal distribution cut to [location + a scale, location + b scale] and
// renormalised there; the bounds a and b count standard deviations from the
// location and are inclusive. An empty window (b <= a) has density 0
// everywhere, so a guess that uses it falls back on the prominences alone.
// Throws ValueError unless location and scale are finite, the scale positive
// and neither bound is not-a-number.
class TruncatedNormalPrior : public LatencyPrior {
public:
    TruncatedNormalPrior(double a, double b, double location, double scale);
    std::vector<double> pdf(const std::vector<double>& t) const override;
    double a() const { return _a; }
    double b() const { return _b; }
    double location() const { return _location; }
    double scale() const { return _scale; }

private:
    double _a, _b, _location, _scale;
    double _log_mass = 0.0;  // log of the standard normal mass within [a, b]
};

}  // namespace crest_scan
