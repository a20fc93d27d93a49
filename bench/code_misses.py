#!/usr/bin/env python3
"""Sorts the pictures of a retail set (scripts/make-retail-set) that tamrix-scan --thorough does
not read by cause, from made.tsv (how each picture was made), beside what zbarimg and zxing-cpp's
read_barcode(try_rotate) read of them, so that the causes a better reader could recover stand
out from those nobody reads.

A picture's causes are every trouble it got strongly enough to matter (several may apply; the
first that applies is its main cause, in the order of CAUSES). Prints one table of the main
causes and one of every cause, and with --list the missed pictures themselves.

Usage: bench/code_misses.py BUILD-DIR SET-DIR [--list]
"""
import collections
import concurrent.futures
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import code_set_report as report  # noqa: E402

# (name, test on the picture's record): the strongest troubles first
CAUSES = [
    ("motion >= 1.5 modules", lambda m, kind: float(m.get("motion", 0)) >= 1.5),
    ("defocus >= 0.8 modules", lambda m, kind: float(m.get("defocus", 0)) >= 0.8),
    ("glare >= 0.5", lambda m, kind: float(m.get("glare", 0)) >= 0.5),
    ("turned > 30 deg", lambda m, kind: abs(float(m.get("angle", 0))) > 30),
    ("second symbol cut", lambda m, kind: "second" in m),
    ("motion 1-1.5 modules", lambda m, kind: float(m.get("motion", 0)) >= 1.0),
    ("defocus 0.5-0.8 modules", lambda m, kind: float(m.get("defocus", 0)) >= 0.5),
    ("module < 1.6 px", lambda m, kind: float(m.get("module", 9)) < 1.6),
    ("curved >= 0.6", lambda m, kind: float(m.get("curve", 0)) >= 0.6),
    ("skew >= 0.1", lambda m, kind: float(m.get("skew", 0)) >= 0.1),
    ("JPEG quality < 50", lambda m, kind: int(m.get("quality", 99)) < 50),
    ("none of these", lambda m, kind: True),
]


def made(setdir):
    out = {}
    path = os.path.join(setdir, "made.tsv")
    if not os.path.exists(path):
        sys.exit("code_misses: %s is missing; remake the set with scripts/make-retail-set" % path)
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            name, _, how = line.rstrip("\n").partition("\t")
            out[name] = dict(kv.split("=", 1) for kv in how.split())
    return out


def ours(tool, paths):
    p = subprocess.run(["taskset", "-c", "2-5", tool, "-j", "4", "--thorough", "-"],
                       input=("\n".join(paths) + "\n").encode(), capture_output=True)
    return [json.loads(line).get("text") for line in p.stdout.decode("utf-8").splitlines()]


def main():
    build, setdir = sys.argv[1], sys.argv[2]
    rows = report.read_manifest(setdir, None)
    how = made(setdir)
    paths = [os.path.join(setdir, r[0]) for r in rows]
    tool = os.path.join(build, "bin", "tamrix-scan")
    texts = ours(tool, paths)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        zb = list(pool.map(lambda p: report.zbar(p)[0], paths))
    zx = report.zxing(paths) or [None] * len(paths)
    main_tally = collections.defaultdict(lambda: [0] * 6)  # images, ours, zbar, zxing, a peer only, nobody
    every = collections.defaultdict(lambda: [0] * 6)
    missed = []
    for i, (name, sym, kind, _, want) in enumerate(rows):
        m = how.get(name, {})
        right = texts[i] == want
        zright = any(t in report.accepted(sym, want, "zbarimg") for t in zb[i])
        xright = zx[i] in report.accepted(sym, want, "zxing")
        causes = [c for c, test in CAUSES if test(m, kind)]
        cells = [1, right, zright, xright, (zright or xright) and not right, not (right or zright or xright)]
        for c in causes[:1]:
            main_tally[c] = [a + int(b) for a, b in zip(main_tally[c], cells)]
        for c in causes[:-1] or causes:
            every[c] = [a + int(b) for a, b in zip(every[c], cells)]
        if not right:
            missed.append((name, causes[0], "zbar" if zright else "-", "zxing" if xright else "-", texts[i],
                           " ".join("%s=%s" % kv for kv in m.items())))
    for title, tally in (("Main cause", main_tally), ("Every cause", every)):
        print("### %s (%d pictures, %d missed by tamrix)" % (title, len(rows), len(missed)))
        print("| cause | images | tamrix | zbarimg | zxing-cpp | a peer reads, tamrix not | nobody reads |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        for c, _ in CAUSES:
            if c in tally:
                print("| %s | %s |" % (c, " | ".join(str(v) for v in tally[c])))
        print()
    if "--list" in sys.argv:
        for m in missed:
            print("\t".join(str(x) for x in m))


if __name__ == "__main__":
    main()
