#include "evok/latency_prior.h"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/skew_normal.hpp>
#include <cmath>

#include "utils/errors.h"

namespace crest_scan {

namespace {

// Parameters are checked by the constructors; evaluating in double keeps the
// guessers fast (they evaluate a density per candidate, wave and level).
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::ignore_error>,
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;
using Normal = boost::math::normal_distribution<double, Policy>;
using SkewNormal = boost::math::skew_normal_distribution<double, Policy>;

void require(bool ok, const char* what) {
    if (!ok) throw tarnel::ValueError(what);
}

double std_normal_cdf(double z) { return boost::math::cdf(Normal(0.0, 1.0), z); }

}  // namespace

NormalPrior::NormalPrior(double mean, double sd) : _mean(mean), _sd(sd) {
    require(std::isfinite(mean), "a normal prior needs a finite mean");
    require(std::isfinite(sd) && sd > 0.0, "a normal prior needs a positive standard deviation");
}

std::vector<double> NormalPrior::pdf(const std::vector<double>& t) const {
    const Normal dist(_mean, _sd);
    std::vector<double> out(t.size());
    for (size_t i = 0; i < t.size(); ++i) out[i] = boost::math::pdf(dist, t[i]);
    return out;
}

SkewNormalPrior::SkewNormalPrior(double shape, double location, double scale)
    : _shape(shape), _location(location), _scale(scale) {
    require(std::isfinite(shape) && std::isfinite(location),
            "a skew-normal prior needs a finite shape and location");
    require(std::isfinite(scale) && scale > 0.0, "a skew-normal prior needs a positive scale");
}

std::vector<double> SkewNormalPrior::pdf(const std::vector<double>& t) const {
    const SkewNormal dist(_location, _scale, _shape);
    std::vector<double> out(t.size());
    for (size_t i = 0; i < t.size(); ++i) out[i] = boost::math::pdf(dist, t[i]);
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
    static const double log_sqrt_2pi = std::log(std::sqrt(2.0 * M_PI));
    std::vector<double> out(t.size(), 0.0);
    if (_b <= _a) return out;
    for (size_t i = 0; i < t.size(); ++i) {
        const double z = (t[i] - _location) / _scale;
        if (_a <= z && z <= _b) out[i] = std::exp(-z * z / 2.0 - log_sqrt_2pi - _log_mass) / _scale;
    }
    return out;
}

}  // namespace crest_scan
