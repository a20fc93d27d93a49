#!/usr/bin/env python3
"""Read rates, wrong texts and times of tamrix-scan (--specified and --thorough) against zbarimg
and zxing-cpp's Python reader on a code set made by scripts/make-code-set or
scripts/make-retail-set, per symbology, per degradation and per generator, in one run.

Every image is read by a fresh process of tamrix-scan and of zbarimg, one after another, so the
times include start-up and image decoding for both alike; then the whole set once by
`tamrix-scan -j 4` and once by one zbarimg over all files, both pinned to the same four cores (2-5: cores 0 and 1 are kept for timing runs).
zxing-cpp (python3-zxing-cpp, `read_barcode` with try_rotate, as its users call it) reads the
set in one Python process; its reads count, its time does not. A read is right when the text is
the expected one, wrong when a reader returns another text (zbarimg: any symbol it prints that is
not the expected one), and missed otherwise. UPC-A is expected in its 13-digit EAN-13 form; the
peers' 12-digit UPC-A and zbarimg's EAN-13 form of a UPC-E symbol count as right.

With --steps, also what each search of the thorough procedure reads alone, wrong texts
included, before and after the picture must bear the reads out, and the reads and wrong texts
of the whole procedure with each of its rules relaxed (bench/code_steps_bench).

Also `tamrix-scan --all` ("all"): right when the expected text is among its lines, wrong when
any line holds another text.

Fails (exit status 1) when the thorough mode (one code or --all), or with --steps any search
once the picture must bear its reads out, returns a wrong text. The specified mode reads exactly
as `tamrix -decode` does; its wrong texts are counted and listed, and do not fail the run.

Usage: bench/code_set_report.py BUILD-DIR SET-DIR [--limit N] [--steps]
"""
import collections
import json
import os
import shutil
import subprocess
import sys
import time

PEER_PYTHON = "/usr/bin/python3"  # Debian's, where python3-zxing-cpp installs
ZXING_READER = r"""
import sys, zxingcpp
from PIL import Image
for path in sys.stdin.read().splitlines():
    try:
        r = zxingcpp.read_barcode(Image.open(path), try_rotate=True)
    except Exception:
        r = None
    print(r.text if r is not None and r.valid else "\x00")
"""


def upce_to_upca(upce):
    ns, d = upce[0], upce[1:7]
    last = d[5]
    if last in "012":
        body = d[0:2] + last + "0000" + d[2:5]
    elif last == "3":
        body = d[0:3] + "00000" + d[3:5]
    elif last == "4":
        body = d[0:4] + "00000" + d[4]
    else:
        body = d[0:5] + "0000" + last
    return ns + body + upce[7]


def accepted(sym, want, reader):
    """The texts that count as a right read of `want` for `reader`."""
    accept = {want}
    if reader in ("zbarimg", "zxing"):
        if sym == "UPC-E":
            accept |= {"0" + upce_to_upca(want), upce_to_upca(want)}
        if sym == "UPC-A":
            accept.add(want[1:])
    return accept


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True)
    return p, time.perf_counter() - start


def scan(tool, mode, path):
    p, t = timed([tool, mode, path])
    line = json.loads(p.stdout.decode("utf-8").splitlines()[0])
    return line.get("text"), t


def scan_all(tool, path):
    p = subprocess.run([tool, "--all", path], capture_output=True)
    return [t for t in (json.loads(l).get("text") for l in p.stdout.decode("utf-8").splitlines()) if t is not None]


def zbar_texts(stdout):
    return [line.split(":", 1)[1] for line in stdout.decode("utf-8", "replace").splitlines() if ":" in line]


def zbar(path):
    p, t = timed(["zbarimg", "-q", "--nodbus", path])
    if p.returncode not in (0, 4) and b"nodbus" in p.stderr:
        p, t = timed(["zbarimg", "-q", path])
    return zbar_texts(p.stdout), t


def zxing(paths):
    """zxing-cpp's text for each path (None when it reads nothing), or None when it is missing."""
    if not os.access(PEER_PYTHON, os.X_OK):
        return None
    p = subprocess.run([PEER_PYTHON, "-c", ZXING_READER], input="\n".join(paths).encode(), capture_output=True)
    if p.returncode != 0:
        return None
    return [None if t == "\x00" else t for t in p.stdout.decode("utf-8", "replace").split("\n")[:len(paths)]]


def whole_set(tool, paths):
    """Wall times of one `tamrix-scan -j 4` and one zbarimg over every path, on the same cores."""
    pin = ["taskset", "-c", "2-5"] if shutil.which("taskset") else []
    listing = "\n".join(paths).encode() + b"\n"
    start = time.perf_counter()
    subprocess.run(pin + [tool, "-j", "4", "-"], input=listing, capture_output=True)
    ours = time.perf_counter() - start
    start = time.perf_counter()
    subprocess.run(pin + ["zbarimg", "-q", "--nodbus"] + paths, capture_output=True)
    theirs = time.perf_counter() - start
    return ours, theirs


def read_manifest(setdir, limit):
    rows = []
    with open(os.path.join(setdir, "manifest.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            name, sym, deg, gen, hx = line.rstrip("\n").split("\t")
            rows.append((name, sym, deg, gen, bytes.fromhex(hx).decode("utf-8")))
    return rows[:limit] if limit else rows


def table(tally, readers, prefix, title):
    keys = sorted(k for k in tally[readers[0]] if k.startswith(prefix))
    print("### " + title)
    print("| %s | images | %s |" % (title.split()[-1], " | ".join(readers)))
    print("|---|---:|" + "---:|" * len(readers))
    for k in keys:
        cells = []
        for r in readers:
            right, bad, total = tally[r][k]
            cells.append("%d (%.0f%%)%s" % (right, 100.0 * right / total, " +%d wrong" % bad if bad else ""))
        print("| %s | %d | %s |" % (k.split(":", 1)[-1], tally[readers[0]][k][2], " | ".join(cells)))
    print()


def steps(build, setdir):
    """The per-search and per-rule tables of code_steps_bench; the wrong texts of what tamrix uses."""
    bench = os.path.join(build, "bench", "code_steps_bench")
    if not os.access(bench, os.X_OK):
        print("(no %s: configure with -DTAMRIX_BENCH=ON for the per-step tables)\n" % bench)
        return 0
    env = dict(os.environ, TAMRIX_CODE_SET=os.path.abspath(setdir))
    p = subprocess.run([bench, "--benchmark_filter=BM_SearchAlone|BM_ThoroughRules", "--benchmark_format=json"],
                       capture_output=True, env=env)
    runs = json.loads(p.stdout.decode("utf-8"))["benchmarks"]
    print("### Each search alone (wrong texts before and after the picture must bear them out)")
    print("| search | right | wrong | right borne out | wrong borne out | ms/image |")
    print("|---|---:|---:|---:|---:|---:|")
    bad = 0
    for r in runs:
        if r["name"].startswith("BM_SearchAlone"):
            print("| %s | %d | %d | %d | %d | %.1f |" % (r["label"], r["right"], r["wrong"], r["right_borne_out"],
                                                      r["wrong_borne_out"], r["ms_per_image"]))
            bad += r["wrong_borne_out"] > 0
    print()
    print("### The thorough procedure with one rule relaxed")
    print("| rules | right | wrong | ms/image (4 threads) |")
    print("|---|---:|---:|---:|")
    for r in runs:
        if r["name"].startswith("BM_ThoroughRules"):
            print("| %s | %d | %d | %.1f |" % (r["label"], r["right"], r["wrong"], r["ms_per_image_4_threads"]))
            bad += r["label"] == "every_rule" and r["wrong"] > 0
    print()
    return bad


def main():
    build, setdir = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[sys.argv.index("--limit") + 1]) if "--limit" in sys.argv else None
    tool = os.path.join(build, "bin", "tamrix-scan")
    rows = read_manifest(setdir, limit)
    paths = [os.path.join(setdir, r[0]) for r in rows]
    zx = zxing(paths)
    readers = ["specified", "thorough", "all", "zbarimg"] + (["zxing"] if zx is not None else [])
    tally = {r: collections.defaultdict(lambda: [0, 0, 0]) for r in readers}  # key -> [right, wrong, total]
    times = {r: 0.0 for r in ("specified", "thorough", "zbarimg")}
    wrong = []
    for i, (name, sym, deg, gen, want) in enumerate(rows):
        results = {}
        results["specified"], ts = scan(tool, "--specified", paths[i])
        results["thorough"], tt = scan(tool, "--thorough", paths[i])
        ztexts, tz = zbar(paths[i])
        every = scan_all(tool, paths[i])
        times["specified"] += ts
        times["thorough"] += tt
        times["zbarimg"] += tz
        if zx is not None:
            results["zxing"] = zx[i]
        for r in readers:
            accept = accepted(sym, want, r)
            if r in ("zbarimg", "all"):
                texts = ztexts if r == "zbarimg" else every
                right = any(t in accept for t in texts)
                bad = any(t not in accept for t in texts)
            else:
                right = results[r] in accept
                bad = results[r] is not None and not right
            if bad:
                wrong.append((r, name, want, {"zbarimg": ztexts, "all": every}.get(r, results.get(r))))
            for key in ("all", "sym:" + sym, "deg:" + deg, "gen:" + gen):
                t = tally[r][key]
                t[0] += right and not bad
                t[1] += bad
                t[2] += 1

    table(tally, readers, "all", "Read rates overall")
    table(tally, readers, "sym:", "Read rates per symbology")
    table(tally, readers, "deg:", "Read rates per degradation")
    table(tally, readers, "gen:", "Read rates per generator")
    ours = tally["thorough"]["all"][0]
    print("### Reads of the thorough mode to the peers'")
    for peer in readers[3:]:
        theirs = tally[peer]["all"][0]
        print("- %s: %d / %d = %.2f" % (peer, ours, theirs, ours / theirs if theirs else float("inf")))
    print()
    n = len(rows)
    print("### Time per image (one process per image, start-up and image decoding included)")
    print("| reader | mean ms | ratio to zbarimg |")
    print("|---|---:|---:|")
    for r in times:
        print("| %s | %.1f | %.2f |" % (r, 1000 * times[r] / n, times[r] / times["zbarimg"]))
    print()
    ours_set, theirs_set = whole_set(tool, paths)
    print("### The whole set in one run (tamrix-scan -j 4 -, one zbarimg over all files; cores 2-5)")
    print("| reader | seconds | ratio to zbarimg |")
    print("|---|---:|---:|")
    print("| tamrix-scan -j 4 | %.1f | %.2f |" % (ours_set, ours_set / theirs_set))
    print("| zbarimg | %.1f | 1.00 |" % theirs_set)
    print()
    status = 0
    if "--steps" in sys.argv and steps(build, setdir):
        status = 1
    if wrong:
        print("### Wrong texts")
        for r, name, want, got in wrong:
            print("- %s %s: expected %r, got %r" % (r, name, want, got))
    # A wrong text from the thorough mode, one code or all of them, fails this benchmark. The
    # specified passes read as `tamrix -decode` does, byte for byte, wrong texts included.
    if any(r in ("thorough", "all") for r, *_ in wrong):
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
