"""FFmpeg media: a frame, the previews and their errors, on a clip made by FFmpeg itself."""

from __future__ import annotations

import pathlib
import shutil
import subprocess

import pytest
from PIL import Image as PILImage

import tamrix


@pytest.fixture(scope="module")
def clip(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    if shutil.which("ffmpeg") is None:
        pytest.fail("ffmpeg is needed (scripts/install-deps installs it)")
    out = tmp_path_factory.mktemp("clip") / "clip.mp4"
    subprocess.run(
        ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2",
         "-f", "lavfi", "-i", "sine=duration=2", "-shortest", "-pix_fmt", "yuv420p", str(out)],
        check=True,
    )
    return out


def test_extract_frame(clip: pathlib.Path) -> None:
    frame = tamrix.extract_frame(clip, 1.0)
    assert frame.size == (160, 120)
    assert tamrix.extract_frame(str(clip), 0.5, ffmpeg=tamrix.ensure_ffmpeg()).size == (160, 120)


# Preview call, output name, what Pillow must find in it (format, frames), or None for audio.
PREVIEWS = [
    (lambda src, out: tamrix.video_preview(src, out, 80, 60), "p.webp", ("WEBP", 4, (80, 60))),
    (lambda src, out: tamrix.audio_preview(src, out), "a.opus", None),
]


@pytest.mark.parametrize("make,name,expected", PREVIEWS)
def test_previews(make, name: str, expected, clip: pathlib.Path, tmp_path: pathlib.Path) -> None:  # type: ignore[no-untyped-def]
    out = tmp_path / name
    make(clip, out)
    if expected is None:
        assert out.read_bytes()[:4] == b"OggS"
        return
    with PILImage.open(out) as p:
        assert (p.format, getattr(p, "n_frames", 1), p.size) == expected


def test_image_preview(tmp_path: pathlib.Path, sample: pathlib.Path) -> None:
    tamrix.image_preview(sample, tmp_path / "t.jpg", 64, 64)
    assert tamrix.Image.open(tmp_path / "t.jpg").size == (64, 64)


def test_errors(tmp_path: pathlib.Path) -> None:
    with pytest.raises(tamrix.ProcessError, match="ffmpeg extract failed: exit status") as caught:
        tamrix.extract_frame(tmp_path / "missing.mp4", 1.0)
    assert isinstance(caught.value, ChildProcessError) and caught.value.code == tamrix.ErrorCode.PROCESS
    with pytest.raises(tamrix.NotFoundError):
        tamrix.extract_frame(tmp_path / "x.mp4", 1.0, ffmpeg=tmp_path / "no-ffmpeg")
    with pytest.raises(tamrix.NotFoundError, match="file not found"):
        tamrix.image_preview(tmp_path / "missing.png", tmp_path / "t.png")


INTERRUPTED = r"""
import sys, time, tamrix
print("ready", flush=True)
start = time.monotonic()
try:
    tamrix.extract_frame(sys.argv[1], 1.0, ffmpeg=sys.argv[2])
except KeyboardInterrupt:
    print(f"interrupted after {time.monotonic() - start:.1f} s", flush=True)
"""


def test_ctrl_c_ends_the_wait(tmp_path: pathlib.Path) -> None:
    import signal
    import sys
    import time

    slow = tmp_path / "ffmpeg"
    slow.write_text("#!/bin/sh\nexec sleep 30\n")
    slow.chmod(0o755)
    child = subprocess.Popen([sys.executable, "-c", INTERRUPTED, str(tmp_path / "v.mp4"), str(slow)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout is not None and child.stdout.readline().strip() == "ready"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=10)
    finally:
        if child.poll() is None:  # still waiting: the interrupt was not seen
            child.kill()
            child.wait()
    assert out.startswith("interrupted after") and float(out.split()[2]) < 5, out
