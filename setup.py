"""Builds the extension module tamrix._tamrix with this project's CMake (see pyproject.toml).

The libraries are linked in statically, so the module needs only the system's shared libraries
(the Debian runtime packages of the codecs, Cairo, FreeType, zbar, ZXing, abseil, RE2, ...).
CMAKE_ARGS in the environment adds options to the configuration; TAMRIX_BUILD_JOBS sets the
build's parallelism (default 4).
"""

from __future__ import annotations

import os
import pathlib
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        args = [
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DTAMRIX_PYTHON=ON", "-DTAMRIX_TESTS=OFF", "-DTAMRIX_BENCH=OFF", "-DTAMRIX_TOOL=OFF",
            "-DTAMRIX_INSTALL=OFF", "-DBUILD_SHARED_LIBS=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            args += ["-G", "Ninja"]
        if shutil.which("ccache"):
            args += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        args += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.run(args, check=True)
        jobs = os.environ.get("TAMRIX_BUILD_JOBS", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "tamrix_python", "-j", jobs], check=True)
        built = next((build / "python" / "tamrix").glob("_tamrix*.so"))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[CMakeExtension("tamrix._tamrix")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-python"}},
)
