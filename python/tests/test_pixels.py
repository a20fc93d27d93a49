"""Pixels shared with Python: the buffer protocol, arrays both ways (with and without numpy),
pickling with out-of-band buffers, multiprocessing, and work done without the GIL."""

from __future__ import annotations

import concurrent.futures
import multiprocessing
import pickle
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import tamrix
from conftest import gradient, premultiplied_bgra


def test_buffer_shares_the_native_memory() -> None:
    img = tamrix.Image.from_array(gradient())
    view = memoryview(img)
    assert view.readonly and view.shape == (32, 48, 4) and view.strides == (48 * 4, 4, 1) and view.format == "B"
    native = np.asarray(img)
    assert np.shares_memory(native, np.asarray(view))
    assert np.shares_memory(native, np.asarray(img))
    assert (native == premultiplied_bgra(gradient())).all()
    with pytest.raises(ValueError):
        native[0, 0, 0] = 1


def test_buffer_outlives_its_image() -> None:
    view = memoryview(tamrix.Image.new(3, 2, "#10203040"))
    expected = premultiplied_bgra(np.array([[[0x10, 0x20, 0x30, 0x40]]], np.uint8)).tobytes()
    assert view.tobytes() == expected * 6


# Source array, mode of to_array, what it must give back.
ROUND_TRIPS = [
    ("opaque RGBA", gradient(alpha=False), "RGBA", gradient(alpha=False)),
    ("RGB in, RGBA out", gradient(alpha=False)[..., :3].copy(), "RGBA", gradient(alpha=False)),
    ("RGBA in, RGB out", gradient(alpha=False), "RGB", gradient(alpha=False)[..., :3]),
    ("translucent, native", gradient(), "native", premultiplied_bgra(gradient())),
    ("one pixel", np.array([[[1, 2, 3, 255]]], np.uint8), "RGBA", np.array([[[1, 2, 3, 255]]], np.uint8)),
    ("empty", np.zeros((0, 5, 4), np.uint8), "RGBA", np.zeros((0, 5, 4), np.uint8)),
]


@pytest.mark.parametrize("name,src,mode,expected", ROUND_TRIPS, ids=[r[0] for r in ROUND_TRIPS])
def test_arrays_round_trip(name: str, src: np.ndarray, mode: str, expected: np.ndarray) -> None:
    out = tamrix.Image.from_array(src).to_array(mode)  # type: ignore[arg-type]
    assert isinstance(out, np.ndarray) and out.dtype == np.uint8
    assert out.shape == expected.shape and (out == expected).all()


def test_translucent_pixels_match_the_decoder() -> None:
    from io import BytesIO

    from PIL import Image as PILImage

    rgba = gradient()
    png = BytesIO()
    PILImage.fromarray(rgba).save(png, "PNG")
    assert tamrix.Image.from_array(rgba) == tamrix.Image.decode(png.getvalue())
    assert (tamrix.Image.from_array(rgba).to_array() == tamrix.Image.decode(png.getvalue()).to_array()).all()


@pytest.mark.parametrize(
    "bad",
    [
        gradient()[:, ::2],  # not contiguous
        gradient().astype(np.uint16),
        gradient()[..., :2].copy(),
        gradient()[0],
        "not a buffer",
    ],
    ids=["strided", "uint16", "two channels", "two dimensions", "str"],
)
def test_from_array_refuses_other_shapes(bad: object) -> None:
    with pytest.raises(tamrix.InvalidArgumentError, match="C-contiguous height x width x 3 or 4"):
        tamrix.Image.from_array(bad)


def test_from_buffer_checks_the_length() -> None:
    rgba = gradient()
    assert tamrix.Image.from_buffer(rgba.tobytes(), 48, 32) == tamrix.Image.from_array(rgba)
    assert tamrix.Image.from_buffer(bytearray(rgba[..., :3].tobytes()), 48, 32, "RGB").size == (48, 32)
    with pytest.raises(ValueError, match="needs 6144"):
        tamrix.Image.from_buffer(rgba.tobytes()[:-1], 48, 32)
    with pytest.raises(ValueError, match="outside 0..32767"):
        tamrix.Image.from_buffer(b"", -1, 3)


WITHOUT_NUMPY = r"""
import sys
sys.modules["numpy"] = None  # import numpy now fails
import tamrix
img = tamrix.Image.from_buffer(bytes(range(18)), 3, 2, "RGB")
out = img.to_array("RGBA")
assert isinstance(out, memoryview) and out.shape == (2, 3, 4), out
assert out.tobytes() == bytes(b for i in range(0, 18, 3) for b in (i, i + 1, i + 2, 255))
view = memoryview(img)
assert view.shape == (2, 3, 4) and view.readonly
again = tamrix.Image.from_array(out)
assert again == img
import pickle
assert pickle.loads(pickle.dumps(img, protocol=5)) == img
print("ok")
"""


def test_works_without_numpy() -> None:
    run = subprocess.run([sys.executable, "-c", WITHOUT_NUMPY], capture_output=True, text=True)
    assert run.stdout.strip() == "ok", run.stderr


@pytest.mark.parametrize("protocol", [2, 4, 5])
def test_pickles_byte_exact(protocol: int) -> None:
    img = tamrix.Image.from_array(gradient())
    again = pickle.loads(pickle.dumps(img, protocol=protocol))
    assert again == img and again is not img
    assert np.asarray(again).tobytes() == np.asarray(img).tobytes()


def test_protocol_5_keeps_the_pixels_out_of_band() -> None:
    img = tamrix.Image.from_array(gradient(300, 200))
    buffers: list[pickle.PickleBuffer] = []
    stream = pickle.dumps(img, protocol=5, buffer_callback=buffers.append)
    assert len(stream) < 200, "pixels went into the stream"
    assert [memoryview(b).nbytes for b in buffers] == [300 * 200 * 4]
    assert np.shares_memory(np.asarray(memoryview(buffers[0])), np.asarray(img))
    assert pickle.loads(stream, buffers=buffers) == img


def _fingerprint_and_back(img: tamrix.Image) -> tuple[int, tamrix.Image]:
    return img.fingerprint(), img.grayscale()


@pytest.mark.parametrize("method", ["spawn", "fork"])
def test_multiprocessing(method: str) -> None:
    images = [tamrix.Image.from_array(gradient(40 + i, 30)) for i in range(3)]
    with multiprocessing.get_context(method).Pool(2) as pool:
        results = pool.map(_fingerprint_and_back, images)
    assert [r[0] for r in results] == [i.fingerprint() for i in images]
    assert [r[1] for r in results] == [i.grayscale() for i in images]


def test_threads_share_one_image() -> None:
    img = tamrix.Image.from_array(gradient(400, 300))
    expected = (img.fingerprint(), img.resize(123).to_array().tobytes(), img.blur(2) == img.blur(2))
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        got = list(pool.map(lambda _: (img.fingerprint(), img.resize(123).to_array().tobytes(), True), range(32)))
    assert all(g == expected for g in got)


def _big() -> tamrix.Image:
    return tamrix.Image.from_array(np.random.default_rng(3).integers(0, 256, (1200, 1600, 4), np.uint8))


# Calls that take long enough for another thread to run meanwhile, if the GIL is free.
BIG = _big()
BIG_PNG = BIG.encode("png")
SLOW_CALLS = [
    ("decode", lambda: tamrix.Image.decode(BIG_PNG)),
    ("encode", lambda: BIG.encode("png")),
    ("blur", lambda: BIG.blur(4)),
    ("resize", lambda: BIG.resize(3000)),
    ("read_codes", lambda: tamrix.read_codes(BIG, "thorough")),
    ("to_array", lambda: [BIG.to_array() for _ in range(20)]),
]


@pytest.mark.parametrize("name,call", SLOW_CALLS, ids=[c[0] for c in SLOW_CALLS])
def test_work_runs_without_the_gil(name: str, call) -> None:  # type: ignore[no-untyped-def]
    done = threading.Event()
    calls = 0

    def work() -> None:
        nonlocal calls
        start = time.perf_counter()
        while time.perf_counter() - start < 0.2:
            call()
            calls += 1
        done.set()

    worker = threading.Thread(target=work)
    ticks = 0
    worker.start()
    while not done.is_set():
        ticks += 1
        time.sleep(0)
    worker.join()
    # With the GIL held through each call, this thread would get about one turn per call.
    assert ticks > 100 + 2 * calls, f"{name}: {ticks} turns beside {calls} calls"
