"""open_photo and thumbnail: EXIF orientation applied (judged by where a marker lands), WebP and
AVIF read and written (Pillow and the reference decoders read what we write), code positions."""

from __future__ import annotations

import io
import subprocess

import numpy as np
import pytest
from PIL import Image as PILImage

import tamrix

# Where a red quarter at the stored top left lands upright, per EXIF orientation: 0 top left,
# 1 top right, 2 bottom right, 3 bottom left.
RED_CORNER = {1: 0, 2: 1, 3: 2, 4: 3, 5: 0, 6: 1, 7: 2, 8: 3}


def marker_jpeg(orientation: int) -> bytes:
    pixels = np.full((64, 96, 3), 90, dtype=np.uint8)
    pixels[:32, :48] = (220, 20, 20)
    exif = PILImage.Exif()
    exif[0x0112] = orientation
    out = io.BytesIO()
    PILImage.fromarray(pixels).save(out, "JPEG", quality=95, exif=exif.tobytes())
    return out.getvalue()


def red_corner(img: tamrix.Image) -> int:
    a = img.to_array("RGBA")
    h, w = a.shape[:2]
    for corner, (x, y) in enumerate([(w // 4, h // 4), (3 * w // 4, h // 4), (3 * w // 4, 3 * h // 4),
                                      (w // 4, 3 * h // 4)]):
        if a[y, x, 0] > 180:
            return corner
    return -1


@pytest.mark.parametrize("orientation", range(1, 9))
def test_open_photo_turns_the_picture_upright(orientation: int) -> None:
    data = marker_jpeg(orientation)
    photo = tamrix.open_photo(data)
    assert (photo.format, photo.orientation, photo.profile) == ("jpeg", orientation, None)
    assert red_corner(photo.image) == RED_CORNER[orientation]
    assert photo.image.size == ((64, 96) if orientation >= 5 else (96, 64)) == photo.original_size
    assert red_corner(tamrix.open_photo(data, orient=False).image) == 0


@pytest.mark.parametrize("fmt,judge", [("webp", ["dwebp", "-quiet", "IN", "-o", "OUT"]),
                                        ("avif", ["avifdec", "IN", "OUT"])])
def test_thumbnails_in_webp_and_avif_are_read_by_their_reference_decoders(tmp_path, fmt: str,
                                                                          judge: list[str]) -> None:
    t = tamrix.thumbnail(marker_jpeg(6), 40, 40, format=fmt)
    assert (t["width"], t["height"], t["orientation"], t["profile"]) == (27, 40, 6, None)
    src, out = tmp_path / f"t.{fmt}", tmp_path / "judged.png"
    src.write_bytes(t["data"])
    subprocess.run([str(src) if a == "IN" else str(out) if a == "OUT" else a for a in judge], check=True)
    assert PILImage.open(out).size == (27, 40)
    again = tamrix.open_photo(src)  # and read back by us, from a path
    assert again.format == fmt and again.image.size == (27, 40)


def test_thumbnail_cover_and_errors(tmp_path) -> None:
    t = tamrix.thumbnail(marker_jpeg(1), 30, 30, crop=True, format="png")
    assert PILImage.open(io.BytesIO(t["data"])).size == (30, 30)
    with pytest.raises(tamrix.InvalidArgumentError):
        tamrix.thumbnail(marker_jpeg(1), 0, 0)
    with pytest.raises(FileNotFoundError):
        tamrix.thumbnail(tmp_path / "missing.jpg", 10)
    with pytest.raises(tamrix.CorruptError):
        tamrix.open_photo(b"\x89PNG\r\n\x1a\nbroken")


def test_open_photo_recovers_a_jpeg_cut_short() -> None:
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, 256, (64, 48, 3), dtype=np.uint8)
    buf = io.BytesIO()
    PILImage.fromarray(pixels).save(buf, "JPEG", quality=90)
    whole = buf.getvalue()
    cut = whole[: len(whole) * 2 // 3]
    with pytest.raises(tamrix.CorruptError):
        tamrix.open_photo(cut)
    photo = tamrix.open_photo(cut, recover=True)
    assert photo.partial and "premature end of data segment" in photo.warning
    assert photo.image.size == (48, 64)
    full = tamrix.open_photo(whole, recover=True)
    assert not full.partial and full.warning is None
    # The block rows before the cut are the whole file's.
    assert np.array_equal(np.asarray(photo.image)[:8], np.asarray(full.image)[:8])


def test_read_codes_tells_where_each_code_lies() -> None:
    code = tamrix.read_codes(tamrix.qr_code("where am I", 200))[0]
    xs = [x for x, _ in code.position]
    ys = [y for _, y in code.position]
    assert code.text == "where am I" and len(code.position) == 4
    assert 0 < min(xs) < max(xs) < 200 and 0 < min(ys) < max(ys) < 200
