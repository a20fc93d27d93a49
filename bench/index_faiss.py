#!/usr/bin/python3
"""The peers of the fingerprint index on the data file index_bench --make-data writes: FAISS's
multi-index hashing (IndexBinaryMultiHash, 4 tables of 16 bits, one flip each: exact at radius 4)
and its exact IndexBinaryFlat, one thread. Prints queries/s and the radius-4 checksum of the first
2,000 probes (the same sum index_bench prints), computed from IndexBinaryFlat.
Usage: index_faiss.py DATA [mih|flat|checksum]"""
import sys
import time

import faiss
import numpy as np


def read(path):
    raw = np.fromfile(path, dtype=np.uint64)
    n, q = int(raw[0]), int(raw[1])
    return raw[2:2 + n], raw[2 + n:2 + n + q]


def codes(fps):
    return np.ascontiguousarray(fps).view(np.uint8).reshape(-1, 8)


def rate(index, probes, radius):
    start = time.process_time()
    found = 0
    # FAISS returns distances below the radius it is given: radius + 1 for "at most radius".
    lims, _, _ = index.range_search(codes(probes), radius + 1)
    found = int(lims[-1])
    spent = time.process_time() - start
    return len(probes) / spent, found / len(probes)


def main():
    faiss.omp_set_num_threads(1)
    fps, probes = read(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else "mih"
    if mode == "checksum":
        flat = faiss.IndexBinaryFlat(64)
        flat.add(codes(fps))
        lims, _, ids = flat.range_search(codes(probes[:2000]), 5)
        total = 0
        for q in range(min(2000, len(probes))):
            for i in ids[lims[q]:lims[q + 1]]:
                total = (total + q * 1000003 + int(i)) % (1 << 64)
        print(f"radius-4 checksum of 2000 probes: {int(lims[-1])} matches, {total}")
        return
    if mode == "mih":
        index = faiss.IndexBinaryMultiHash(64, 4, 16)
        index.nflip = 1
        index.add(codes(fps))
        qps, per = rate(index, probes, 4)
    else:
        index = faiss.IndexBinaryFlat(64)
        index.add(codes(fps))
        qps, per = rate(index, probes[:1000], 4)
    print(f"{mode} queries/s {qps:.0f} found/query {per:.2f}")


if __name__ == "__main__":
    main()
