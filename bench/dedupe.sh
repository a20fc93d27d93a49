#!/usr/bin/env bash
# Near-duplicates on real photos: the wallpaper scenes of scripts/make-dedupe-set and their nine
# variants each (rescaled, JPEG q50-95, brightness +-10 %, 1-2 % crops). Prints the precision
# and recall of "fingerprints within radius r" over r = 0..12 (a pair is a true duplicate when
# both files come from the same scene), the groups that form at each radius (scenes gathered
# whole, groups mixing scenes), and times tamrix-dedupe on the set.
# Usage: bench/dedupe.sh [build-dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
DEDUPE="$ROOT/$BUILD/bin/tamrix-dedupe"
[ -x "$DEDUPE" ] || DEDUPE="$BUILD/bin/tamrix-dedupe"
SET="$DATA/dedupe-set"
[ -s "$SET/manifest.tsv" ] || "$ROOT/scripts/make-dedupe-set" "$SET" >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

cut -f3 "$SET/manifest.tsv" | xargs -P "$(nproc)" -n 1 "$TOOL" 2>/dev/null |
  awk '/图像详情/ { file = $NF } /PHash/ { print file "\t" $NF }' >"$OUT/fingerprints.tsv"
cut -f3 "$SET/manifest.tsv" | /usr/bin/time -f '%e s, %M KiB peak' "$DEDUPE" - >"$OUT/groups.jsonl" 2>"$OUT/time.txt"

python3 - "$SET/manifest.tsv" "$OUT/fingerprints.tsv" "$OUT/groups.jsonl" <<'PY'
import itertools, json, sys
scene = {line.split("\t")[2]: line.split("\t")[0] for line in open(sys.argv[1]).read().splitlines()}
fp = {}
for line in open(sys.argv[2]):
    f, h = line.rstrip("\n").split("\t")
    fp[f] = int(h, 16)
files = sorted(fp)
same = diff = 0
hist_same, hist_diff = [0] * 65, [0] * 65
for a, b in itertools.combinations(files, 2):
    d = bin(fp[a] ^ fp[b]).count("1")
    if scene[a] == scene[b]:
        hist_same[d] += 1; same += 1
    else:
        hist_diff[d] += 1; diff += 1
print(f"### {len(files)} files, {len(set(scene.values()))} scenes: {same} same-scene pairs, {diff} cross-scene pairs")
print("| radius | recall | precision | cross-scene pairs within |\n|---|---|---|---|")
ts = fs = 0
for r in range(13):
    ts += hist_same[r]; fs += hist_diff[r]
    prec = ts / (ts + fs) if ts + fs else 1.0
    print(f"| {r} | {ts / same:.4f} | {prec:.4f} | {fs} |")
worst = max(d for d in range(65) if hist_same[d])
print(f"largest same-scene distance: {worst}; smallest cross-scene distance: {min(d for d in range(65) if hist_diff[d])}")


def groups_at(r):
    parent = {f: f for f in files}
    def root(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x
    for a, b in itertools.combinations(files, 2):
        if bin(fp[a] ^ fp[b]).count("1") <= r:
            parent[root(a)] = root(b)
    out = {}
    for f in files:
        out.setdefault(root(f), []).append(f)
    return list(out.values())


print("\n| radius (groups) | scenes gathered whole in one group | groups mixing scenes |\n|---|---|---|")
for r in range(13):
    gs = groups_at(r)
    mixed = sum(1 for g in gs if len({scene[f] for f in g}) > 1)
    whole = sum(1 for s in set(scene.values()) if any({scene[f] for f in g} == {s} and
                len(g) == sum(1 for f in files if scene[f] == s) for g in gs))
    print(f"| {r} | {whole} of {len(set(scene.values()))} | {mixed} |")
groups = [json.loads(l)["files"] for l in open(sys.argv[3]) if '"files"' in l]
mixed = [g for g in groups if len({scene[f] for f in g}) > 1]
print(f"tamrix-dedupe at its default radius: {len(groups)} groups, {len(mixed)} mixing scenes")
PY
echo "tamrix-dedupe over the set: $(cat "$OUT/time.txt")"
