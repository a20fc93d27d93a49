#!/usr/bin/env python3
"""A sketch of a captcha web handler with the standard library's http.server.

    python3 captcha_server.py --port 8080
    GET  /captcha            -> image/png, with the answer's id in the X-Captcha-Id header
    POST /check?id=..&answer=..  -> {"ok": true} or {"ok": false}

Answers are kept in memory and forgotten after one check or five minutes; a real service would
keep them in its session store.
"""

from __future__ import annotations

import argparse
import http.server
import secrets
import threading
import time
import urllib.parse

import tamrix

ANSWERS: dict[str, tuple[str, float]] = {}
LOCK = threading.Lock()
LIFETIME = 300.0


def new_captcha() -> tuple[str, bytes]:
    image, text = tamrix.captcha(length=5, width=200, height=70, noise=4)
    key = secrets.token_urlsafe(16)
    with LOCK:
        ANSWERS[key] = (text, time.monotonic() + LIFETIME)
    return key, image.encode("png")


def check(key: str, answer: str) -> bool:
    with LOCK:
        text, expires = ANSWERS.pop(key, ("", 0.0))
    return bool(text) and time.monotonic() < expires and answer.strip().lower() == text.lower()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self) -> None:
        if urllib.parse.urlsplit(self.path).path != "/captcha":
            self.send_error(404)
            return
        key, png = new_captcha()
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(png)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("X-Captcha-Id", key)
        self.end_headers()
        self.wfile.write(png)

    def do_POST(self) -> None:
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/check":
            self.send_error(404)
            return
        query = urllib.parse.parse_qs(url.query)
        ok = check(query.get("id", [""])[0], query.get("answer", [""])[0])
        body = tamrix.dumps({"ok": ok}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main() -> None:
    parser = argparse.ArgumentParser(description="Serves captchas.")
    parser.add_argument("--port", type=int, default=8080)
    args = parser.parse_args()
    with http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler) as server:
        server.serve_forever()


if __name__ == "__main__":
    main()
