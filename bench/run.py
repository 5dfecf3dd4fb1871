#!/usr/bin/env python3
"""Builds the benchmarks, runs them and writes the figures.

Every figure is a ratio between two cases measured in the same run (times
drift too much on a shared machine for absolute ones to compare across runs),
set against its target, or only reported. Writes figures.json ({"figures":
[{"name", "ratio", "min", "max", "rounds", "medians_ns", "bimodal", "target",
"met", "note"}]}) and figures.png into the output folder and prints both
paths. The ratio is the
median over the rounds of the quotient of the two cases in each round; min
and max are the least and the greatest of those quotients. Beside each
figure stand its cases' medians ("medians_ns") and, flagged BIMODAL, what of
the rounds and the cases took either of two speeds ("bimodal"): there the
median of the quotients may disagree with the quotient of the medians.

Natively the cases run under Google Benchmark (preset bench-native) with
interleaved repetitions, one repetition of each case being a round (the
k-th repetitions of two cases fall at about the same moment of the run):
mm_map_bench, and the floors of bench/floors/, each a program of its own
that sets the least some path needs against the direct calls. One thread's
cases are read in the thread's CPU time (user and system), over 45 short
repetitions: on a shared machine a case must not pay for the time others
keep it off the CPU, nor for a wait on a lock that other programs hold (the
namespace lock of named objects is one per user). Cases of several threads
are read by their throughput in wall time, over 15 repetitions.
bench/rounds/shared_open_rounds times the shared opens a second way, in wall
time and rounds of turns of its own, in a folder of 40,000 links, by absolute
and by relative paths. The 32-bit
Windows build (preset bench-win32) runs bench/win's harness and the floor of
its joins under Wine, in
rounds of their own, on wall time (the kernel's work is done partly by
wineserver); bench/python_bench.py sets the Python package against the
standard library's shared memory and mmap module. Each program is asked for
its cases before any runs, and a figure whose case is missing stops the run
at once. As root, installs the Debian packages that are missing.

Usage: bench/run.py [--out DIR] [--no-windows] [--quick]
"""
import argparse
import collections
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Debian packages this script needs beyond those of scripts/setup.sh.
EXTRA_PACKAGES = ["libbenchmark-dev", "libboost-dev", "gnuplot-nox"]
TIME_UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
THREADS = [2, 4, 8]
THREAD_FAMILIES = ["join_distinct", "join_shared", "open_distinct_mm_map", "open_distinct_direct"]
HASHKIT_KEYS = [10, 1000, 100000, 1000000]
REPORT_ONLY = "report only"


def bench_sizes():
    """The sizes of bench/support/bench_sizes.h, by name, where the programs
    read them: each a number, or a list of numbers."""
    with open(os.path.join(ROOT, "bench", "support", "bench_sizes.h")) as f:
        text = f.read()
    sizes = {}
    for name, array, value in re.findall(
            r"^constexpr std::size_t (BENCH_\w+)(\[\])? = \{?([^;}]*)\}?;$", text, re.MULTILINE):
        numbers = [eval_size(v) for v in value.split(",")]
        sizes[name] = numbers if array else numbers[0]
    return sizes


def eval_size(text):
    """A number of bench_sizes.h: 4096, or 1u << 20."""
    parts = [int(p.strip().rstrip("u"), 0) for p in text.split("<<")]
    return parts[0] << parts[1] if len(parts) == 2 else parts[0]


_SIZES = bench_sizes()
SIZES = _SIZES["BENCH_FILE_SIZES"]
JOIN_SIZE = _SIZES["BENCH_JOIN_SIZE"]
NAMED_KIB = _SIZES["BENCH_NAMED_SIZE"] >> 10
READ_MIB = _SIZES["BENCH_READ_SIZE"] >> 20


def log(text):
    print(text, flush=True)


def run(command, log_path=None, **kwargs):
    """Runs a command, its output going to log_path when given; exits with
    the tail of that log when the command fails."""
    if log_path is None:
        subprocess.run(command, check=True, cwd=ROOT, **kwargs)
        return
    with open(log_path, "w") as out:
        result = subprocess.run(command, cwd=ROOT, stdout=out, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        with open(log_path) as out:
            sys.stderr.write("".join(out.readlines()[-40:]))
        sys.exit("failed: %s (log: %s)" % (" ".join(command), log_path))


def missing_packages(packages):
    missing = []
    for package in packages:
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                capture_output=True, text=True).stdout
        if "install ok installed" not in status:
            missing.append(package)
    return missing


def install_extra_packages():
    missing = missing_packages(EXTRA_PACKAGES)
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit("missing packages: %s (run as root, or install them)" % " ".join(missing))
    log("installing " + " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run(["apt-get", "update", "-qq"], env=env)
    run(["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing, env=env,
        stdout=subprocess.DEVNULL)


def build(preset, build_dir, jobs, log_dir):
    log("building %s in %s" % (preset, build_dir))
    run(["cmake", "--preset", preset, "-B", build_dir],
        os.path.join(log_dir, preset + "-configure.log"))
    run(["cmake", "--build", build_dir, "-j", str(jobs)], os.path.join(log_dir, preset + "-build.log"))


# A figure: the quotient of two cases of one part of the run, top over
# bottom, in each round, read by its median or by its worst round (the least
# for a lower bound, the greatest for an upper one). The target is ("<=", x),
# (">=", x) or None for a figure only reported. A figure without a bottom
# case is the top case's own value (a count, not a time).
Wanted = collections.namedtuple("Wanted", "name part top bottom target note reading",
                                defaults=("", "median"))


def fresh_open_figures():
    figures = []
    for pages, target in (("untouched", ("<=", 1.25)), ("touched", ("<=", 1.05))):
        for size in SIZES:
            figures.append(Wanted(
                "linux/fresh READ open, %s, %d vs direct calls" % (pages, size), "main",
                "open_destroy/mm_map/%s/%d" % (pages, size),
                "open_destroy/direct/%s/%d" % (pages, size), target))
    for size in SIZES:
        figures.append(Wanted(
            "linux/fresh READ open, untouched, %d vs boost" % size, "main",
            "open_destroy/mm_map/untouched/%d" % size, "open_destroy/boost/untouched/%d" % size,
            ("<=", 1.35)))
    for peer, label in (("direct", "direct calls"), ("boost", "boost")):
        figures.append(Wanted(
            "linux/fresh WRITE open, %d vs %s" % (JOIN_SIZE, label), "main",
            "open_destroy_write/mm_map/untouched/%d" % JOIN_SIZE,
            "open_destroy_write/%s/untouched/%d" % (peer, JOIN_SIZE), ("<=", 1.35)))
    # The least the semantics need of the same opens, in a program of its own.
    for access in ("read", "write"):
        figures.append(Wanted(
            "linux/floor: fresh %s open, %d vs direct calls" % (access.upper(), JOIN_SIZE),
            "fresh_open_floor", "fresh_open/floor_" + access, "fresh_open/direct_" + access, None,
            "handle, name, lock, table of views, one exclusive flock"))
    figures.append(Wanted(
        "linux/floor: fresh READ open, touched, %d vs direct calls" % SIZES[0], "fresh_open_floor",
        "fresh_open/floor_read_touched_smallest", "fresh_open/direct_read_touched_smallest", None,
        "the same, every page read"))
    return figures


def shared_open_figures():
    direct_read = "open_destroy/direct/untouched/%d" % JOIN_SIZE
    direct_write = "open_destroy_write/direct/untouched/%d" % JOIN_SIZE
    figures = [
        Wanted("linux/READ|SHARED open, same file each cycle vs direct calls", "main",
             "open_destroy_shared/read/mm_map/same", direct_read, ("<=", 3.3)),
        Wanted("linux/READ|SHARED open, a new path each cycle vs direct calls on new paths", "main",
             "open_destroy_shared/read/mm_map/cold", "open_destroy_shared/read/direct/cold",
             ("<=", 3.3), "hard links of one file"),
        Wanted("linux/WRITE|SHARED open, same file each cycle vs direct calls", "main",
             "open_destroy_shared/write/mm_map/same", direct_write, None),
    ]
    for floor, label in (("made_in_place", "entry made in place"),
                         ("as_the_library", "made as the library makes it: the share claims, "
                          "the read lock first, the record as an attribute")):
        figures.append(Wanted(
            "linux/floor: held name, %s, vs direct calls" % label, "held_name_floor",
            "held_name/" + floor, "held_name/direct", None,
            "the direct calls and the least a held name needs"))
    # The same opens timed a second way (shared_open_rounds): wall time,
    # rounds of turns, a folder of 40,000 links; by absolute and by
    # relative paths.
    for part, paths in (("rounds", "absolute"), ("rounds_relative", "relative")):
        target = ("<=", 3.3) if part == "rounds" else None
        for kind, label in (("same", "same file each cycle"), ("cold", "a new path each cycle")):
            figures.append(Wanted(
                "linux/second harness: READ|SHARED open, %s vs direct calls, %s paths"
                % (label, paths), part, "shared_rounds/read/mm_map/" + kind,
                "shared_rounds/read/direct/" + kind, target, "wall time, folder of 40,000 links"))
    return figures


def named_figures():
    return [
        Wanted("linux/named memory %d KiB vs shm calls backing it" % NAMED_KIB, "main",
             "named_memory/mm_map",
             "named_memory/direct_backed", ("<=", 1.3),
             "shm_open, ftruncate, posix_fallocate, mmap, write, munmap, close, shm_unlink"),
        Wanted("linux/named memory %d KiB vs shm calls leaving it unbacked" % NAMED_KIB, "main",
             "named_memory/mm_map", "named_memory/direct_unbacked", None,
             "the same without posix_fallocate"),
        Wanted("linux/open of a name another process holds vs shm_open + mmap", "main",
             "named_open_held/mm_map", "named_open_held/direct", ("<=", 2.0)),
    ]


def join_figures():
    fresh = "open_destroy/mm_map/untouched/%d" % JOIN_SIZE
    direct = "open_destroy/direct/untouched/%d" % JOIN_SIZE
    return [
        Wanted("linux/join: speed-up over a fresh open", "main", fresh, "join/alone", (">=", 100)),
        Wanted("linux/join: speed-up over the direct calls' fresh open", "main", direct,
             "join/alone", (">=", 50)),
        Wanted("linux/floor: join behind a library: speed-up over the direct calls' fresh open",
             "join_floor", "join_floor/direct_open", "join_floor/library", None,
             "handle, name, lock (once threaded), lookup and count, in seven calls into a shared library"),
        Wanted("linux/join: speed-up over boost mapping again", "main",
             "open_destroy/boost/untouched/%d" % JOIN_SIZE, "join/alone", (">=", 20)),
        Wanted("linux/join among 1000 registered files vs a join alone", "main", "join/among_1000",
             "join/alone", ("<=", 1.10)),
        Wanted("linux/sequential read of %d MiB: rate vs direct mmap" % READ_MIB, "main",
             "sequential_read/direct", "sequential_read/mm_map", (">=", 0.9)),
        Wanted("linux/sequential read of %d MiB: rate vs memcpy in RAM" % READ_MIB, "main",
             "sequential_read/memcpy", "sequential_read/mm_map", None),
    ]


def thread_case(family, threads):
    return "threads/%s/real_time/threads:%d" % (family, threads)


# Joins on distinct files by n threads against one thread: (median, worst
# round); those not named are only reported.
JOIN_SCALING_TARGETS = {4: ((">=", 0.9), (">=", 0.7)), 8: ((">=", 0.7), None)}
# The least the join's pattern needs of its lock (join_lock_floor), under
# each lock measured there.
JOIN_LOCKS = ["layer_lock", "glibc_mutex", "spin_lock"]


def thread_figures():
    figures = []
    for family in THREAD_FAMILIES:
        for n in THREADS:
            median, worst = (None, None)
            if family == "join_distinct":
                median, worst = JOIN_SCALING_TARGETS.get(n, (None, None))
            name = "linux/threads/%s/%d vs 1 (throughput)" % (family, n)
            one, many = thread_case(family, 1), thread_case(family, n)
            figures.append(Wanted(name, "threads", one, many, median))
            if worst is not None:
                figures.append(Wanted(name + ", worst round", "threads", one, many, worst,
                                    reading="worst"))
    for lock in JOIN_LOCKS:
        for n in THREADS:
            name = "linux/floor: join's lock, %s, %d vs 1 (throughput)" % (lock, n)
            one = "join_lock/%s/real_time/threads:1" % lock
            many = "join_lock/%s/real_time/threads:%d" % (lock, n)
            figures.append(Wanted(name, "join_lock_floor", one, many, None,
                                  "two allocations, two short critical sections"))
            if n == 4:
                figures.append(Wanted(name + ", worst round", "join_lock_floor", one, many, None,
                                      reading="worst"))
    for family in ("join_distinct", "join_shared"):
        figures.append(Wanted(
            "linux/threads/%s/4 voluntary context switches per 1000 cycles" % family, "threads",
            thread_case(family, 4) + "#switches_per_1000", None,
            ("<=", 1) if family == "join_distinct" else None, "getrusage, all threads"))
    return figures


def hashkit_figures():
    return [Wanted("hashkit/%s/%d vs std::unordered_map" % (op, n), "hashkit",
                 "hashkit/%s/hashkit/%d" % (op, n), "hashkit/%s/std/%d" % (op, n), ("<=", 1.0))
            for op in ("hit", "miss") for n in HASHKIT_KEYS]


def windows_figures():
    figures = []
    for pages in ("untouched", "touched"):
        for size in SIZES:
            figures.append(Wanted(
                "windows/fresh open, %s, %d vs direct calls" % (pages, size), "windows",
                "open_destroy/mm_map/%s/%d" % (pages, size),
                "open_destroy/direct/%s/%d" % (pages, size), ("<=", 1.05)))
    figures += [
        Wanted("windows/join: speed-up over a fresh open", "windows",
             "open_destroy/mm_map/untouched/%d" % JOIN_SIZE, "join/alone", (">=", 500)),
        Wanted("windows/join among 1000 registered files vs a join alone", "windows",
             "join/among_1000", "join/alone", ("<=", 1.05)),
        Wanted("windows/floor: join among 1000 names vs alone, nothing of mm_map",
             "windows_floor", "join_floor/among_1000", "join_floor/alone", None,
             "a handle and a name allocated, a hashkit lookup"),
        Wanted("windows/floor: join beside 1000 names in another table vs alone",
             "windows_floor", "join_floor/beside_1000", "join_floor/alone", None,
             "the heap holds the 1000, the table one"),
        Wanted("windows/named memory vs direct calls", "windows", "named_memory/mm_map",
             "named_memory/direct", None),
    ]
    # Wine's heap and its critical sections set these: only reported.
    for n in THREADS:
        figures.append(Wanted(
            "windows/threads/join_distinct/%d vs 1 (throughput)" % n, "windows",
            "threads/join_distinct/1", "threads/join_distinct/%d" % n, None))
    return figures


def python_figures():
    return [
        Wanted("python/%d KiB named memory create+write+close vs multiprocessing.shared_memory"
             % NAMED_KIB,
             "python", "named_memory/mm_map", "named_memory/shared_memory", ("<=", 1.0)),
        Wanted("python/%d KiB named memory create+write of 1 byte+close vs "
             "multiprocessing.shared_memory" % NAMED_KIB, "python", "named_memory_one_byte/mm_map",
             "named_memory_one_byte/shared_memory", None),
        Wanted("python/read-only file view open+close vs the mmap module", "python",
             "file_view_read_only/mm_map", "file_view/mmap", ("<=", 1.2)),
        Wanted("python/default file view (shared, name kept) open+close vs the mmap module",
             "python", "file_view/mm_map", "file_view/mmap", None),
    ]


# The native parts of the run: program, Google Benchmark filter, settings.
def native_parts(quick):
    fine = {"repetitions": 9 if quick else 45, "min_time": 0.02}
    threads = {"repetitions": 5 if quick else 15, "min_time": 0.05 if quick else 0.1}
    coarse = {"repetitions": 3 if quick else 9, "min_time": 0.05 if quick else 0.1}
    return {
        "main": ("mm_map_bench", "-threads/|hashkit/", fine),
        "threads": ("mm_map_bench", "threads/", threads),
        "hashkit": ("mm_map_bench", "hashkit/", coarse),
        "fresh_open_floor": ("fresh_open_floor", None, fine),
        "held_name_floor": ("held_name_floor", None, fine),
        "join_floor": ("join_floor_bench", None, fine),
        "join_lock_floor": ("join_lock_floor", None, threads),
    }


def filter_args(pattern):
    return [] if pattern is None else ["--benchmark_filter=" + pattern]


def cases_of(figures, part):
    """The cases the figures of a part read, without a counter's suffix."""
    cases = set()
    for want in figures:
        if want.part == part:
            cases.update(c.split("#")[0] for c in (want.top, want.bottom) if c is not None)
    return cases


def check_cases(part, listed, wanted):
    missing = sorted(wanted - set(listed))
    if missing:
        sys.exit("%s has no case %s: the figures and the program disagree" % (part, ", ".join(missing)))


def listed_cases(command):
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(result.stderr[-4000:])
        sys.exit("failed: " + " ".join(command))
    return [line.strip() for line in result.stdout.splitlines() if line.strip()]


def google_benchmark(program, out_dir, part, pattern, settings):
    """Each case's rounds: {case: [value of each repetition]}, the value
    being the CPU time in ns for one thread, the wall time per cycle of all
    threads (1e9 / cycles per second) for several; a counter is kept as
    case#counter."""
    log("running %s (%s)" % (os.path.basename(program), part))
    out_path = os.path.join(out_dir, part + ".json")
    run([program, "--benchmark_repetitions=%d" % settings["repetitions"],
         "--benchmark_min_time=%g" % settings["min_time"],
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_display_aggregates_only=true",
         "--benchmark_out=" + out_path, "--benchmark_out_format=json"] + filter_args(pattern),
        os.path.join(out_dir, part + ".log"))
    with open(out_path) as data:
        records = json.load(data)["benchmarks"]
    rounds = {}
    for record in records:
        if record.get("run_type") != "iteration":
            continue
        name = record["run_name"]
        if record.get("error_occurred"):
            sys.exit("%s: %s failed: %s" % (part, name, record.get("error_message")))
        if record.get("threads", 1) > 1 or "/threads:" in name:
            value = 1e9 / record["items_per_second"]
        else:
            value = record["cpu_time"] * TIME_UNITS_NS[record["time_unit"]]
        rounds.setdefault(name, []).append(value)
        for counter in ("switches_per_1000",):
            if counter in record:
                rounds.setdefault(name + "#" + counter, []).append(record[counter])
    return rounds


def harness(command, name, out_dir):
    """Runs a harness that prints {"results": [{"name", "median_ns"[,
    "rounds_ns"]}]}, keeps its output as NAME.json; each case's rounds, or
    its median alone where the harness gives no rounds."""
    log("running " + name)
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    with open(os.path.join(out_dir, name + ".json"), "w") as out:
        out.write(result.stdout)
    if result.returncode != 0:
        sys.stderr.write(result.stderr[-4000:])
        sys.exit(name + " failed")
    return {r["name"]: r.get("rounds_ns", [r["median_ns"]]) for r in json.loads(result.stdout)["results"]}


# The Windows harnesses: the benchmark and the floor of its joins, each
# with the part of the figures it gives.
WINDOWS_HARNESSES = {"windows": "mm_map_win_bench", "windows_floor": "join_floor_win"}


def windows_command(build_dir, program, *args):
    return [os.path.join(ROOT, "scripts", "wine-run"),
            os.path.join(build_dir, "bin", program + ".exe")] + list(args)


def rounds_command(native_build, settings, *args):
    """shared_open_rounds of the native build, in rounds as many as the
    other harnesses, each side at least a fifth of their batch."""
    return [os.path.join(native_build, "bin", "shared_open_rounds"), "--rounds",
            str(settings["rounds"]), "--side-ms", "%g" % (settings["batch_seconds"] * 200)] + list(args)


def python_command(native_build, settings):
    """bench/python_bench.py on the library of the native build, run by the
    Python that runs this script."""
    return [sys.executable, os.path.join(ROOT, "bench", "python_bench.py"),
            "--library", os.path.join(native_build, "bin", "libmm_map.so.1"),
            "--package", os.path.join(native_build, "python"),
            "--rounds", str(settings["rounds"]), "--batch-seconds", str(settings["batch_seconds"])]


def quotients(top, bottom):
    """The quotient of each round (both cases of a figure come from one part,
    which gives every case as many rounds), or the top case's own values."""
    return list(top) if bottom is None else [t / b for t, b in zip(top, bottom)]


def us(ns):
    return "%.2f us" % (ns / 1e3)


def usable_cpus():
    """The CPUs this process may run on (taskset, a cgroup's cpuset), not
    the machine's count: more jobs than those only queue."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def bimodal(values):
    """Whether the values fall into two groups, each of at least a fifth of
    them (and 3), lying further apart than either group is wide (on a log
    scale): a median then sits in one group or the other by chance."""
    if len(values) < 6 or min(values) <= 0:
        return False
    logs = sorted(math.log(v) for v in values)
    least = max(3, len(logs) // 5)
    for i in range(least, len(logs) - least + 1):
        gap = logs[i] - logs[i - 1]
        if gap > max(logs[i - 1] - logs[0], logs[-1] - logs[i]):
            return True
    return False


def figure(want, rounds):
    name, part, top, bottom, target, note, reading = want
    for case in (top, bottom):
        if case is not None and case not in rounds[part]:
            sys.exit("%s: no rounds of %s" % (part, case))
    values = quotients(rounds[part][top], None if bottom is None else rounds[part][bottom])
    if reading == "worst":
        ratio = max(values) if target is not None and target[0] == "<=" else min(values)
    else:
        ratio = statistics.median(values)
    entry = {"name": name, "ratio": round(ratio, 3), "min": round(min(values), 3),
             "max": round(max(values), 3), "rounds": len(values), "met": True, "note": note}
    # The cases' own medians stand beside the ratio: a ratio of rounds that
    # took either of two speeds may disagree with them, and says so.
    cases = [top] if bottom is None else [top, bottom]
    entry["medians_ns"] = [round(statistics.median(rounds[part][c]), 1) for c in cases]
    entry["bimodal"] = [what for what, v in [("rounds", values)] +
                        [(c, rounds[part][c]) for c in cases] if bimodal(v)]
    if target is None:
        entry["target"] = REPORT_ONLY
        return entry
    op, bound = target
    entry["target"] = "%s %g" % (op, bound)
    # As shown: a figure that prints as its bound meets it.
    entry["met"] = entry["ratio"] <= bound if op == "<=" else entry["ratio"] >= bound
    return entry


def medians_text(entry):
    """The cases' medians, top / bottom, as printed beside a figure."""
    return " / ".join(us(m) for m in entry["medians_ns"])


def bimodal_text(entry):
    return "BIMODAL: " + ", ".join(entry["bimodal"]) if entry["bimodal"] else ""


def plot(figures, threads, png_path, work_dir):
    """Top: each target's margin (ratio over bound, or bound over ratio for
    a lower bound), so that every bar at or under 1 is met, with the range of
    its rounds. Bottom: the throughput of the thread cases (medians)."""
    targeted = [f for f in figures if f["target"] != REPORT_ONLY]
    margins = os.path.join(work_dir, "margins.dat")
    with open(margins, "w") as out:
        for i, f in enumerate(targeted):
            op, bound = f["target"].split()
            bound = float(bound)
            # A count of 0 still shows on the log scale.
            margin_of = lambda r: max(r / bound if op == "<=" else bound / max(r, 1e-9), 1e-3)
            low, high = sorted((margin_of(f["min"]), margin_of(f["max"])))
            out.write('%d "%s" %g %g %g %d\n' % (i, f["name"].replace('"', "'"), margin_of(f["ratio"]),
                                                 low, high, 1 if f["met"] else 0))
    throughput = os.path.join(work_dir, "threads.dat")
    with open(throughput, "w") as out:
        for n in [1] + THREADS:
            out.write("%d %s\n" % (n, " ".join(
                "%g" % (1e9 / statistics.median(threads[thread_case(f, n)])) for f in THREAD_FAMILIES)))
    script = os.path.join(work_dir, "figures.gp")
    with open(script, "w") as out:
        out.write('set terminal pngcairo noenhanced size 1800,1800 font ",9"\n')
        out.write('set output "%s"\n' % png_path)
        out.write("set multiplot layout 2,1\n")
        out.write('set title "Ratio against target bound (<= 1: met); bars: median, lines: min to max"\n')
        out.write("set style fill solid 0.8\nset boxwidth 0.7\nset logscale y\nset grid y\n")
        out.write("set xtics rotate by -60 left\nset bmargin 40\nset rmargin 14\nset key off\n")
        out.write("set arrow from graph 0, first 1 to graph 1, first 1 nohead lc rgb 'black' dt 2\n")
        out.write('plot "%s" using 1:3:($6 > 0 ? 0x2e8b57 : 0xcd3333):xtic(2) with boxes lc rgb variable, '
                  '"" using 1:3:4:5 with yerrorbars lc rgb "black" pt 0\n' % margins)
        out.write("unset arrow\nunset logscale y\nset bmargin 4\nset xtics norotate\n")
        out.write('set title "Threads: join + destroy and open + destroy (Linux)"\n')
        out.write('set xlabel "threads"\nset ylabel "cycles per second"\nset logscale y\n')
        out.write("set key outside right\nset xtics (1, 2, 4, 8)\n")
        out.write('plot for [i=2:5] "%s" using 1:i with linespoints lw 2 title word("%s", i-1)\n'
                  % (throughput, " ".join(THREAD_FAMILIES)))
        out.write("unset multiplot\n")
    run(["gnuplot", script])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "bench"),
                        help="folder of the figures and logs (default build/bench)")
    parser.add_argument("--native-build", default=os.path.join(ROOT, "build", "bench-native"))
    parser.add_argument("--win32-build", default=os.path.join(ROOT, "build", "bench-win32"))
    parser.add_argument("--no-windows", action="store_true", help="leave the Windows build out")
    parser.add_argument("--quick", action="store_true", help="fewer repetitions, for a first look")
    args = parser.parse_args()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    jobs = min(usable_cpus(), 8)
    harness_settings = {"rounds": 5 if args.quick else 15,
                        "batch_seconds": 0.05 if args.quick else 0.1}

    if subprocess.run(["bash", "scripts/setup.sh", "native"], cwd=ROOT).returncode != 0:
        sys.exit("native prerequisites missing")
    install_extra_packages()
    with_windows = not args.no_windows
    if with_windows and subprocess.run(["bash", "scripts/setup.sh", "windows"], cwd=ROOT).returncode != 0:
        log("Windows: SKIPPED (mingw-w64 or Wine missing; run as root to install them)")
        with_windows = False

    native_build = os.path.abspath(args.native_build)
    win32_build = os.path.abspath(args.win32_build)
    build("bench-native", native_build, jobs, out_dir)
    if with_windows:
        build("bench-win32", win32_build, jobs, out_dir)

    wanted = (fresh_open_figures() + shared_open_figures() + named_figures() + join_figures() +
             thread_figures() + hashkit_figures())
    if with_windows:
        wanted += windows_figures()
    wanted += python_figures()

    # Every case asked for before any runs.
    parts = native_parts(args.quick)
    bin_dir = os.path.join(native_build, "bin")
    for part, (program, pattern, _) in parts.items():
        listed = listed_cases([os.path.join(bin_dir, program), "--benchmark_list_tests=true"] +
                              filter_args(pattern))
        check_cases(part, listed, cases_of(wanted, part))
    if with_windows:
        for part, program in WINDOWS_HARNESSES.items():
            check_cases(part, listed_cases(windows_command(win32_build, program, "--list")),
                        cases_of(wanted, part))

    # The Python harness cannot list its cases: it runs first, and briefly.
    rounds = {"python": harness(python_command(native_build, harness_settings), "python_bench",
                                out_dir)}
    check_cases("python", rounds["python"], cases_of(wanted, "python"))
    for part, (program, pattern, settings) in parts.items():
        rounds[part] = google_benchmark(os.path.join(bin_dir, program), out_dir, part, pattern,
                                        settings)
    for part, extra in (("rounds", []), ("rounds_relative", ["--relative"])):
        rounds[part] = harness(rounds_command(native_build, harness_settings, *extra),
                               "shared_open_" + part, out_dir)
    if with_windows:
        for part, program in WINDOWS_HARNESSES.items():
            rounds[part] = harness(windows_command(win32_build, program,
                                                   str(harness_settings["rounds"]),
                                                   str(harness_settings["batch_seconds"])),
                                   program, out_dir)
    figures = [figure(want, rounds) for want in wanted]

    json_path = os.path.join(out_dir, "figures.json")
    with open(json_path, "w") as out:
        json.dump({"figures": figures}, out, indent=2)
        out.write("\n")
    png_path = os.path.join(out_dir, "figures.png")
    with tempfile.TemporaryDirectory() as work_dir:
        plot(figures, rounds["threads"], png_path, work_dir)

    width = max(len(f["name"]) for f in figures)
    for f in figures:
        verdict = "" if f["target"] == REPORT_ONLY else ("met" if f["met"] else "MISSED")
        log("%-*s %9.3f [%8.3f %8.3f] %-12s %-6s %-26s %s" % (
            width, f["name"], f["ratio"], f["min"], f["max"], f["target"], verdict,
            medians_text(f), "; ".join(n for n in (bimodal_text(f), f["note"]) if n)))
    missed = sum(1 for f in figures if not f["met"])
    log("%d figures, %d targets missed" % (len(figures), missed))
    log("figures: " + json_path)
    log("plot:    " + png_path)


if __name__ == "__main__":
    main()
