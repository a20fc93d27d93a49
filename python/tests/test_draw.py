"""Captchas: sizes, texts and the answer returned with the image."""

from __future__ import annotations

import numpy as np
import pytest

import tamrix

# Arguments, expected size, expected text length (None: the given text).
CAPTCHAS = [
    ({}, (150, 50), 4),
    ({"length": 6}, (150, 50), 6),
    ({"width": 240, "height": 80, "noise": 10}, (240, 80), 4),
    ({"text": "AB12"}, (150, 50), None),
    ({"length": -1}, (150, 50), 0),
]


@pytest.mark.parametrize("kwargs,size,length", CAPTCHAS)
def test_captcha(kwargs: dict[str, object], size: tuple[int, int], length: int | None) -> None:
    img, text = tamrix.captcha(**kwargs)  # type: ignore[arg-type]
    assert img.size == size
    if length is None:
        assert text == kwargs["text"]
    else:
        assert len(text) == length and set(text) <= set(tamrix.CAPTCHA_ALPHABET)
    pixels = np.asarray(img.to_array("RGB"))
    assert pixels.min() < 200, "nothing was drawn"


def test_captchas_differ() -> None:
    texts = {tamrix.captcha()[1] for _ in range(20)}
    assert len(texts) > 15


def test_threads_draw_captchas_at_once() -> None:
    import concurrent.futures

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        made = list(pool.map(lambda i: tamrix.captcha(length=4 + i % 3), range(48)))
    assert [len(text) for _, text in made] == [4 + i % 3 for i in range(48)]
    assert all(img.size == (150, 50) for img, _ in made)
