#!/usr/bin/env python3
"""Benchmarks of the tamrix Python package against its peers, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench.py [--quick] [section...]

Sections (all by default):
  threads      tamrix.thumbnail (decode, cover 320x180, JPEG) of a 12 MP JPEG, 1 Python thread vs
               14, the library on each caller's thread alone (set_threads(1))
  pillow       open + resize 800x600 Lanczos + save JPEG, one thread, tamrix vs Pillow
  fingerprint  a fingerprint batch, one thread, tamrix vs a pHash reference in Pillow + numpy
  overhead     the fingerprint of a 64x64 image, from Python vs the same call from C++
  codes        the degraded code set: texts read right and wrong, tamrix vs zxing-cpp and zbar
  json         loads/dumps vs the json module; parse_time vs datetime/email.utils
  memory       RSS drift over 100,000 mixed operations in one process

Peers run in the same process, interleaved round by round; the best round counts. The
machine may be shared: say so beside any figure taken from here.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import datetime
import email.utils
import hashlib
import io
import json
import os
import pathlib
import pickle
import resource
import subprocess
import sys
import time
from typing import Any, Callable

import numpy as np
from PIL import Image as PILImage

import tamrix

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "bench" / "data"


def best_of(rounds: int, runs: dict[str, Callable[[], Any]]) -> dict[str, float]:
    """Seconds of each run, the best of `rounds` interleaved rounds."""
    best = {name: float("inf") for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


def photo() -> bytes:
    path = DATA / "photo-4000x3000.jpg"
    if not path.exists():
        subprocess.run([str(ROOT / "scripts" / "make-bench-images")], check=True, stdout=subprocess.DEVNULL)
    return path.read_bytes()


def bench_threads(quick: bool) -> None:
    data = photo()
    jobs = 14 if quick else 42

    # Each call on its caller's thread alone (the embedding rule for many calling threads), so
    # that the threads, not the library's pool, spread the work.
    tamrix.set_threads(1)

    def one(_: int) -> int:
        return len(tamrix.thumbnail(data, 320, 180, crop=True)["data"])

    def serial() -> None:
        for i in range(jobs):
            one(i)

    def threaded() -> None:
        with concurrent.futures.ThreadPoolExecutor(14) as pool:
            list(pool.map(one, range(jobs)))

    t = best_of(2 if quick else 3, {"1 thread": serial, "14 threads": threaded})
    for name, run in (("1 thread", serial), ("14 threads", threaded)):
        cpu, wall = time.process_time(), time.perf_counter()
        run()
        busy = (time.process_time() - cpu) / (time.perf_counter() - wall)
        print(f"threads: {name}: {jobs / t[name]:6.2f} images/s, {busy:.1f} cores busy")
    print(f"threads: 14 threads / 1 thread = {t['1 thread'] / t['14 threads']:.2f}x (goal >= 10x)")
    # The ceiling this machine gives right now: the same with a call that only computes
    # (hashlib releases the GIL for large inputs too).
    block = os.urandom(1 << 24)
    hashes = jobs * 2

    def hash_serial() -> None:
        for _ in range(hashes):
            hashlib.sha256(block).digest()

    def hash_threaded() -> None:
        with concurrent.futures.ThreadPoolExecutor(14) as pool:
            list(pool.map(lambda _: hashlib.sha256(block).digest(), range(hashes)))

    h = best_of(2 if quick else 3, {"1": hash_serial, "14": hash_threaded})
    print(f"threads: the machine's ceiling now (sha256 of 16 MiB, same threads): {h['1'] / h['14']:.2f}x")
    tamrix.set_threads(0)


def bench_pillow(quick: bool) -> None:
    data = photo()
    src = DATA / "photo-4000x3000.jpg"

    def ours() -> None:
        tamrix.Image.open(src).resize(800, 600).encode("jpeg", quality=85)

    def theirs() -> None:
        with PILImage.open(src) as im:
            out = io.BytesIO()
            im.resize((800, 600), PILImage.LANCZOS).save(out, "JPEG", quality=85)

    del data
    t = best_of(3 if quick else 7, {"tamrix": ours, "Pillow": theirs})
    print(f"pillow: 12 MP JPEG -> 800x600 Lanczos -> JPEG q85: tamrix {t['tamrix'] * 1e3:.1f} ms, "
          f"Pillow {t['Pillow'] * 1e3:.1f} ms, Pillow / tamrix = {t['Pillow'] / t['tamrix']:.2f}x (goal >= 2x)")


_DCT32 = np.array([[np.cos(np.pi * k * (2 * n + 1) / 64) for n in range(32)] for k in range(32)]) * 2


def phash_reference(image: PILImage.Image) -> int:
    """The perceptual hash as image hashing libraries compute it: 32x32 grey (Lanczos), a 2-D
    DCT-II (the unnormalised transform of scipy.fftpack.dct, as a matrix product), the 8x8
    lowest frequencies against their median."""
    pixels = np.asarray(image.convert("L").resize((32, 32), PILImage.LANCZOS), dtype=np.float64)
    dct = _DCT32 @ pixels @ _DCT32.T
    low = dct[:8, :8]
    bits = (low > np.median(low)).ravel()
    return int(sum(1 << i for i, b in enumerate(bits) if b))


def bench_fingerprint(quick: bool) -> None:
    base = PILImage.open(DATA / "photo-1000x750.jpg").convert("RGB").resize((640, 480))
    count = 50 if quick else 200
    rng = np.random.default_rng(5)
    arrays = [np.ascontiguousarray(np.roll(np.asarray(base), int(rng.integers(0, 640)), axis=1)) for _ in range(count)]
    ours_images = [tamrix.Image.from_array(a) for a in arrays]
    pil_images = [PILImage.fromarray(a) for a in arrays]
    t = best_of(3, {
        "tamrix": lambda: [i.fingerprint() for i in ours_images],
        "pHash (Pillow + numpy)": lambda: [phash_reference(i) for i in pil_images],
    })
    per = {k: v / count * 1e6 for k, v in t.items()}
    print(f"fingerprint: 640x480, {count} images, one thread: tamrix {per['tamrix']:.0f} us, "
          f"reference {per['pHash (Pillow + numpy)']:.0f} us an image, "
          f"{t['pHash (Pillow + numpy)'] / t['tamrix']:.1f}x (goal >= 20x per core)")
    if os.cpu_count():
        cpu_start = time.process_time()
        wall_start = time.perf_counter()
        for i in ours_images:
            i.fingerprint()
        busy = (time.process_time() - cpu_start) / (time.perf_counter() - wall_start)
        print(f"fingerprint: tamrix keeps {busy:.2f} cores busy on that batch")


def cxx_fingerprint_ns() -> float | None:
    exe = ROOT / "build" / "bench" / "effect_bench"
    if not exe.exists():
        return None
    out = subprocess.run([str(exe), "--benchmark_filter=BM_PHash64$", "--benchmark_format=json"],
                         capture_output=True, text=True)
    if out.returncode != 0 or not out.stdout.strip():
        return None
    runs = json.loads(out.stdout)["benchmarks"]
    return float(runs[0]["real_time"]) if runs else None


def make_photo(w: int, h: int) -> np.ndarray:
    """The picture of bench/photo.hpp's MakePhoto, pixel for pixel."""
    out = np.empty((h, w, 4), np.uint8)
    s = 12345
    for y in range(h):
        for x in range(w):
            s = (s * 1664525 + 1013904223) & 0xFFFFFFFF
            out[y, x] = ((x * 200 // w + (s >> 28)) & 255, (y * 200 // h + (s >> 27 & 15)) & 255,
                         ((x + y) * 100 // (w + h) + (s >> 24 & 15)) & 255, 255)
    return out


def bench_overhead(quick: bool) -> None:
    img = tamrix.Image.from_array(make_photo(64, 64))  # the picture of the C++ benchmark
    n = 20000 if quick else 100000
    fp = img.fingerprint
    py_ns, cxx_ns = float("inf"), float("inf")
    for _ in range(3 if quick else 5):  # interleaved with the C++ runs
        start = time.perf_counter_ns()
        for _ in range(n):
            fp()
        py_ns = min(py_ns, (time.perf_counter_ns() - start) / n)
        cxx = cxx_fingerprint_ns()
        if cxx is None:
            break
        cxx_ns = min(cxx_ns, cxx)
    if cxx_ns == float("inf"):
        print(f"overhead: Python {py_ns:.0f} ns a call (build/bench/effect_bench with BM_PHash64 not found)")
    else:
        print(f"overhead: fingerprint of 64x64: Python {py_ns:.0f} ns, C++ {cxx_ns:.0f} ns, "
              f"{py_ns / cxx_ns:.2f}x (goal <= 1.3x)")


def read_with(reader: str, path: str) -> list[str]:
    """The texts one reader finds in the image at `path` (the first of each peer's results)."""
    img = tamrix.Image.open(path)
    if reader.startswith("tamrix"):
        code = tamrix.read_code(img, "thorough" if reader == "tamrix thorough" else "specified")
        return [code.text] if code else []
    rgb = np.asarray(img.to_array("RGB"))
    if reader == "zxing-cpp":
        import zxingcpp

        return [r.text for r in zxingcpp.read_barcodes(rgb)][:1]
    from pyzbar import pyzbar

    return [r.data.decode("utf-8", "replace") for r in pyzbar.decode(PILImage.fromarray(rgb))][:1]


def serve_reader(reader: str) -> int:
    """Reads image paths from standard input, answers one JSON line each (a child process, so
    that a reader that crashes costs only the image it crashed on)."""
    for line in sys.stdin:
        start = time.perf_counter()
        texts = read_with(reader, line.rstrip("\n"))
        print(json.dumps({"texts": texts, "seconds": time.perf_counter() - start}), flush=True)
    return 0


def run_reader(reader: str, paths: list[str]) -> list[dict[str, Any] | None]:
    """Each image's answer from a child process serving `reader`; None where it crashed."""
    results: list[dict[str, Any] | None] = []
    while len(results) < len(paths):
        rest = paths[len(results):]
        child = subprocess.run([sys.executable, __file__, "--reader", reader], input="\n".join(rest) + "\n",
                               capture_output=True, text=True)
        answers = [json.loads(line) for line in child.stdout.splitlines()]
        results.extend(answers)
        if child.returncode != 0 and len(results) < len(paths):
            results.append(None)
    return results


def bench_codes(quick: bool) -> None:
    manifest = DATA / "code-set" / "manifest.tsv"
    if not manifest.exists():
        subprocess.run([str(ROOT / "scripts" / "make-code-set"), "--tool", str(ROOT / "build" / "bin" / "tamrix")],
                       check=True, stdout=subprocess.DEVNULL)
    rows = [line.split("\t") for line in manifest.read_text().splitlines()[1:] if line.strip()]
    if quick:
        rows = rows[::4]
    paths = [str(manifest.parent / row[0]) for row in rows]
    kinds = [row[1] for row in rows]
    expected = [normalise(bytes.fromhex(row[4]).decode("utf-8"), row[1]) for row in rows]
    for reader in ("tamrix thorough", "tamrix specified", "zxing-cpp", "zbar"):
        answers = run_reader(reader, paths)
        read = [normalise(a["texts"][0], k) if a and a["texts"] else None for a, k in zip(answers, kinds)]
        right = sum(1 for r, e in zip(read, expected) if r is not None and r == e)
        wrong = sum(1 for r, e in zip(read, expected) if r is not None and r != e)
        crashed = sum(1 for a in answers if a is None)
        secs = sum(a["seconds"] for a in answers if a) / len(paths)
        print(f"codes: {reader:16s} read {right:3d} of {len(paths)}, {wrong} wrong, {crashed} crashed, "
              f"{secs * 1e3:.1f} ms an image")


def upce_to_upca(text: str) -> str:
    """The 12-digit UPC-A text of an 8-digit UPC-E symbol."""
    d, last = text[1:7], text[6]
    if last in "012":
        body = d[0:2] + last + "0000" + d[2:5]
    elif last == "3":
        body = d[0:3] + "00000" + d[3:5]
    elif last == "4":
        body = d[0:4] + "00000" + d[4]
    else:
        body = d[0:5] + "0000" + last
    return text[0] + body + text[7]


def normalise(text: str, symbology: str = "") -> str:
    """One spelling per symbol: UPC-A as 12 digits (some readers give the 13-digit EAN-13 text)
    and UPC-E expanded to its UPC-A digits (some readers expand it)."""
    if symbology == "UPC-E" and len(text) == 8 and text.isdigit():
        text = upce_to_upca(text)
    return text[1:] if len(text) == 13 and text.startswith("0") and text.isdigit() else text


def bench_json(quick: bool) -> None:
    doc = {"users": [{"id": i, "name": f"user{i}", "score": i * 0.25, "tags": ["a", "b"], "ok": i % 2 == 0,
                      "note": None} for i in range(2000)]}
    text = json.dumps(doc)
    small = '{"a": 1, "b": [1, 2, 3], "c": "text"}'
    r = 3 if quick else 7
    for label, runs in [
        ("loads 2000 records", {"tamrix": lambda: tamrix.loads(text), "json": lambda: json.loads(text)}),
        ("dumps 2000 records", {"tamrix": lambda: tamrix.dumps(doc), "json": lambda: json.dumps(doc)}),
        ("loads small x1000", {"tamrix": lambda: [tamrix.loads(small) for _ in range(1000)],
                               "json": lambda: [json.loads(small) for _ in range(1000)]}),
    ]:
        t = best_of(r, runs)
        print(f"json: {label}: tamrix {t['tamrix'] * 1e3:.2f} ms, json {t['json'] * 1e3:.2f} ms, "
              f"json / tamrix = {t['json'] / t['tamrix']:.2f}x")
    iso = "2024-03-05T14:07:09+08:00"
    rfc = "Tue, 05 Mar 2024 06:07:09 GMT"
    n = 2000
    for label, runs in [
        ("ISO 8601", {"tamrix": lambda: [tamrix.parse_time(iso) for _ in range(n)],
                      "datetime.fromisoformat": lambda: [datetime.datetime.fromisoformat(iso) for _ in range(n)]}),
        ("RFC 1123", {"tamrix": lambda: [tamrix.parse_time(rfc) for _ in range(n)],
                      "email.utils": lambda: [email.utils.parsedate_to_datetime(rfc) for _ in range(n)]}),
        ("layout", {"tamrix": lambda: [tamrix.parse_time("2024-03-05 14:07:09") for _ in range(n)],
                    "datetime.strptime": lambda: [datetime.datetime.strptime("2024-03-05 14:07:09", "%Y-%m-%d %H:%M:%S")
                                                  for _ in range(n)]}),
    ]:
        t = best_of(r, runs)
        other = [k for k in t if k != "tamrix"][0]
        print(f"time: {label}: tamrix {t['tamrix'] / n * 1e6:.2f} us, {other} {t[other] / n * 1e6:.2f} us, "
              f"{other} / tamrix = {t[other] / t['tamrix']:.2f}x")


def rss_mb() -> float:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def bench_memory(quick: bool) -> None:
    src = tamrix.Image.from_array(np.random.default_rng(4).integers(0, 256, (120, 160, 4), np.uint8))
    png = src.encode("png")
    qr = tamrix.qr_code("memory")
    ops: list[Callable[[], Any]] = [
        lambda: tamrix.Image.decode(png),
        lambda: src.resize(80).encode("jpeg"),
        lambda: src.fingerprint(),
        lambda: src.palette(),
        lambda: src.blur(1).rotate(30),
        lambda: tamrix.read_code(qr),
        lambda: tamrix.qr_code("x" * 40),
        lambda: pickle.loads(pickle.dumps(src, protocol=5)),
        lambda: src.to_array(),
        lambda: tamrix.Image.from_array(np.zeros((10, 10, 3), np.uint8)),
        lambda: tamrix.loads(tamrix.dumps({"a": [1, 2.5, "x"]})),
        lambda: tamrix.parse_time("2024-03-05 14:07:09"),
        lambda: memoryview(src).tobytes(),
        lambda: tamrix.captcha(),
    ]

    def failing() -> None:
        try:
            tamrix.Image.decode(b"junk")
        except tamrix.Error:
            pass

    ops.append(failing)
    total = 20000 if quick else 100000
    warm = total // 10
    marks = []
    for i in range(total):
        ops[i % len(ops)]()
        if i + 1 == warm or (i + 1) % (total // 5) == 0:
            marks.append((i + 1, rss_mb()))
    drift = marks[-1][1] - marks[0][1]
    print("memory: RSS (MB) after " + ", ".join(f"{n}: {m:.1f}" for n, m in marks))
    print(f"memory: drift from {warm} to {total} operations: {drift:+.2f} MB (goal < 5 MB); "
          f"peak {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")


SECTIONS = {
    "threads": bench_threads,
    "pillow": bench_pillow,
    "fingerprint": bench_fingerprint,
    "overhead": bench_overhead,
    "codes": bench_codes,
    "json": bench_json,
    "memory": bench_memory,
}


def main() -> int:
    parser = argparse.ArgumentParser(description="tamrix Python benchmarks")
    parser.add_argument("--quick", action="store_true", help="fewer rounds and images")
    parser.add_argument("--reader", help=argparse.SUPPRESS)
    parser.add_argument("sections", nargs="*", choices=[[], *SECTIONS], default=[])
    args = parser.parse_args()
    if args.reader:
        return serve_reader(args.reader)
    print(f"python {sys.version.split()[0]}, tamrix from {pathlib.Path(tamrix.__file__).parent}, "
          f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f}")
    for name in args.sections or SECTIONS:
        SECTIONS[name](args.quick)
    return 0


if __name__ == "__main__":
    sys.exit(main())
