#!/usr/bin/env python3
"""The Python package against the standard library's own ways, side by side.

Three pairs of cases, each a cycle: creating 64 KiB of named memory, writing
all of it, or one byte of it, and closing it (mm_map.Mapping against
multiprocessing.shared_memory.SharedMemory), and opening a read-only view of
a 64 KiB file and closing it (mm_map.Mapping against open() and
mmap.mmap). Batches of the cases of a pair take turns, and each case is read
by the median of its batches, in the thread's CPU time (as the native
benchmarks are: a case must not pay for the time others keep it off the
CPU). Prints {"results": [{"name", "median_ns"}]} on stdout.

Usage: bench/python_bench.py [--library PATH] [--rounds N] [--batch-seconds S]
"""
import argparse
import json
import mmap
import os
import statistics
import sys
import tempfile
import time
from multiprocessing import shared_memory

from run import bench_sizes

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The size of the native cases' named memory.
SIZE = bench_sizes()["BENCH_NAMED_SIZE"]


def named_memory_mm_map(mm_map, name, data):
    shared = mm_map.MODE_READ | mm_map.MODE_WRITE | mm_map.MODE_SHARED

    def cycle():
        m = mm_map.Mapping(name=name, size=SIZE, mode=shared)
        m.view[:len(data)] = data
        m.close()
    return cycle


def named_memory_shared_memory(name, data):
    def cycle():
        memory = shared_memory.SharedMemory(name=name, create=True, size=SIZE)
        memory.buf[:len(data)] = data
        memory.close()
        memory.unlink()
    return cycle


def file_view_mm_map(mm_map, path, **kwargs):
    def cycle():
        mm_map.Mapping(path, **kwargs).close()
    return cycle


def file_view_mmap(path):
    def cycle():
        with open(path, "rb") as f:
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ).close()
    return cycle


def batch_ns(cycle, count):
    start = time.thread_time_ns()
    for _ in range(count):
        cycle()
    return (time.thread_time_ns() - start) / count


def measure(cases, rounds, batch_seconds):
    """{name: median ns a cycle}; every case's batch count is set so that a
    batch lasts about batch_seconds."""
    counts = {}
    for name, cycle in cases.items():
        cycle()
        one = max(batch_ns(cycle, 20), 1.0)
        counts[name] = max(int(batch_seconds * 1e9 / one), 1)
    samples = {name: [] for name in cases}
    for _ in range(rounds):
        for name, cycle in cases.items():
            samples[name].append(batch_ns(cycle, counts[name]))
    return {name: statistics.median(values) for name, values in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", help="libmm_map.so.1 to load (default: the package's search)")
    parser.add_argument("--package", default=os.path.join(ROOT, "build", "bench-native", "python"),
                        help="the folder that holds the package mm_map of a build")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--batch-seconds", type=float, default=0.1)
    args = parser.parse_args()
    if args.library:
        os.environ["MM_MAP_LIBRARY"] = args.library
    # The package of the build whose library is loaded, beside its bin/.
    sys.path.insert(0, args.package)
    import mm_map

    data = bytes(range(256)) * (SIZE // 256)
    stem = "mm_map_python_bench_%d" % os.getpid()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "view.bin")
        with open(path, "wb") as f:
            f.write(data)
        results = measure({
            "named_memory/mm_map": named_memory_mm_map(mm_map, stem + "_a", data),
            "named_memory/shared_memory": named_memory_shared_memory(stem + "_b", data),
        }, args.rounds, args.batch_seconds)
        # mm_map reserves the memory's blocks when it makes it, where the
        # standard library leaves each to the first write of its page.
        results.update(measure({
            "named_memory_one_byte/mm_map": named_memory_mm_map(mm_map, stem + "_c", data[:1]),
            "named_memory_one_byte/shared_memory": named_memory_shared_memory(stem + "_d",
                                                                              data[:1]),
        }, args.rounds, args.batch_seconds))
        results.update(measure({
            # The default shares the file, under a name kept while it is
            # open; MODE_READ alone is the exclusive read of the C interface.
            "file_view/mm_map": file_view_mm_map(mm_map, path),
            "file_view_read_only/mm_map": file_view_mm_map(mm_map, path, mode=mm_map.MODE_READ),
            "file_view/mmap": file_view_mmap(path),
        }, args.rounds, args.batch_seconds))
    json.dump({"results": [{"name": n, "median_ns": t} for n, t in results.items()]}, sys.stdout,
              indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
