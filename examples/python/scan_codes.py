#!/usr/bin/env python3
"""Prints one JSON line per image: the codes found in it, or why it could not be read.

    python3 scan_codes.py [--thorough] image...
"""

from __future__ import annotations

import argparse
import sys
from typing import Any

import tamrix


def scan(path: str, effort: str) -> dict[str, Any]:
    try:
        image = tamrix.Image.open(path)
    except tamrix.Error as e:
        return {"file": path, "error": str(e), "code": e.code.name.lower()}
    codes = tamrix.read_codes(image, "thorough" if effort == "thorough" else "specified")
    return {"file": path, "codes": [{"text": c.text, "format": c.format} for c in codes]}


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Reads QR codes and barcodes.")
    parser.add_argument("--thorough", action="store_true", help="search harder when nothing is found")
    parser.add_argument("images", nargs="+")
    args = parser.parse_args(argv)
    found = 0
    for path in args.images:
        result = scan(path, "thorough" if args.thorough else "specified")
        found += len(result.get("codes", []))
        print(tamrix.dumps(result))
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
