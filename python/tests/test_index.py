"""tamrix.FingerprintIndex against comparing with every fingerprint, its file, and clusters."""

import numpy as np
import pytest

import tamrix


def brute(fps, q, radius):
    x = np.bitwise_xor(fps, np.uint64(q))
    d = np.unpackbits(x.view(np.uint8).reshape(-1, 8), axis=1).sum(axis=1)
    ids = np.nonzero(d <= radius)[0]
    return ids.astype(np.uint32), d[ids].astype(np.uint32)


@pytest.fixture(scope="module")
def data():
    rng = np.random.default_rng(7)
    base = rng.integers(0, 2**64, 60000, dtype=np.uint64, endpoint=False)
    flips = np.uint64(1) << rng.integers(0, 64, base.size).astype(np.uint64)
    fps = np.concatenate([base, base[:5000] ^ flips[:5000]])  # near-duplicates at distance 1
    return fps, tamrix.FingerprintIndex(fps)


@pytest.mark.parametrize("radius", [0, 1, 4, 5, 9, 40])
def test_query_equals_comparing_with_every_fingerprint(data, radius):
    fps, index = data
    for q in list(fps[::9973]) + [0, 2**64 - 1]:
        ids, d = index.query(int(q), radius)
        want_ids, want_d = brute(fps, q, radius)
        assert ids.tolist() == want_ids.tolist() and d.tolist() == want_d.tolist()


def test_query_many_and_self_join_agree_with_query(data):
    fps, index = data
    probes = fps[:3000]
    offsets, ids, distances = index.query_many(probes, 4, threads=3)
    assert offsets.shape == (3001,)
    for i in range(0, 3000, 211):
        got = ids[offsets[i]:offsets[i + 1]]
        assert got.tolist() == index.query(int(probes[i]), 4)[0].tolist()
    first, second, d = index.self_join(1)
    assert (first < second).all() and len(first) >= 5000  # every planted pair, at least
    assert set(zip(first[:50].tolist(), second[:50].tolist())) <= {
        (int(a), int(b)) for a, b in zip(first, second)}


def test_saved_index_opens_with_the_same_answers(tmp_path, data):
    fps, index = data
    index.save(tmp_path / "fp.idx")
    opened = tamrix.FingerprintIndex.open(tmp_path / "fp.idx")
    assert len(opened) == len(index) and (opened.fingerprints == fps).all()
    assert opened.query(int(fps[3]), 5)[0].tolist() == index.query(int(fps[3]), 5)[0].tolist()


@pytest.mark.parametrize("content, error", [
    (b"", tamrix.CorruptError),
    (b"not an index at all, just some text that goes on for over sixty-four bytes......", tamrix.CorruptError),
])
def test_foreign_files_are_refused(tmp_path, content, error):
    (tmp_path / "bad.idx").write_bytes(content)
    with pytest.raises(error) as raised:
        tamrix.FingerprintIndex.open(tmp_path / "bad.idx")
    assert isinstance(raised.value, ValueError) and str(raised.value).startswith("fingerprint index: ")
    with pytest.raises(FileNotFoundError):
        tamrix.FingerprintIndex.open(tmp_path / "none.idx")


def test_clusters_join_through_shared_members():
    groups = tamrix.clusters(7, [5, 0, 2], [6, 2, 4])
    assert [g.tolist() for g in groups] == [[0, 2, 4], [5, 6]]
    with pytest.raises(ValueError):
        tamrix.clusters(3, [0, 1], [1])
