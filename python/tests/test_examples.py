"""The examples in examples/python run as their comments say."""

from __future__ import annotations

import http.client
import json
import os
import pathlib
import subprocess
import sys
import threading

import tamrix
from conftest import ROOT

EXAMPLES = ROOT / "examples" / "python"


def run(script: str, *args: str) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(EXAMPLES / script), *args], capture_output=True, text=True,
                          env=dict(os.environ))


def test_thumbnail(tmp_path: pathlib.Path, sample: pathlib.Path) -> None:
    done = run("thumbnail.py", "--size", "64x48", "--out", str(tmp_path), str(sample), str(tmp_path / "none.png"))
    assert done.returncode == 1 and "file not found" in done.stderr and "NOT_FOUND" in done.stderr
    assert tamrix.Image.open(tmp_path / "sample.jpg").size == (64, 48)


def test_scan_codes(tmp_path: pathlib.Path) -> None:
    tamrix.qr_code("scan me").save(tmp_path / "qr.png")
    done = run("scan_codes.py", str(tmp_path / "qr.png"), str(tmp_path / "none.png"))
    lines = [json.loads(line) for line in done.stdout.splitlines()]
    assert lines[0]["codes"] == [{"format": "QRCode", "text": "scan me"}]
    assert lines[1]["code"] == "not_found" and done.returncode == 0


def test_captcha_server() -> None:
    sys.path.insert(0, str(EXAMPLES))
    try:
        import captcha_server
    finally:
        sys.path.pop(0)
    server = captcha_server.http.server.ThreadingHTTPServer(("127.0.0.1", 0), captcha_server.Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        conn = http.client.HTTPConnection("127.0.0.1", server.server_address[1])
        conn.request("GET", "/captcha")
        reply = conn.getresponse()
        png, key = reply.read(), reply.getheader("X-Captcha-Id")
        assert reply.status == 200 and tamrix.Image.decode(png).size == (200, 70)
        answer = captcha_server.ANSWERS[key][0]
        conn.request("POST", f"/check?id={key}&answer=wrong")
        assert json.loads(conn.getresponse().read()) == {"ok": False}
        captcha_server.ANSWERS[key] = (answer, float("inf"))
        conn.request("POST", f"/check?id={key}&answer={answer.lower()}")
        assert json.loads(conn.getresponse().read()) == {"ok": True}
    finally:
        server.shutdown()
        server.server_close()

