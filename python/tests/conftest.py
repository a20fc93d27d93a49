"""Shared fixtures of the Python package's tests: small pictures made with numpy, the checkout."""

from __future__ import annotations

import os
import pathlib

import numpy as np
import pytest

ROOT = pathlib.Path(os.environ.get("TAMRIX_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def gradient(width: int = 48, height: int = 32, alpha: bool = True) -> np.ndarray:
    """A straight-alpha RGBA picture with every channel varying, alpha from 0 to 255 if asked."""
    y, x = np.mgrid[0:height, 0:width]
    rgba = np.empty((height, width, 4), np.uint8)
    rgba[..., 0] = (x * 255 // max(width - 1, 1)).astype(np.uint8)
    rgba[..., 1] = (y * 255 // max(height - 1, 1)).astype(np.uint8)
    rgba[..., 2] = ((x + y) * 255 // max(width + height - 2, 1)).astype(np.uint8)
    rgba[..., 3] = ((x + y * width) * 255 // (width * height - 1)).astype(np.uint8) if alpha else 255
    return rgba


def premultiplied_bgra(rgba: np.ndarray) -> np.ndarray:
    """The native layout of straight RGBA: blue, green, red, alpha, colours rounded times alpha."""
    a = rgba[..., 3:4].astype(np.uint32)
    colour = (rgba[..., :3].astype(np.uint32) * a + 127) // 255
    return np.concatenate([colour[..., ::-1], a], axis=2).astype(np.uint8)


@pytest.fixture
def root() -> pathlib.Path:
    return ROOT


@pytest.fixture
def sample(root: pathlib.Path) -> pathlib.Path:
    return root / "samples" / "sample.png"
