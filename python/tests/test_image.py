"""Image: reading every input format, writing every output format, the adjustments, the
fingerprint and palette, and the errors, judged by Pillow and by the tool."""

from __future__ import annotations

import io
import pathlib
import re
import subprocess

import numpy as np
import pytest
from PIL import Image as PILImage

import tamrix
from conftest import gradient, premultiplied_bgra


def pil_bytes(rgba: np.ndarray, fmt: str, **kw: object) -> bytes:
    out = io.BytesIO()
    picture = PILImage.fromarray(rgba)
    if fmt in ("JPEG", "BMP"):
        picture = picture.convert("RGB")
    picture.save(out, fmt, **kw)
    return out.getvalue()


# Format written by Pillow, whether the pixels must come back exactly, the channels compared.
INPUTS = [
    ("PNG", True, 4),
    ("TIFF", True, 4),
    ("BMP", True, 3),
    ("GIF", False, 3),
    ("JPEG", False, 3),
]


@pytest.mark.parametrize("fmt,exact,channels", INPUTS)
def test_decodes_what_pillow_writes(fmt: str, exact: bool, channels: int) -> None:
    rgba = gradient(alpha=fmt in ("PNG", "TIFF"))
    data = pil_bytes(rgba, fmt)
    img = tamrix.Image.decode(data)
    assert img.size == (48, 32)
    theirs = np.asarray(PILImage.open(io.BytesIO(data)).convert("RGBA"))
    if exact:
        assert (img.to_array("native") == premultiplied_bgra(theirs)).all()
    else:
        ours = img.to_array("RGBA")[..., :channels].astype(int)
        assert np.abs(ours - theirs[..., :channels].astype(int)).mean() < 3


@pytest.mark.parametrize("source", ["bytes", "bytearray", "memoryview", "strided", "path", "pathlike"])
def test_opens_from_paths_and_buffers(source: str, tmp_path: pathlib.Path) -> None:
    data = pil_bytes(gradient(), "PNG")
    path = tmp_path / "g.png"
    path.write_bytes(data)
    load = {
        "bytes": lambda: tamrix.Image.decode(data),
        "bytearray": lambda: tamrix.Image.decode(bytearray(data)),
        "memoryview": lambda: tamrix.Image.decode(memoryview(data)),
        "strided": lambda: tamrix.Image.decode(memoryview(bytes(b for c in data for b in (c, 0)))[::2]),
        "path": lambda: tamrix.Image.open(str(path)),
        "pathlike": lambda: tamrix.Image.open(path),
    }[source]
    assert load() == tamrix.Image.from_array(gradient())


# Output format, file name, Pillow's name for it, whether the pixels come back exactly.
OUTPUTS = [
    ("png", "o.png", "PNG", True),
    ("jpeg", "o.JPG", "JPEG", False),
    ("jpg", "o.jpeg", "JPEG", False),
]


@pytest.mark.parametrize("fmt,name,pil_format,exact", OUTPUTS)
def test_encodes_what_pillow_reads(fmt: str, name: str, pil_format: str, exact: bool, tmp_path: pathlib.Path) -> None:
    rgba = gradient(alpha=exact)
    img = tamrix.Image.from_array(rgba)
    data = img.encode(fmt)
    img.save(tmp_path / name)
    assert (tmp_path / name).read_bytes() == data
    decoded = PILImage.open(io.BytesIO(data))
    assert decoded.format == pil_format
    theirs = np.asarray(decoded.convert("RGBA")).astype(int)
    if exact:
        assert (theirs == img.to_array("RGBA")).all()
        opaque = rgba[..., 3] == 255
        assert (theirs[opaque] == rgba[opaque]).all()
    else:
        assert np.abs(theirs[..., :3] - rgba[..., :3].astype(int)).mean() < 4


def test_jpeg_quality_changes_the_size() -> None:
    img = tamrix.Image.from_array(np.random.default_rng(1).integers(0, 256, (64, 64, 3), np.uint8))
    sizes = [len(img.encode("jpeg", quality=q)) for q in (10, 85, 100)]
    assert sizes == sorted(sizes) and sizes[0] < sizes[2]
    assert img.encode("jpeg") == img.encode("jpeg", quality=85)


# Operation, expected size for a 48 x 32 source.
SIZES = [
    (lambda i: i.resize(24, 16), (24, 16)),
    (lambda i: i.resize(96), (96, 64)),
    (lambda i: i.resize(0, 8), (12, 8)),
    (lambda i: i.resize(0, 0), (0, 0)),
    (lambda i: i.fill(20, 20), (20, 20)),
    (lambda i: i.fill(0, 20), (0, 0)),
    (lambda i: i.rotate(90), (32, 48)),
    (lambda i: i.rotate(180), (48, 32)),
    (lambda i: i.rotate(45), None),
    (lambda i: i.blur(1.5), (48, 32)),
    (lambda i: i.grayscale(), (48, 32)),
    (lambda i: i.brightness(20), (48, 32)),
    (lambda i: i.contrast(-30), (48, 32)),
]


@pytest.mark.parametrize("op,size", SIZES)
def test_operations_give_new_images(op, size) -> None:  # type: ignore[no-untyped-def]
    src = tamrix.Image.from_array(gradient())
    before = src.to_array("native").copy()
    out = op(src)
    assert (src.to_array("native") == before).all(), "the source changed"
    if size is None:
        assert out.width > 48 and out.height > 32
    else:
        assert out.size == size


def test_right_angle_rotation_moves_pixels_like_numpy() -> None:
    rgba = gradient(alpha=False)
    turned = tamrix.Image.from_array(rgba).rotate(90).to_array("RGBA")
    assert (turned == np.rot90(rgba)).all()


def test_grayscale_matches_pillow_luma() -> None:
    rgba = gradient(alpha=False)
    ours = tamrix.Image.from_array(rgba).greyscale().to_array("RGB").astype(int)
    luma = np.asarray(PILImage.fromarray(rgba).convert("RGB").convert("L")).astype(int)
    assert (ours[..., 0] == ours[..., 1]).all() and (ours[..., 1] == ours[..., 2]).all()
    assert np.abs(ours[..., 0] - luma).max() <= 1


def test_brightness_and_contrast_limits() -> None:
    img = tamrix.Image.from_array(gradient(alpha=False))
    assert (img.brightness(100).to_array("RGB") == 255).all()
    assert (img.brightness(-500).to_array("RGB") == 0).all()
    assert (img.contrast(-100).to_array("RGB") == 128).all()
    assert set(np.unique(img.contrast(100).to_array("RGB"))) <= {0, 255}


def test_fingerprint_and_palette_match_the_tool(sample: pathlib.Path, root: pathlib.Path) -> None:
    tool = root / "build" / "bin" / "tamrix"
    if not tool.exists():
        pytest.skip("the tool is built in another build folder")
    out = subprocess.run([str(tool), str(sample)], capture_output=True, text=True, check=True).stdout
    img = tamrix.Image.open(sample)
    assert f"{img.fingerprint():016X}" in out
    listed = re.findall(r"- (#[0-9A-F]{6}) \((\d+)\)", out)
    assert [(e.hex, str(e.count)) for e in img.palette(5)] == listed


def test_fingerprint_tells_alike_from_different() -> None:
    rgba = gradient(64, 64, alpha=False)
    a = tamrix.Image.from_array(rgba)
    assert (a.fingerprint() ^ a.resize(200).fingerprint()).bit_count() <= 4
    assert (a.fingerprint() ^ a.rotate(90).fingerprint()).bit_count() > 10
    assert tamrix.Image.new(4, 4).fingerprint() == 2**64 - 1


def test_palette_entries() -> None:
    img = tamrix.Image.new(10, 10, "#ff0000")
    (entry,) = img.palette()
    assert (entry.hex, entry.count, entry.color) == ("#FF0000", 10000, (255, 0, 0, 255))
    assert img.palette(0) == []


def test_error_codes_mirror_the_library() -> None:
    names = [c.name.lower().replace("_", " ") for c in tamrix.ErrorCode]
    assert names == tamrix._tamrix._error_code_names


def truncated_png() -> bytes:
    return pil_bytes(gradient(), "PNG")[:-40]


# Call, exception class, builtin it must also be, code, message (a regular expression).
ERRORS = [
    (lambda p: tamrix.Image.open(p / "missing.png"), tamrix.NotFoundError, FileNotFoundError,
     tamrix.ErrorCode.NOT_FOUND, r"file not found: .*missing\.png"),
    (lambda p: tamrix.Image.open(""), tamrix.InvalidArgumentError, ValueError,
     tamrix.ErrorCode.INVALID_ARGUMENT, r"path is empty"),
    (lambda p: tamrix.Image.decode(b"not an image at all"), tamrix.UnsupportedError, ValueError,
     tamrix.ErrorCode.UNSUPPORTED, r"decode image failed: image: unknown format"),
    (lambda p: tamrix.Image.decode(truncated_png()), tamrix.CorruptError, ValueError,
     tamrix.ErrorCode.CORRUPT, r"decode image failed: "),
    (lambda p: tamrix.Image.open(p), tamrix.IoError, OSError, tamrix.ErrorCode.IO, r"."),
    (lambda p: tamrix.Image.new(0, 0).encode("png"), tamrix.InvalidArgumentError, ValueError,
     tamrix.ErrorCode.INVALID_ARGUMENT, r"png: invalid format: invalid image size: 0x0"),
    (lambda p: tamrix.Image.new(2, 2).encode("gif"), tamrix.InvalidArgumentError, ValueError,
     tamrix.ErrorCode.INVALID_ARGUMENT, r"unknown image format: gif"),
    (lambda p: tamrix.Image.new(2, 2).save(p / "no" / "dir" / "x.png"), tamrix.NotFoundError, FileNotFoundError,
     tamrix.ErrorCode.NOT_FOUND, r"save image failed: "),
    # Sizes that would ask for gigabytes are refused before anything is allocated.
    (lambda p: tamrix.Image.new(100000, 100000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 32767x32767 pixels is over max_pixels\(\)"),
    (lambda p: tamrix.Image.new(20, 10).resize(30000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 30000x15000 pixels"),
    (lambda p: tamrix.Image.new(20, 10).fill(20000, 20000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 20000x20000 pixels"),
    (lambda p: tamrix.captcha(width=30000, height=30000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 30000x30000 pixels"),
    (lambda p: tamrix.qr_code("x", 30000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 30000x30000 pixels"),
    (lambda p: tamrix.barcode("x", 30000, 30000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 30000x30000 pixels"),
    (lambda p: tamrix.image_preview(p / "x.png", p / "y.png", 30000, 30000), tamrix.TooLargeError, ValueError,
     tamrix.ErrorCode.TOO_LARGE, r"image of 30000x30000 pixels"),
]


@pytest.mark.parametrize("call,cls,builtin,code,message", ERRORS)
def test_errors_are_library_errors_and_builtins(call, cls, builtin, code, message, tmp_path) -> None:  # type: ignore[no-untyped-def]
    with pytest.raises(cls) as caught:
        call(tmp_path)
    assert isinstance(caught.value, builtin) and isinstance(caught.value, tamrix.Error)
    assert caught.value.code == code
    assert re.match(message, str(caught.value))


def test_too_large_is_refused_before_decoding() -> None:
    data = pil_bytes(gradient(), "PNG")
    limit = tamrix.max_pixels()
    tamrix.set_max_pixels(100)
    try:
        with pytest.raises(tamrix.TooLargeError) as caught:
            tamrix.Image.decode(data)
        assert isinstance(caught.value, ValueError) and caught.value.code == tamrix.ErrorCode.TOO_LARGE
    finally:
        tamrix.set_max_pixels(0)
    assert tamrix.max_pixels() == limit

