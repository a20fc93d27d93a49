#!/usr/bin/env bash
# The whole video preview (four frames into an animated WebP) of a 60 s 1080p video, against
# ffmpegthumbnailer making one thumbnail of the same file, in the same run. With
# BEFORE=path/to/another/tamrix, that binary makes the same preview in the same run (e.g. an older
# build).
# Usage: [BEFORE=tamrix] bench/preview.sh [build-dir]
set -euo pipefail
. "$(dirname "$0")/common.sh"
VIDEO="$DATA/video-60s-1080p.mp4"
if [ ! -s "$VIDEO" ]; then
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=duration=60:size=1920x1080:rate=25 \
    -f lavfi -i sine=duration=60 -c:v libx264 -preset veryfast -pix_fmt yuv420p -shortest "$VIDEO"
fi
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
before=()
[ -n "${BEFORE:-}" ] && before=(-n "before: video preview" "'$BEFORE' -type video -o '$OUT/b.webp' '$VIDEO'")
# FFmpeg is given no overwrite option, so every run starts without the outputs.
hyperfine --warmup 1 --runs 10 --export-markdown "$OUT/preview.md" \
  --prepare "rm -f '$OUT/p.webp' '$OUT/b.webp' '$OUT/t.png' '$OUT/a.opus'" \
  -n "tamrix video preview (4 frames, webp)" "'$TOOL' -type video -o '$OUT/p.webp' '$VIDEO'" \
  "${before[@]}" \
  -n "ffmpegthumbnailer (1 thumbnail)" "ffmpegthumbnailer -i '$VIDEO' -o '$OUT/t.png' -s 320" \
  -n "tamrix audio preview (180 s cap, opus)" "'$TOOL' -type audio -o '$OUT/a.opus' '$VIDEO'"
cat "$OUT/preview.md"
# The machine's speed drifts between hyperfine's blocks of runs; an older build is also timed
# in alternating pairs, each pair in turns of order.
if [ -n "${BEFORE:-}" ]; then
  python3 - "$TOOL" "$BEFORE" "$VIDEO" "$OUT" <<'PY'
import os, statistics, subprocess, sys, time
tool, before, video, out = sys.argv[1:]
times = {tool: [], before: []}
for i in range(12):
    for exe in ((tool, before) if i % 2 == 0 else (before, tool)):
        target = os.path.join(out, "alt.webp")
        if os.path.exists(target):
            os.remove(target)
        t = time.perf_counter()
        subprocess.run([exe, "-type", "video", "-o", target, video], check=True, stdout=subprocess.DEVNULL)
        times[exe].append(time.perf_counter() - t)
a, b = (statistics.median(times[x]) * 1000 for x in (tool, before))
print(f"\nalternating pairs (12): tamrix median {a:.0f} ms, before median {b:.0f} ms, ratio {a / b:.2f}")
PY
fi
