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
# stray.tarnelmdl: fixed boxes in tile pixels, one in rising order, one
# inverted, two partly outside a 128 x 96 tile, one wholly outside, one of
# no width and one of no area on the tile's corner, scored 0.9 to 0.3.
# negative_score.tarnelmdl: one box scored -7.5.
# raising.tarnelmdl: raises an error of two lines inside the program.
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


class Stray(torch.nn.Module):
    def forward(self, image: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
        boxes = torch.tensor(
            [
                [36.0, 36.0, 60.0, 60.0],
                [28.0, 28.0, 4.0, 4.0],
                [120.0, 90.0, 140.0, 110.0],
                [-10.0, 50.0, 10.0, 70.0],
                [200.0, 10.0, 220.0, 30.0],
                [40.0, 70.0, 40.0, 90.0],
                [128.0, 96.0, 128.0, 96.0],
            ]
        )
        scores = torch.tensor([0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3])
        labels = torch.tensor([1, 2, 1, 2, 1, 2, 1], dtype=torch.int64)
        return boxes, scores, labels


class NegativeScore(torch.nn.Module):
    def forward(self, image: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
        boxes = torch.tensor([[4.0, 4.0, 28.0, 28.0]])
        return boxes, torch.tensor([-7.5]), torch.tensor([1], dtype=torch.int64)


class Raising(torch.nn.Module):
    def forward(self, image: Tensor) -> Tuple[Tensor, Tensor, Tensor]:
        if image.shape[2] < 1000:
            raise ValueError("tiles of at least 1000 pixels are needed\nthis tile has fewer")
        return torch.zeros(0, 4), torch.zeros(0), torch.zeros(0, dtype=torch.int64)


torch.jit.script(Grid()).save("grid.tarnelmdl")
torch.jit.script(Broken()).save("broken.tarnelmdl")
torch.jit.script(Stray()).save("stray.tarnelmdl")
torch.jit.script(NegativeScore()).save("negative_score.tarnelmdl")
torch.jit.script(Raising()).save("raising.tarnelmdl")
