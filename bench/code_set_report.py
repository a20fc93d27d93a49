#!/usr/bin/env python3
"""Read rates and times of tamrix-scan (--specified and --thorough) and zbarimg on the degraded
code set made by scripts/make-code-set, per symbology and per degradation, in one run.

Every image is read by a fresh process of each reader, one after another, so the times include
start-up and image decoding for all three alike. A read is right when the text is the expected
one, wrong when a reader returns another text (zbarimg: any symbol it prints that is not the
expected one), and missed otherwise. UPC-A is expected in its 13-digit EAN-13 form; zbarimg's
EAN-13 form of a UPC-E symbol counts as right.

Usage: bench/code_set_report.py BUILD-DIR SET-DIR [--limit N]
"""
import collections
import json
import os
import subprocess
import sys
import time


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


def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True)
    return p, time.perf_counter() - start


def scan(tool, mode, path):
    p, t = timed([tool, mode, path])
    line = json.loads(p.stdout.decode("utf-8").splitlines()[0])
    return line.get("text"), t


def zbar(path):
    p, t = timed(["zbarimg", "-q", "--nodbus", path])
    if p.returncode not in (0, 4) and b"nodbus" in p.stderr:
        p, t = timed(["zbarimg", "-q", path])
    texts = []
    for line in p.stdout.decode("utf-8", "replace").splitlines():
        if ":" in line:
            texts.append(line.split(":", 1)[1])
    return texts, t


def main():
    build, setdir = sys.argv[1], sys.argv[2]
    limit = int(sys.argv[sys.argv.index("--limit") + 1]) if "--limit" in sys.argv else None
    tool = os.path.join(build, "bin", "tamrix-scan")
    rows = []
    with open(os.path.join(setdir, "manifest.tsv"), encoding="utf-8") as f:
        next(f)
        for line in f:
            name, sym, deg, gen, hx = line.rstrip("\n").split("\t")
            rows.append((name, sym, deg, gen, bytes.fromhex(hx).decode("utf-8")))
    if limit:
        rows = rows[:limit]
    readers = ["specified", "thorough", "zbarimg"]
    tally = {r: collections.defaultdict(lambda: [0, 0, 0]) for r in readers}  # key -> [right, wrong, total]
    times = {r: 0.0 for r in readers}
    wrong = []
    for name, sym, deg, gen, want in rows:
        path = os.path.join(setdir, name)
        results = {}
        results["specified"], ts = scan(tool, "--specified", path)
        results["thorough"], tt = scan(tool, "--thorough", path)
        ztexts, tz = zbar(path)
        times["specified"] += ts
        times["thorough"] += tt
        times["zbarimg"] += tz
        accept = {want}
        if sym == "UPC-E":
            accept.add("0" + upce_to_upca(want))
        for r in readers:
            if r == "zbarimg":
                right = any(t in accept for t in ztexts)
                bad = any(t not in accept for t in ztexts)
            else:
                right = results[r] in accept
                bad = results[r] is not None and not right
            if bad:
                wrong.append((r, name, want, ztexts if r == "zbarimg" else results[r]))
            for key in ("all", "sym:" + sym, "deg:" + deg, "gen:" + gen):
                t = tally[r][key]
                t[0] += right and not bad
                t[1] += bad
                t[2] += 1

    def table(prefix, title):
        keys = sorted(k for k in tally["specified"] if k.startswith(prefix))
        print("### " + title)
        print("| %s | images | specified | thorough | zbarimg |" % title.split()[-1])
        print("|---|---:|---:|---:|---:|")
        for k in keys:
            cells = []
            for r in readers:
                right, bad, total = tally[r][k]
                cells.append("%d (%.0f%%)%s" % (right, 100.0 * right / total, " +%d wrong" % bad if bad else ""))
            print("| %s | %d | %s |" % (k.split(":", 1)[-1], tally["specified"][k][2], " | ".join(cells)))
        print()

    table("all", "Read rates overall")
    table("sym:", "Read rates per symbology")
    table("deg:", "Read rates per degradation")
    table("gen:", "Read rates per generator")
    n = len(rows)
    print("### Time per image (one process per image, start-up and image decoding included)")
    print("| reader | mean ms | ratio to zbarimg |")
    print("|---|---:|---:|")
    for r in readers:
        print("| %s | %.1f | %.2f |" % (r, 1000 * times[r] / n, times[r] / times["zbarimg"]))
    print()
    if wrong:
        print("### Wrong texts")
        for r, name, want, got in wrong:
            print("- %s %s: expected %r, got %r" % (r, name, want, got))
    # A wrong text from tamrix is a failure of this benchmark.
    return 1 if any(r != "zbarimg" for r, *_ in wrong) else 0


if __name__ == "__main__":
    sys.exit(main())
