#!/usr/bin/env python3
"""Makes a JPEG thumbnail of every image named on the command line, several at once.

    python3 thumbnail.py --size 320x180 --out thumbs photo1.jpg photo2.png ...

The decoding, cropping and encoding run without the GIL, so a thread pool uses every core.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import pathlib
import sys

import tamrix


def thumbnail(src: pathlib.Path, out_dir: pathlib.Path, width: int, height: int) -> pathlib.Path:
    out = out_dir / (src.stem + ".jpg")
    tamrix.Image.open(src).fill(width, height).save(out, quality=80)
    return out


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0] if __doc__ else None)
    parser.add_argument("--size", default="320x180", help="WIDTHxHEIGHT of the thumbnails")
    parser.add_argument("--out", default="thumbs", type=pathlib.Path, help="output folder")
    parser.add_argument("images", nargs="+", type=pathlib.Path)
    args = parser.parse_args(argv)
    width, height = (int(v) for v in str(args.size).lower().split("x"))
    out_dir: pathlib.Path = args.out
    out_dir.mkdir(parents=True, exist_ok=True)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        jobs = {pool.submit(thumbnail, src, out_dir, width, height): src for src in args.images}
        for job in concurrent.futures.as_completed(jobs):
            try:
                print(f"{jobs[job]} -> {job.result()}")
            except tamrix.Error as e:
                failed += 1
                print(f"{jobs[job]}: {e} ({e.code.name})", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
