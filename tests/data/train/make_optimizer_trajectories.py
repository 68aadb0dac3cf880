#!/usr/bin/python3
# Reference trajectories of the Adamax optimiser and of cosine annealing with
# warm restarts, made once with Debian's python3-torch 1.13 (the same version
# as libtorch-dev) and committed beside this script. The tests only read
# trajectories.txt; they never run Python.
#
#   /usr/bin/python3 tests/data/train/make_optimizer_trajectories.py > tests/data/train/trajectories.txt
#
# Each line: a name, then numbers in their shortest round-trip form.
import torch


def line(name, values):
    print(name, " ".join(repr(float(v)) for v in values))


def adamax(dtype, lr, betas, eps, weight_decay, steps):
    torch.manual_seed(7)
    start = torch.tensor([1.5, -0.25, 3.0, 0.0, -2.0], dtype=dtype)
    target = torch.tensor([0.5, 0.5, -1.0, 0.25, 2.0], dtype=dtype)
    p = start.clone().requires_grad_(True)
    opt = torch.optim.Adamax([p], lr=lr, betas=betas, eps=eps, weight_decay=weight_decay)
    trajectory = []
    for _ in range(steps):
        opt.zero_grad()
        loss = ((p - target) ** 2 * torch.arange(1, 6, dtype=dtype)).sum()
        loss.backward()
        opt.step()
        trajectory.extend(p.detach().tolist())
    return trajectory


line("adamax_float64", adamax(torch.float64, 0.05, (0.9, 0.999), 1e-8, 0.0, 25))
line("adamax_float64_decay", adamax(torch.float64, 0.02, (0.8, 0.99), 1e-6, 0.1, 25))
line("adamax_float32", adamax(torch.float32, 0.05, (0.9, 0.999), 1e-8, 0.0, 25))


def warm_restarts(T_0, T_mult, eta_min, steps):
    a = torch.zeros(1, requires_grad=True)
    b = torch.zeros(1, requires_grad=True)
    opt = torch.optim.SGD([{"params": [a], "lr": 0.1}, {"params": [b], "lr": 0.05}], lr=0.1)
    sched = torch.optim.lr_scheduler.CosineAnnealingWarmRestarts(opt, T_0=T_0, T_mult=T_mult, eta_min=eta_min)
    rates = [g["lr"] for g in opt.param_groups]
    for _ in range(steps):
        opt.step()
        sched.step()
        rates.extend(g["lr"] for g in opt.param_groups)
    return rates


line("warm_restarts_3_2", warm_restarts(3, 2, 0.001, 30))
line("warm_restarts_4_1", warm_restarts(4, 1, 0.0, 12))
