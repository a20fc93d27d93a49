#!/usr/bin/env python3
"""Driver of the test "installed_headers_need_cxx23" (see cmake/TamrixHeaderCheck.cmake).

    cxx23_guard.py <header-check build dir> <jobs>

Compiles every installed public header (not those under detail/) on its own again, with the
compile command of the header check but without any -std option, that is at the compiler's
default standard, as a consumer who forgot -std=c++23 would. Each header must either compile
or stop with the one message "tamrix needs C++23: compile with -std=c++23" (and the missing
header that ends the compilation right after it): any other error means that a header reaches
C++23-only code before the check, and the consumer would see template errors instead.
"""
import concurrent.futures
import json
import re
import shlex
import subprocess
import sys

MESSAGE = '#error "tamrix needs C++23: compile with -std=c++23"'
STOP = "fatal error: compilation stopped: tamrix needs C++23"


def command_without_std(entry):
    args = shlex.split(entry["command"])
    out = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        if arg.startswith("-std=") or arg == "-c" or arg.startswith("-MD") or arg.startswith("-MF") or arg == "-MT":
            skip = arg in ("-MF", "-MT")
            continue
        out.append(arg)
    return out + ["-fsyntax-only"]


def check(entry):
    with open(entry["file"], encoding="utf-8") as f:
        header = re.search(r'#include "([^"]+)"', f.read()).group(1)
    run = subprocess.run(command_without_std(entry), cwd=entry["directory"], capture_output=True, text=True)
    if run.returncode == 0:
        return header, None
    errors = [l for l in run.stderr.splitlines() if re.search(r"\b(fatal )?error:", l)]
    if errors and MESSAGE in errors[0] and all(STOP in l for l in errors[1:]):
        return header, None
    return header, run.stderr


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    with open(f"{build}/compile_commands.json", encoding="utf-8") as f:
        entries = [e for e in json.load(f) if "/tu/" in e["file"] and "_detail_" not in e["file"]]
    if not entries:
        sys.exit("cxx23_guard: no header translation units in the compile commands")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for header, problem in pool.map(check, entries):
            if problem:
                failed += 1
                print(f"FAIL {header}: without -std=c++23 it gives other errors than the C++23 message:\n{problem}")
    print(f"cxx23_guard: {len(entries) - failed} of {len(entries)} headers compile or stop with the C++23 message")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
