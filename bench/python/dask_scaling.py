#!/usr/bin/python3
"""Thumbnails on a local Dask cluster of N worker processes with one thread each, N = 1, 2, 4,
8, 14 (or as many as the machine has), against the same batch run as that many tamrix-thumb
processes side by side. Prints images/s, the speed-up over one worker, and the engine's cost.

The set: the wallpaper photos of plasma-workspace-wallpapers as JPEG quality 90 (made once into
bench/data/thumb-set), each listed sixteen times.
Usage: bench/python/dask_scaling.py [BUILD-DIR]   (default build; needs build/python)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, os.path.join(BUILD, "python"))

import tamrix.dask  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

SET = os.path.join(ROOT, "bench", "data", "thumb-set")
SIZE = (320, 180)


def make_set():
    from PIL import Image

    os.makedirs(SET, exist_ok=True)
    out = []
    for name in sorted(os.listdir("/usr/share/wallpapers")):
        folder = os.path.join("/usr/share/wallpapers", name, "contents", "images")
        if not os.path.isdir(folder):
            continue
        sizes = [f for f in os.listdir(folder) if "x" in f and f.split("x")[0].isdigit()]
        best = max(sizes, key=lambda f: int(f.split("x")[0]) * int(f.split("x")[1].split(".")[0]), default=None)
        if not best:
            continue
        dest = os.path.join(SET, name + ".jpg")
        if not os.path.exists(dest):
            Image.open(os.path.join(folder, best)).convert("RGB").save(dest, quality=90)
        out.append(dest)
    return out


def dask_rate(paths, workers, out):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        tamrix.dask.thumbnails(paths[:workers], out, SIZE, True).compute()  # warm up every worker
        start = time.perf_counter()
        records = tamrix.dask.thumbnails(paths, out, SIZE, True).compute()  # partitions of ~100 ms
        spent = time.perf_counter() - start
        assert all("out" in r for r in records), [r for r in records if "out" not in r][:3]
    return len(paths) / spent


def thumb_rate(paths, procs, out):
    thumb = os.path.join(BUILD, "bin", "tamrix-thumb")
    if not os.access(thumb, os.X_OK):
        return None
    start = time.perf_counter()
    subprocess.run(["xargs", "-P", str(procs), "-n", str(max(1, len(paths) // (procs * 4))), thumb, "-s",
                    f"{SIZE[0]}x{SIZE[1]}", "--crop", "-o", out], input="\n".join(paths), text=True, check=True,
                   stdout=subprocess.DEVNULL)
    return len(paths) / (time.perf_counter() - start)


def main():
    paths = make_set() * 16
    counts = [n for n in (1, 2, 4, 8, 14) if n <= os.cpu_count()]
    base = None
    print(f"### thumbnails {SIZE[0]}x{SIZE[1]} cover of {len(paths)} JPEGs ({len(paths) // 16} photos x 16)")
    print("| worker processes | Dask images/s | speed-up | tamrix-thumb processes images/s | Dask / tamrix-thumb |")
    print("|---|---|---|---|---|")
    for n in counts:
        out = tempfile.mkdtemp()
        try:
            rate = dask_rate(paths, n, out)
            shutil.rmtree(out)
            os.makedirs(out)
            direct = thumb_rate(paths, n, out)
        finally:
            shutil.rmtree(out, ignore_errors=True)
        base = base or rate
        d = f"{direct:.1f}" if direct else "-"
        ratio = f"{rate / direct:.2f}" if direct else "-"
        print(f"| {n} | {rate:.1f} | {rate / base:.2f}x | {d} | {ratio} |", flush=True)


if __name__ == "__main__":
    main()
