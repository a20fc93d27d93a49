"""tamrix.dask on a real cluster on loopback (a scheduler and two worker processes with two
workers each), compared with the same work run serially; and a worker killed mid-batch."""

import os
import signal
import subprocess
import sys
import time

import pytest

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import tamrix  # noqa: E402
import tamrix.dask  # noqa: E402


def _start(args, log):
    return subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("cluster")
    file = str(tmp / "scheduler.json")
    log = open(tmp / "cluster.log", "wb")
    bin_dir = os.path.dirname(sys.executable)
    procs = [_start([os.path.join(bin_dir, "dask-scheduler"), "--host", "127.0.0.1", "--port", "0",
                     "--no-dashboard", "--scheduler-file", file], log)]
    try:
        for _ in range(200):
            if os.path.exists(file):
                break
            time.sleep(0.05)
        for _ in range(2):
            procs.append(_start([os.path.join(bin_dir, "dask-worker"), "--scheduler-file", file, "--nworkers", "2",
                                 "--nthreads", "1", "--no-dashboard", "--local-directory", str(tmp),
                                 "--host", "127.0.0.1"], log))
        client = distributed.Client(scheduler_file=file, timeout=30)
        client.wait_for_workers(4, timeout=60)
        yield client
        client.close()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        log.close()


@pytest.fixture(scope="module")
def pictures(tmp_path_factory):
    """Pictures of random blocks (fingerprints far apart), code pictures, a JPEG copy of the
    fourth picture (a near-duplicate), and a file that is no image."""
    import numpy as np

    tmp = tmp_path_factory.mktemp("pictures")
    rng = np.random.default_rng(5)
    paths = []
    for i in range(30):
        blocks = rng.integers(0, 256, (8, 8, 3), dtype=np.uint8)
        pixels = np.kron(blocks, np.ones((20 + i, 24, 1), dtype=np.uint8))
        path = tmp / f"b{i:02}.png"
        tamrix.Image.from_array(np.ascontiguousarray(pixels)).save(str(path))
        paths.append(str(path))
    for i in range(10):
        path = tmp / f"q{i:02}.png"
        tamrix.qr_code(f"picture {i}", 160 + 8 * (i % 5)).save(str(path))
        paths.append(str(path))
    tamrix.Image.open(paths[3]).save(str(tmp / "copy.jpg"), quality=90)
    paths.append(str(tmp / "copy.jpg"))
    (tmp / "broken.png").write_bytes(b"\x89PNG\r\n\x1a\n...")
    paths.append(str(tmp / "broken.png"))
    return paths


def serial(collection):
    return dask.compute(collection, scheduler="sync")[0]


def outputs(folder):
    return {name: open(os.path.join(folder, name), "rb").read()
            for name in sorted(os.listdir(folder)) if not name.startswith(".")}


def test_thumbnails_equal_the_serial_run(cluster, pictures, tmp_path):
    for crop in (False, True):
        got = cluster.compute(tamrix.dask.thumbnails(pictures, tmp_path / f"c{crop}", (64, 48), crop)).result()
        want = serial(tamrix.dask.thumbnails(pictures, tmp_path / f"s{crop}", (64, 48), crop))
        strip = [{k: (os.path.basename(v) if k == "out" else v) for k, v in r.items()} for r in got + want]
        assert strip[:len(got)] == strip[len(got):]
        assert outputs(tmp_path / f"c{crop}") == outputs(tmp_path / f"s{crop}")
        assert len(outputs(tmp_path / f"c{crop}")) == len(pictures) - 1
        assert got[-1]["code"] == "corrupt" and "error" in got[-1]
        for r in got[:-1]:
            assert (r["width"], r["height"]) == (64, 48) if crop else r["width"] <= 64 and r["height"] <= 48


def test_fingerprints_scan_and_near_duplicates_equal_the_serial_run(cluster, pictures):
    table = tamrix.dask.fingerprints(pictures)
    got = cluster.compute(table).result().reset_index(drop=True)
    want = serial(table).reset_index(drop=True)
    assert got.equals(want) and str(got["fingerprint"].dtype) == "uint64"
    assert got["error"].notna().tolist() == [False] * (len(pictures) - 1) + [True]
    assert got.loc[3, "fingerprint"] == tamrix.Image.open(pictures[3]).fingerprint()

    scans = cluster.compute(tamrix.dask.scan(pictures)).result()
    assert scans == serial(tamrix.dask.scan(pictures))
    assert [s["codes"][0]["text"] for s in scans[30:40]] == [f"picture {i}" for i in range(10)]

    pairs, groups = cluster.compute(tamrix.dask.near_duplicates(table, radius=3)).result()
    assert [pictures[3], pictures[-2]] in groups
    assert all(set(g) <= set(pictures[30:40]) for g in groups if pictures[3] not in g)  # the codes look alike
    assert (pairs["distance"] <= 3).all()


def test_a_worker_killed_mid_batch_changes_no_output(cluster, pictures, tmp_path):
    many = pictures[:-1] * 6  # the same files again: duplicated tasks write the same names
    bag = tamrix.dask.thumbnails(many, tmp_path / "killed", (320, 240), partition_size=1)
    futures = cluster.compute(bag.to_delayed())
    next(iter(distributed.as_completed(futures)))
    pids = cluster.run(os.getpid)
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    assert sum(f.done() for f in futures) < len(futures) // 2  # killed in the middle
    records = [r for part in cluster.gather(futures) for r in part]
    assert len(records) == len(many) and all("out" in r for r in records)
    want = serial(tamrix.dask.thumbnails(pictures[:-1], tmp_path / "serial", (320, 240)))
    assert outputs(tmp_path / "killed") == outputs(tmp_path / "serial")
    assert len(want) == len(outputs(tmp_path / "serial"))
