#include "evok/latency_prior.h"

#include <cmath>

#include "utils/errors.h"

namespace crest_scan {

namespace {

// The densities are evaluated per candidate, wave and level, which makes them
// the guessers' largest cost: the closed forms with the C library's error
// functions, in the reference's arrangement, are several times cheaper than a
// general distribution library and agree with the reference to rounding.
constexpr double kSqrt2Pi = 2.5066282746310002;  // sqrt(2 pi)
constexpr double kSqrtHalf = 0.70710678118654757;

double std_normal_pdf(double z) { return std::exp(-z * z / 2.0) / kSqrt2Pi; }

// The standard normal distribution function, from erf near 0 and erfc in
// the tails, where erf would lose the small values.
double std_normal_cdf(double z) {
    const double x = z * kSqrtHalf;
    if (std::fabs(x) < kSqrtHalf) return 0.5 + 0.5 * std::erf(x);
    // Beyond 6 the upper tail, 0.5 erfc(x) < 1.1e-17, is less than half an
    // ulp of 1: the result is 1 exactly, and erfc need not be evaluated.
    if (x > 6.0) return 1.0;
    const double tail = 0.5 * std::erfc(std::fabs(x));
    return x > 0 ? 1.0 - tail : tail;
}

void require(bool ok, const char* what) {
    if (!ok) throw tarnel::ValueError(what);
}

}  // namespace

NormalPrior::NormalPrior(double mean, double sd) : _mean(mean), _sd(sd) {
    require(std::isfinite(mean), "a normal prior needs a finite mean");
    require(std::isfinite(sd) && sd > 0.0, "a normal prior needs a positive standard deviation");
}

std::vector<double> NormalPrior::pdf(const std::vector<double>& t) const {
    std::vector<double> out(t.size());
    for (size_t i = 0; i < t.size(); ++i) out[i] = std_normal_pdf((t[i] - _mean) / _sd) / _sd;
    return out;
}

SkewNormalPrior::SkewNormalPrior(double shape, double location, double scale)
    : _shape(shape), _location(location), _scale(scale) {
    require(std::isfinite(shape) && std::isfinite(location),
            "a skew-normal prior needs a finite shape and location");
    require(std::isfinite(scale) && scale > 0.0, "a skew-normal prior needs a positive scale");
}

std::vector<double> SkewNormalPrior::pdf(const std::vector<double>& t) const {
    std::vector<double> out(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const double z = (t[i] - _location) / _scale;
        out[i] = 2.0 * std_normal_pdf(z) * std_normal_cdf(_shape * z) / _scale;
    }
    return out;
}

TruncatedNormalPrior::TruncatedNormalPrior(double a, double b, double location, double scale)
    : _a(a), _b(b), _location(location), _scale(scale) {
    require(!std::isnan(a) && !std::isnan(b), "a truncated normal prior needs its bounds");
    require(std::isfinite(location), "a truncated normal prior needs a finite location");
    require(std::isfinite(scale) && scale > 0.0, "a truncated normal prior needs a positive scale");
    if (b <= a) return;
    // Each tail is measured where the normal distribution function is
    // accurate, as the reference does.
    if (b <= 0.0)
        _log_mass = std::log(std_normal_cdf(b) - std_normal_cdf(a));
    else if (a > 0.0)
        _log_mass = std::log(std_normal_cdf(-a) - std_normal_cdf(-b));
    else
        _log_mass = std::log1p(-std_normal_cdf(a) - std_normal_cdf(-b));
}

std::vector<double> TruncatedNormalPrior::pdf(const std::vector<double>& t) const {
    static const double log_sqrt_2pi = std::log(kSqrt2Pi);
    std::vector<double> out(t.size(), 0.0);
    if (_b <= _a) return out;
    for (size_t i = 0; i < t.size(); ++i) {
        const double z = (t[i] - _location) / _scale;
        if (_a <= z && z <= _b) out[i] = std::exp(-z * z / 2.0 - log_sqrt_2pi - _log_mass) / _scale;
    }
    return out;
}

}  // namespace crest_scan
