#pragma once
// Cosine annealing of the learning rate with warm restarts: within a period
// of T_i steps the rate falls from each group's base rate to eta_min along a
// half cosine; then it restarts, the next period T_mult times as long.
#include <torch/optim/schedulers/lr_scheduler.h>

#include <cstdint>
#include <vector>

namespace tarnel::optim {

class CosineAnnealingWarmRestarts : public torch::optim::LRScheduler {
public:
    // The base rates are the optimiser's rates now; they become the first rates.
    CosineAnnealingWarmRestarts(torch::optim::Optimizer& optimizer, std::int64_t T_0, std::int64_t T_mult = 1,
                                double eta_min = 0.0);

    std::int64_t T_0() const { return _T_0; }
    std::int64_t T_i() const { return _T_i; }
    std::int64_t T_cur() const { return _T_cur; }

protected:
    std::vector<double> get_lrs() override;

private:
    std::vector<double> _rates() const;

    torch::optim::Optimizer& _optimizer;
    std::int64_t _T_0;
    std::int64_t _T_i;
    std::int64_t _T_mult;
    double _eta_min;
    std::int64_t _T_cur = 0;
    std::vector<double> _base_lrs;
};

}  // namespace tarnel::optim
