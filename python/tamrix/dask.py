"""tamrix on a Dask cluster: thumbnails, fingerprints, code scans and near-duplicates of many
files, as Dask collections.

    from dask.distributed import Client
    import tamrix.dask
    client = Client("tcp://scheduler:8786")
    records = tamrix.dask.thumbnails(paths, "/shared/thumbs", (320, 180)).compute()
    table = tamrix.dask.fingerprints(paths).compute()
    pairs, groups = tamrix.dask.near_duplicates(table, radius=3).compute()

Inputs are paths (str or os.PathLike) or byte strings, in a list or a dask.bag.Bag; outputs are
small records, so no image travels between tasks. Partitions hold enough files for a task to
run about 100 ms or more (Dask spends about 1 ms on each task). Inside a task the library
computes on the task's own thread only (tamrix.set_threads(1)), so a worker with N threads runs
N at a time. Thumbnails are named after a hash of their input bytes and options and written to
a temporary file renamed into place: a retried or duplicated task writes the same bytes to the
same name, and a task killed mid-write leaves no partial output (only a stray file under
OUT_DIR/.tamrix-tmp).
"""

from __future__ import annotations

import hashlib
import math
import os
import tempfile
import collections.abc as _abc
from typing import Any, Optional, Union

import dask
import dask.bag
import dask.dataframe
import pandas  # type: ignore[import]

import tamrix

Item = Union[str, bytes, "os.PathLike[str]"]
Items = Union[_abc.Iterable[Item], dask.bag.Bag]

#: What one task should take at least, in seconds.
TASK_SECONDS = 0.1
# Rough costs of one file, for the partition sizes: a photo's thumbnail, its fingerprint, a scan.
_SECONDS = {"thumbnail": 0.03, "fingerprint": 0.02, "scan": 0.05}

_TMP = ".tamrix-tmp"
_FORMATS = {"jpeg": ".jpg", "jpg": ".jpg", "png": ".png", "webp": ".webp", "avif": ".avif"}


def _bag(items: Items, work: str, partition_size: Optional[int]) -> dask.bag.Bag:
    if isinstance(items, dask.bag.Bag):
        return items
    items = [i if isinstance(i, bytes) else os.fspath(i) for i in items]
    size = partition_size or max(1, math.ceil(TASK_SECONDS / _SECONDS[work]))
    return dask.bag.from_sequence(items, partition_size=size)


def _read(item: Item) -> tuple[str, bytes]:
    """The name that records give the item, and its bytes."""
    if isinstance(item, bytes):
        return "sha256:" + hashlib.sha256(item).hexdigest(), item
    path = os.fspath(item)
    with open(path, "rb") as f:
        return path, f.read()


def _error(name: str, e: BaseException) -> dict[str, Any]:
    code = e.code.name.lower().replace("_", " ") if isinstance(e, tamrix.Error) else "io"
    return {"file": name, "error": str(e), "code": code}


def _write_atomic(path: str, data: bytes) -> None:
    tmp_dir = os.path.join(os.path.dirname(path), _TMP)
    os.makedirs(tmp_dir, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=tmp_dir)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o644)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def _thumbnail_one(item: Item, out_dir: str, size: tuple[int, int], crop: bool, fmt: str,
                   quality: Optional[int]) -> dict[str, Any]:
    name = os.fspath(item) if not isinstance(item, bytes) else "bytes"
    try:
        name, data = _read(item)
        t = tamrix.thumbnail(data, size[0], size[1], crop=crop, format=fmt.lower(),  # type: ignore[arg-type]
                             quality=quality)
        key = hashlib.sha256(data + repr((size, crop, fmt.lower(), quality)).encode()).hexdigest()[:32]
        out = os.path.join(out_dir, key + _FORMATS[fmt.lower()])
        _write_atomic(out, t["data"])
        return {"file": name, "out": out, "width": t["width"], "height": t["height"],
                "orientation": t["orientation"], "profile": t["profile"]}
    except (tamrix.Error, OSError) as e:
        return _error(name, e)


def _thumbnail_partition(items: _abc.Sequence[Item], out_dir: str, size: tuple[int, int], crop: bool, fmt: str,
                         quality: Optional[int]) -> list[dict[str, Any]]:
    tamrix.set_threads(1)
    os.makedirs(out_dir, exist_ok=True)
    return [_thumbnail_one(i, out_dir, size, crop, fmt, quality) for i in items]


def thumbnails(items: Items, out_dir: Union[str, "os.PathLike[str]"], size: tuple[int, int] = (320, 180),
               crop: bool = False, format: str = "jpeg", quality: Optional[int] = None,
               partition_size: Optional[int] = None) -> dask.bag.Bag:
    """A bag of one record per input, as tamrix-thumb prints them: {"file", "out", "width",
    "height", "orientation", "profile"}, or {"file", "error", "code"} for an input that cannot be
    read. Each thumbnail is tamrix.thumbnail()'s (upright, sRGB), fitted inside `size` or covering
    it exactly with `crop`, written into `out_dir` (a folder every worker sees) as
    <hash of input and options>.jpg, .png, .webp or .avif."""
    if format.lower() not in _FORMATS:
        raise tamrix.InvalidArgumentError(f"unknown thumbnail format: {format} (jpeg, png, webp, avif)")
    out = os.fspath(out_dir)
    return _bag(items, "thumbnail", partition_size).map_partitions(
        _thumbnail_partition, out, tuple(size), crop, format, quality)


_FINGERPRINT_META = pandas.DataFrame({
    "path": pandas.Series([], dtype=object),
    "fingerprint": pandas.Series([], dtype="uint64"),
    "width": pandas.Series([], dtype="int64"),
    "height": pandas.Series([], dtype="int64"),
    "error": pandas.Series([], dtype=object),
})


def _fingerprint_partition(items: _abc.Sequence[Item]) -> pandas.DataFrame:
    tamrix.set_threads(1)
    rows: dict[str, list[Any]] = {c: [] for c in _FINGERPRINT_META.columns}
    for item in items:
        name, fp, w, h, err = (os.fspath(item) if not isinstance(item, bytes) else "bytes"), 0, 0, 0, None
        try:
            name, data = _read(item)
            img = tamrix.Image.decode(data)
            fp, w, h = img.fingerprint(), img.width, img.height
        except (tamrix.Error, OSError) as e:
            err = str(e)
        for column, value in zip(rows, (name, fp, w, h, err)):
            rows[column].append(value)
    return pandas.DataFrame(rows).astype(_FINGERPRINT_META.dtypes.to_dict())


def fingerprints(items: Items, partition_size: Optional[int] = None) -> dask.dataframe.DataFrame:
    """A DataFrame of one row per input: path, fingerprint (uint64, Image.fingerprint()), width,
    height, and error (None, or why the input could not be read; the other columns 0)."""
    bag = _bag(items, "fingerprint", partition_size)
    parts = [dask.delayed(_fingerprint_partition)(p) for p in bag.to_delayed()]
    frame = dask.dataframe.from_delayed(parts, meta=_FINGERPRINT_META)
    assert isinstance(frame, dask.dataframe.DataFrame)
    return frame


def _scan_partition(items: _abc.Sequence[Item], effort: str) -> list[dict[str, Any]]:
    tamrix.set_threads(1)
    out = []
    for item in items:
        name = os.fspath(item) if not isinstance(item, bytes) else "bytes"
        try:
            name, data = _read(item)
            codes = tamrix.read_codes(tamrix.Image.decode(data), effort)  # type: ignore[arg-type]
            out.append({"file": name, "codes": [{"format": c.format, "text": c.text} for c in codes]})
        except (tamrix.Error, OSError) as e:
            out.append(_error(name, e))
    return out


def scan(items: Items, thorough: bool = True, partition_size: Optional[int] = None) -> dask.bag.Bag:
    """A bag of one record per input: {"file", "codes": [{"format", "text"}...]} (empty when
    none is found), or {"file", "error", "code"}."""
    effort = "thorough" if thorough else "specified"
    return _bag(items, "scan", partition_size).map_partitions(_scan_partition, effort)


def _near_duplicates(table: pandas.DataFrame, radius: int) -> tuple[pandas.DataFrame, list[list[str]]]:
    table = table[table["error"].isna()].reset_index(drop=True)
    index = tamrix.FingerprintIndex(table["fingerprint"].to_numpy(dtype="uint64"))
    first, second, distance = index.self_join(radius)
    paths = table["path"].to_numpy()
    pairs = pandas.DataFrame({"first": paths[first], "second": paths[second], "distance": distance})
    groups = [[str(paths[i]) for i in g] for g in tamrix.clusters(len(table), first, second)]
    return pairs, groups


def near_duplicates(table: Union[pandas.DataFrame, dask.dataframe.DataFrame], radius: int = 3) -> Any:
    """A dask.delayed of (pairs, groups) for the rows of `table` (fingerprints()' columns) that
    were read: pairs a DataFrame (first, second: paths; distance) of every two fingerprints
    within `radius` bits, groups the lists of paths those pairs connect, in input order. Only the
    fingerprints and paths travel to the task (16 bytes and a path a row); the search is exact."""
    if isinstance(table, dask.dataframe.DataFrame):
        table = table[["path", "fingerprint", "error"]].to_delayed()
        return dask.delayed(_near_duplicates)(dask.delayed(pandas.concat)(table), radius)
    return dask.delayed(_near_duplicates)(table, radius)


__all__ = ["TASK_SECONDS", "fingerprints", "near_duplicates", "scan", "thumbnails"]
