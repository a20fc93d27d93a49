"""Codes: what we generate is read by zbar and zxing-cpp, and what qrencode and zint generate
is read by us, at both efforts."""

from __future__ import annotations

import pathlib
import subprocess

import numpy as np
import pytest
import zxingcpp
from PIL import Image as PILImage
from pyzbar import pyzbar

import tamrix


def to_pil(img: tamrix.Image) -> PILImage.Image:
    return PILImage.fromarray(np.asarray(img.to_array("RGB")))


# Generator, the text, zbar's name for the symbology.
GENERATED = [
    (lambda t: tamrix.qr_code(t), "https://example.com/?q=1", "QRCODE"),
    (lambda t: tamrix.qr_code(t, 120), "tamrix", "QRCODE"),
    (lambda t: tamrix.qr_code(t, -3), "Grüße, café ✓", "QRCODE"),
    (lambda t: tamrix.barcode(t, 400, 100), "TAMRIX-0042", "CODE128"),
    (lambda t: tamrix.barcode(t, 300, 60), "1234567890", "CODE128"),
]


@pytest.mark.parametrize("make,text,symbology", GENERATED)
def test_generated_codes_read_by_the_judges(make, text: str, symbology: str) -> None:  # type: ignore[no-untyped-def]
    img = make(text)
    zbar = pyzbar.decode(to_pil(img))
    assert [(r.data.decode("utf-8"), r.type) for r in zbar] == [(text, symbology)]
    zx = zxingcpp.read_barcodes(np.asarray(img.to_array("RGB")))
    assert [r.text for r in zx] == [text]
    assert tamrix.read_code(img) == tamrix.read_codes(img)[0]
    assert tamrix.read_code(img).text == text  # type: ignore[union-attr]


def judge_image(tmp_path: pathlib.Path, argv: list[str]) -> tamrix.Image:
    out = tmp_path / "code.png"
    subprocess.run(argv + ["-o", str(out)], check=True, capture_output=True)
    return tamrix.Image.open(out)


# Outside generator's command, the text we must read, its symbology.
OUTSIDE = [
    (["qrencode", "-s", "4", "hello from qrencode"], "hello from qrencode", "QRCode"),
    (["zint", "-b", "20", "-d", "ZINT-128"], "ZINT-128", "Code128"),
    (["zint", "-b", "13", "-d", "590123412345"], "5901234123457", "EAN-13"),
    (["zint", "-b", "13", "-d", "9638507"], "96385074", "EAN-8"),
    (["zint", "-b", "34", "-d", "03600029145"], "0036000291452", "UPC-A"),
]


@pytest.mark.parametrize("argv,text,fmt", OUTSIDE, ids=[o[2] for o in OUTSIDE])
def test_reads_what_others_generate(argv: list[str], text: str, fmt: str, tmp_path: pathlib.Path) -> None:
    img = judge_image(tmp_path, argv)
    for effort in ("specified", "thorough"):
        code = tamrix.read_code(img, effort)  # type: ignore[arg-type]
        assert code is not None and (code.text, code.format) == (text, fmt)


def test_thorough_finds_what_the_specified_passes_miss() -> None:
    turned = tamrix.barcode("TURNED-128", 400, 100).rotate(90)
    assert tamrix.read_code(turned) is None
    code = tamrix.read_code(turned, "thorough")
    assert code is not None and code.text == "TURNED-128"


def test_read_codes_gives_each_code_once() -> None:
    qr = np.asarray(tamrix.qr_code("left", 200).to_array("RGBA"))
    bar = np.asarray(tamrix.barcode("RIGHT-1", 300, 200).to_array("RGBA"))
    both = tamrix.Image.from_array(np.ascontiguousarray(np.concatenate([qr, bar], axis=1)))
    codes = tamrix.read_codes(both, "thorough")
    assert [(c.text, c.format) for c in codes] == [("left", "QRCode"), ("RIGHT-1", "Code128")]
    assert tamrix.read_codes(tamrix.Image.new(50, 50, "#fff")) == []


# Call, exception class, message start.
ERRORS = [
    (lambda: tamrix.qr_code(""), tamrix.InvalidArgumentError, "no data to encode"),
    (lambda: tamrix.qr_code("x" * 8000), tamrix.TooLargeError, "content too long to encode"),
    (lambda: tamrix.barcode("", 100, 50), tamrix.InvalidArgumentError, "content length should be between 1 and 80"),
    (lambda: tamrix.barcode("TOO-NARROW", 10, 10), tamrix.InvalidArgumentError, "can not scale barcode"),
    (lambda: tamrix.read_code(tamrix.Image.new(9, 9), "hard"), tamrix.InvalidArgumentError, "unknown effort"),
]


@pytest.mark.parametrize("call,cls,message", ERRORS)
def test_errors(call, cls, message: str) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(cls, match=message):
        call()
    assert tamrix.read_code(tamrix.Image.new(60, 60, "#ffffff")) is None


def test_threads_read_codes_at_once() -> None:
    import concurrent.futures

    images = [tamrix.qr_code(f"qr {i}") for i in range(6)] + [
        tamrix.barcode(f"BAR-{i}", 300, 80).rotate(90) for i in range(6)
    ]
    serial = [tamrix.read_code(img, "thorough") for img in images]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            assert list(pool.map(lambda img: tamrix.read_code(img, "thorough"), images)) == serial
    assert [c.text for c in serial if c] == [f"qr {i}" for i in range(6)] + [f"BAR-{i}" for i in range(6)]
