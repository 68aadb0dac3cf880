#!/usr/bin/python3
# Two tiny detector models for the tests, scripted once with Debian's
# python3-torch 1.13 (the version of libtorch-dev) and committed beside this
# script; the tests load the archives and never run Python.
#
#   cd tests/data/detector && /usr/bin/python3 make_test_models.py
#
# grid.tarnelmdl: one box per 32-pixel cell of the tile whose mean over the
# channels exceeds 0.2; the score is that mean, the label 2 ("IHC") where the
# red mean is above the green one, else 1 ("OHC"). Boxes are (x0, y0, x1, y1)
# in tile pixels, inset 4 pixels into their cell.
# broken.tarnelmdl: the same boxes, but a non-finite coordinate and label 7.
from typing import Tuple

import torch
from torch import Tensor


class Grid(torch.nn.Module):
    def forward(self, image: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
        c = image.shape[1]
        gh = image.shape[2] // 32
        gw = image.shape[3] // 32
        cells = image[0, :, : gh * 32, : gw * 32].reshape(c, gh, 32, gw, 32).mean(dim=(2, 4))
        level = cells.mean(0)
        chosen = (level > 0.2).nonzero()
        rows = chosen[:, 0]
        cols = chosen[:, 1]
        ys = rows.to(torch.float32) * 32
        xs = cols.to(torch.float32) * 32
        boxes = torch.stack([xs + 4, ys + 4, xs + 28, ys + 28], 1)
        scores = level[rows, cols]
        labels = torch.where(cells[0][rows, cols] > cells[1][rows, cols], 2, 1).to(torch.int64)
        return boxes, scores, labels


class Broken(torch.nn.Module):
    def forward(self, image: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
        boxes = torch.tensor([[1.0, 2.0, float("nan"), 4.0]])
        return boxes, torch.tensor([0.9]), torch.tensor([7], dtype=torch.int64)


torch.jit.script(Grid()).save("grid.tarnelmdl")
torch.jit.script(Broken()).save("broken.tarnelmdl")
