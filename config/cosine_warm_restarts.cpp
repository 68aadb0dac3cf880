/*
 * Computes each group's learning rate from its position in the current period. The constructor
 * records the base rates and applies the first ones; after that, each scheduler step calls
 * get_lrs(), which advances the position and returns new rates for the base class to set.
 */
#include "config/cosine_warm_restarts.h"

#include <torch/optim/optimizer.h>

#include <cmath>
#include <numbers>

#include "utils/errors.h"
#include "utils/text_form.h"

namespace tarnel::optim {

CosineAnnealingWarmRestarts::CosineAnnealingWarmRestarts(torch::optim::Optimizer& optimizer, std::int64_t T_0,
                                                         std::int64_t T_mult, double eta_min)
    : LRScheduler(optimizer), _optimizer(optimizer), _T_0(T_0), _T_i(T_0), _T_mult(T_mult), _eta_min(eta_min) {
    if (T_0 <= 0) throw ValueError("Expected positive integer T_0, but got " + text::of(T_0));
    if (T_mult < 1) throw ValueError("Expected integer T_mult >= 1, but got " + text::of(T_mult));
    // Later rates are computed from these saved values and not from the optimiser's current ones,
    // so the annealing does not compound.
    for (const auto& group : optimizer.param_groups()) _base_lrs.push_back(group.options().get_lr());
    // The first rates come from the same formula at the start of the period.
    const std::vector<double> first = _rates();
    auto& groups = optimizer.param_groups();
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].options().set_lr(first[i]);
}

std::vector<double> CosineAnnealingWarmRestarts::get_lrs() {
    _T_cur += 1;
    // With T_0 = 10 and T_mult = 2, the tenth call brings the position back to 0 and the period to
    // 20, so the rate returns to its base.
    if (_T_cur >= _T_i) {
        _T_cur -= _T_i;
        _T_i *= _T_mult;
    }
    return _rates();
}

std::vector<double> CosineAnnealingWarmRestarts::_rates() const {
    std::vector<double> rates;
    const double phase = std::numbers::pi * static_cast<double>(_T_cur) / static_cast<double>(_T_i);
    // For base 0.1, eta_min 0 and a period of 10, position 5 gives 0.05 and position 9 about
    // 0.0024; the restart comes before eta_min itself is reached.
    for (double base : _base_lrs) rates.push_back(_eta_min + (base - _eta_min) * (1 + std::cos(phase)) / 2);
    return rates;
}

}  // namespace tarnel::optim
