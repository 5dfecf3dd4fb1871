#!/usr/bin/env python3
"""Builds the benchmarks, runs them and writes the figures.

Every figure is a ratio between two cases measured in the same run (times
drift too much on a shared machine for absolute ones to compare across runs),
set against its target. Writes figures.json ({"figures": [{"name", "ratio",
"target", "met", "note"}]}) and figures.png into the output folder and prints
both paths. Natively the cases run under Google Benchmark with interleaved
repetitions and are read by their medians (of the thread's CPU time for
one thread, over 45 short repetitions; of the throughput in wall time for
several, over 9); the 32-bit Windows
build runs bench/win's harness, which works the same way on wall time (the
kernel's work is done partly by wineserver), under Wine; bench/python_bench.py
sets the Python package against the standard library's shared memory and
mmap module, on the thread's CPU time. As root, installs
the Debian packages that are missing.

Usage: bench/run.py [--out DIR] [--no-windows] [--quick]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NATIVE_TARGETS = ["mm_map_bench", "mm_map_registry_bench", "hashkit_bench", "win32_posix_bench"]
# Debian packages this script needs beyond those of scripts/setup.sh.
EXTRA_PACKAGES = ["libboost-dev", "gnuplot-nox"]
TIME_UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SIZES = [4096, 1 << 20, 64 << 20]
JOIN_SIZE = 1 << 20
THREADS = [2, 4, 8]
REPORT_ONLY = "report only"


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


def build_native(build_dir, jobs, log_dir):
    log("building natively in " + build_dir)
    run(["cmake", "--preset", "native", "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release"],
        os.path.join(log_dir, "native-configure.log"))
    run(["cmake", "--build", build_dir, "-j", str(jobs), "--target"] + NATIVE_TARGETS,
        os.path.join(log_dir, "native-build.log"))


def build_windows(build_dir, jobs, log_dir):
    log("building for Windows in " + build_dir)
    os.makedirs(build_dir, exist_ok=True)
    run(["cmake", "--preset", "win32", "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
         "-DMM_MAP_BENCH=ON"],
        os.path.join(log_dir, "win32-configure.log"))
    run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "mm_map_win_bench"],
        os.path.join(log_dir, "win32-build.log"))


def google_benchmark(program, out_dir, settings, extra=(), part=""):
    """Medians of each case: {run name: aggregate record}. part names the
    output files of one of several runs of a program."""
    name = os.path.basename(program) + part
    log("running " + name)
    out_path = os.path.join(out_dir, name + ".json")
    run([program, "--benchmark_repetitions=%d" % settings["repetitions"],
         "--benchmark_min_time=%g" % settings["min_time"],
         "--benchmark_enable_random_interleaving=true",
         "--benchmark_report_aggregates_only=true",
         "--benchmark_out=" + out_path, "--benchmark_out_format=json"] + list(extra),
        os.path.join(out_dir, name + ".log"))
    with open(out_path) as data:
        records = json.load(data)["benchmarks"]
    medians = {}
    for record in records:
        if record.get("aggregate_name") == "median":
            if "error_occurred" in record:
                sys.exit("%s: %s failed: %s" % (name, record["run_name"], record["error_message"]))
            medians[record["run_name"]] = record
    return medians


def median_ns(medians, name):
    """The thread's CPU time (user and system), not the wall time: on a
    shared machine a case must not pay for the time others keep it off the
    CPU, nor for a wait on a lock that other programs hold (the namespace
    lock of named objects is one per user)."""
    record = medians[name]
    return record["cpu_time"] * TIME_UNITS_NS[record["time_unit"]]


def harness_medians(command, name, out_dir):
    """Runs a harness that prints {"results": [{"name", "median_ns"}]},
    keeps its output as NAME.json; the medians by case."""
    result = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
    with open(os.path.join(out_dir, name + ".json"), "w") as out:
        out.write(result.stdout)
    if result.returncode != 0:
        sys.stderr.write(result.stderr[-4000:])
        sys.exit(name + " failed")
    return {r["name"]: r["median_ns"] for r in json.loads(result.stdout)["results"]}


def windows_harness(build_dir, out_dir, settings):
    log("running mm_map_win_bench under Wine")
    program = os.path.join(build_dir, "bin", "mm_map_win_bench.exe")
    return harness_medians([os.path.join(ROOT, "scripts", "wine-run"), program,
                            str(settings["rounds"]), str(settings["batch_seconds"])],
                           "mm_map_win_bench", out_dir)


def python_harness(native_build, out_dir, settings):
    """bench/python_bench.py on the library of the native build, run by the
    Python that runs this script."""
    log("running python_bench.py")
    return harness_medians([sys.executable, os.path.join(ROOT, "bench", "python_bench.py"),
                            "--library", os.path.join(native_build, "bin", "libmm_map.so.1"),
                            "--rounds", str(settings["rounds"]),
                            "--batch-seconds", str(settings["batch_seconds"])],
                           "python_bench", out_dir)


def figure(name, ratio, target, note=""):
    """target: ("<=", x), (">=", x) or None for a figure only reported."""
    if target is None:
        return {"name": name, "ratio": round(ratio, 3), "target": REPORT_ONLY, "met": True, "note": note}
    op, bound = target
    met = ratio <= bound if op == "<=" else ratio >= bound
    return {"name": name, "ratio": round(ratio, 3), "target": "%s %g" % (op, bound), "met": met,
            "note": note}


def us(ns):
    return "%.2f us" % (ns / 1e3)


def open_destroy_figures(prefix, time_of, untouched_target, touched_target):
    figures = []
    for pages, target in (("untouched", untouched_target), ("touched", touched_target)):
        for size in SIZES:
            mm = time_of("open_destroy/mm_map/%s/%d" % (pages, size))
            direct = time_of("open_destroy/direct/%s/%d" % (pages, size))
            figures.append(figure("%s/open_destroy/%s/%d vs direct calls" % (prefix, pages, size),
                                  mm / direct, target, "mm_map %s, direct %s" % (us(mm), us(direct))))
    return figures


def write_figures(mm):
    """A writer's fresh open of an existing 1 MiB file."""
    figures = []
    ours = median_ns(mm, "open_destroy_write/mm_map/untouched/%d" % JOIN_SIZE)
    for peer, label in (("direct", "direct calls"), ("boost", "boost")):
        theirs = median_ns(mm, "open_destroy_write/%s/untouched/%d" % (peer, JOIN_SIZE))
        figures.append(figure("linux/open_destroy_write/untouched/%d vs %s" % (JOIN_SIZE, label),
                              ours / theirs, ("<=", 1.35),
                              "mm_map %s, %s %s" % (us(ours), peer, us(theirs))))
    return figures


FLOORS = (
    ("floor", "floor of the semantics"),
    ("handle_floor", "floor of the semantics with Windows' handles"),
)


def floor_figures(mm):
    """The least that the library's own semantics need (the handle, its name,
    the lock, the share claims, the registry's table), set against the direct
    calls for a fresh open of 1 MiB, read and write; then the same through the
    least that a layer giving Windows' handles needs (checked handle values,
    counted file and mapping objects, a table of views)."""
    figures = []
    for family in ("open_destroy", "open_destroy_write"):
        direct = median_ns(mm, "%s/direct/untouched/%d" % (family, JOIN_SIZE))
        for case, label in FLOORS:
            floor = median_ns(mm, "%s/%s/untouched/%d" % (family, case, JOIN_SIZE))
            figures.append(figure("linux/%s/untouched/%d: %s vs direct calls"
                                  % (family, JOIN_SIZE, label), floor / direct, None,
                                  "floor %s, direct %s" % (us(floor), us(direct))))
    return figures


def layer_figures(layer):
    """The layer's part of a fresh open, and the least its share modes need."""
    figures = []
    for access in ("read", "write"):
        direct = median_ns(layer, "fresh_direct/" + access)
        for case in ("layer", "floor"):
            ns = median_ns(layer, "fresh_%s/%s" % (case, access))
            note = "%s %s, direct %s" % (case, us(ns), us(direct))
            figures.append(figure("linux/win32_posix/fresh %s: %s vs direct calls" % (access, case),
                                  ns / direct, None, note))
    return figures


def native_figures(mm, registry, hashkit, layer):
    t = lambda name: median_ns(mm, name)
    figures = open_destroy_figures("linux", t, ("<=", 1.35), ("<=", 1.05))
    figures += write_figures(mm)
    figures += floor_figures(mm)
    figures += layer_figures(layer)
    for size in SIZES:
        ours = t("open_destroy/mm_map/untouched/%d" % size)
        boost = t("open_destroy/boost/untouched/%d" % size)
        figures.append(figure("linux/open_destroy/untouched/%d vs boost" % size, ours / boost,
                              ("<=", 1.35), "mm_map %s, boost %s" % (us(ours), us(boost))))
    join = t("join_destroy")
    fresh = t("open_destroy/mm_map/untouched/%d" % JOIN_SIZE)
    boost = t("open_destroy/boost/untouched/%d" % JOIN_SIZE)
    figures.append(figure("linux/join_destroy time (us, absolute)", join / 1e3, ("<=", 0.12),
                          "join + destroy %s" % us(join)))
    figures.append(figure("linux/join_destroy speed-up over a fresh open", fresh / join, (">=", 100),
                          "join %s, fresh open %s" % (us(join), us(fresh))))
    join_floor = t("join_destroy_floor")
    figures.append(figure("linux/join_destroy floor of the semantics (us, absolute)",
                          join_floor / 1e3, None, "handle, name, lock, lookup %s" % us(join_floor)))
    figures.append(figure("linux/join_destroy floor speed-up over a fresh open", fresh / join_floor,
                          None, "floor %s, fresh open %s" % (us(join_floor), us(fresh))))
    library_floor = t("join_destroy_floor_library")
    figures.append(figure("linux/join_destroy floor behind a library (us, absolute)",
                          library_floor / 1e3, None,
                          "the same steps as seven calls into a shared library %s" % us(library_floor)))
    figures.append(figure("linux/join_destroy floor behind a library speed-up over a fresh open",
                          fresh / library_floor, None,
                          "floor %s, fresh open %s" % (us(library_floor), us(fresh))))
    figures.append(figure("linux/join_destroy speed-up over boost mapping again", boost / join,
                          (">=", 20), "join %s, boost %s" % (us(join), us(boost))))
    one = median_ns(registry, "join_destroy/1")
    for others in (1000, 100000):
        many = median_ns(registry, "join_destroy/%d" % others)
        figures.append(figure("linux/join_destroy with %d other names vs 1" % others, many / one,
                              ("<=", 1.3), "%s vs %s" % (us(many), us(one))))
    ours, direct = t("named_memory/mm_map"), t("named_memory/direct")
    # These direct calls reserve no blocks, which named memory now does: its
    # target stands on named/reserved_memory, against calls that do.
    figures.append(figure("linux/named_memory vs direct calls without reserving", ours / direct,
                          None, "mm_map %s, shm_open etc. %s" % (us(ours), us(direct))))
    figures += named_path_figures(t)
    ours, direct, ram = (t("sequential_read/" + n) for n in ("mm_map", "direct", "memcpy"))
    rate = lambda ns: 256.0 / 1024 / (ns / 1e9)
    figures.append(figure("linux/sequential_read rate vs direct mmap", direct / ours, (">=", 0.9),
                          "mm_map %.2f GiB/s, direct %.2f GiB/s" % (rate(ours), rate(direct))))
    figures.append(figure("linux/sequential_read rate vs memcpy in RAM", ram / ours, None,
                          "mm_map %.2f GiB/s, memcpy %.2f GiB/s" % (rate(ours), rate(ram))))
    figures += thread_figures(mm)
    figures += hashkit_figures(hashkit)
    return figures


def named_path_figures(t):
    """Shared opens make and end a name within the cycle; named memory is
    reserved whole at creation, as the direct calls reserve it."""
    direct_read = t("open_destroy/direct/untouched/%d" % JOIN_SIZE)
    direct_write = t("named/open_destroy/direct_write")
    cases = (("read_shared", "named/open_destroy/read_shared", direct_read, 2.5, "direct calls"),
             ("write_shared", "named/open_destroy/write_shared", direct_write, 2.5, "direct calls"),
             ("reserved_memory", "named/reserved_memory/mm_map", t("named/reserved_memory/direct"), 1.5,
              "shm_open, ftruncate, fallocate, mmap, write, munmap, close, shm_unlink"),
             ("open_held", "named/open_held/mm_map", t("named/open_held/direct"), 2.0,
              "shm_open + mmap of the held object"))
    figures = []
    for label, name, direct, bound, against in cases:
        ours = t(name)
        figures.append(figure("linux/named/%s vs %s" % (label, against), ours / direct, ("<=", bound),
                              "mm_map %s, direct %s" % (us(ours), us(direct))))
    return figures


def throughput(medians, family, threads):
    return medians["threads/%s/real_time/threads:%d" % (family, threads)]["items_per_second"]


# Joins on distinct files by n threads against one thread; those not named
# are only reported.
JOIN_SCALING_TARGETS = {4: (">=", 0.6), 8: (">=", 0.5)}


def switches_per_1000(medians, family, threads):
    return medians["threads/%s/real_time/threads:%d" % (family, threads)]["switches_per_1000"]


def thread_figures(mm):
    figures = []
    families = ["join_distinct", "join_shared", "open_distinct_mm_map", "open_distinct_direct"]
    for family in families:
        one = throughput(mm, family, 1)
        for n in THREADS:
            many = throughput(mm, family, n)
            target = JOIN_SCALING_TARGETS.get(n) if family == "join_distinct" else None
            figures.append(figure("linux/threads/%s/%d vs 1 (throughput)" % (family, n), many / one,
                                  target, "%.0f/s with %d, %.0f/s with 1" % (many, n, one)))
    four = throughput(mm, "join_distinct", 4)
    figures.append(figure("linux/threads/join_distinct/4 total (M joins/s, absolute)", four / 1e6,
                          (">=", 4), "%.0f joins/s" % four))
    for family in ("join_distinct", "join_shared"):
        switches = switches_per_1000(mm, family, 4)
        figures.append(figure("linux/threads/%s/4 voluntary context switches per 1000 cycles" % family,
                              switches, ("<=", 1) if family == "join_distinct" else None,
                              "getrusage, all threads"))
    # Fresh opens on distinct files need no common lock: what the direct
    # calls gain from more threads and mm_map does not is the lock's price.
    for n in THREADS:
        scale = lambda family: throughput(mm, family, n) / throughput(mm, family, 1)
        figures.append(figure("linux/threads/global lock cost at %d (direct scaling / mm_map's)" % n,
                              scale("open_distinct_direct") / scale("open_distinct_mm_map"), None))
    return figures


def hashkit_figures(hashkit):
    figures = []
    for op in ("hit", "miss"):
        for n in (10, 1000, 100000, 1000000):
            ours = median_ns(hashkit, "bm_%s<hashkit_table>/%d" % (op, n))
            std = median_ns(hashkit, "bm_%s<std_table>/%d" % (op, n))
            figures.append(figure("hashkit/%s/%d vs std::unordered_map" % (op, n), ours / std,
                                  ("<=", 1.0), "hashkit %.1f ns, std %.1f ns" % (ours, std)))
    return figures


def python_figures(py):
    figures = []
    for case, theirs_name, target, label in (
            ("named_memory", "shared_memory", ("<=", 1.0),
             "64 KiB named memory create+write+close vs multiprocessing.shared_memory"),
            ("named_memory_one_byte", "shared_memory", None,
             "64 KiB named memory create+write of 1 byte+close vs multiprocessing.shared_memory"),
            ("file_view", "mmap", ("<=", 1.2),
             "read-only file view open+close vs the mmap module")):
        ours, theirs = py[case + "/mm_map"], py["%s/%s" % (case, theirs_name)]
        figures.append(figure("python/" + label, ours / theirs, target,
                              "mm_map %s, %s %s" % (us(ours), theirs_name, us(theirs))))
    return figures


def windows_figures(win):
    t = lambda name: win[name]
    figures = open_destroy_figures("windows", t, ("<=", 1.05), ("<=", 1.05))
    join, fresh = t("join_destroy"), t("open_destroy/mm_map/untouched/%d" % JOIN_SIZE)
    figures.append(figure("windows/join_destroy speed-up over a fresh open", fresh / join, (">=", 500),
                          "join %s, fresh open %s" % (us(join), us(fresh))))
    one = 1e9 / t("threads/join_distinct/1")
    for n in THREADS:
        many = 1e9 / t("threads/join_distinct/%d" % n)
        figures.append(figure("windows/threads/join_distinct/%d vs 1 (throughput)" % n, many / one,
                              (">=", 0.45) if n == 4 else None,
                              "%.0f/s with %d, %.0f/s with 1" % (many, n, one)))
    floor_one = 1e9 / t("threads/join_floor/1")
    floor_four = 1e9 / t("threads/join_floor/4")
    figures.append(figure("windows/threads/join floor (heap and library lock alone) 4 vs 1",
                          floor_four / floor_one, None,
                          "%.0f/s with 4, %.0f/s with 1" % (floor_four, floor_one)))
    ours, direct = t("named_memory/mm_map"), t("named_memory/direct")
    figures.append(figure("windows/named_memory vs direct calls", ours / direct, None,
                          "mm_map %s, direct %s" % (us(ours), us(direct))))
    return figures


def plot(figures, mm, png_path, work_dir):
    """Top: each target's margin (ratio over bound, or bound over ratio for
    a lower bound), so that every bar at or under 1 is met. Bottom: the
    throughput of the thread cases."""
    targeted = [f for f in figures if f["target"] != REPORT_ONLY]
    margins = os.path.join(work_dir, "margins.dat")
    with open(margins, "w") as out:
        for i, f in enumerate(targeted):
            op, bound = f["target"].split()
            bound = float(bound)
            margin = f["ratio"] / bound if op == "<=" else bound / max(f["ratio"], 1e-9)
            margin = max(margin, 1e-3)  # a count of 0 still shows on the log scale
            out.write('%d "%s" %g %d\n' % (i, f["name"].replace('"', "'"), margin, 1 if f["met"] else 0))
    threads = os.path.join(work_dir, "threads.dat")
    families = ["join_distinct", "join_shared", "open_distinct_mm_map", "open_distinct_direct"]
    with open(threads, "w") as out:
        for n in [1] + THREADS:
            out.write("%d %s\n" % (n, " ".join("%g" % throughput(mm, f, n) for f in families)))
    script = os.path.join(work_dir, "figures.gp")
    with open(script, "w") as out:
        out.write('set terminal pngcairo noenhanced size 1800,1400 font ",9"\n')
        out.write('set output "%s"\n' % png_path)
        out.write("set multiplot layout 2,1\n")
        out.write('set title "Ratio against target bound (<= 1: met)"\n')
        out.write("set style fill solid 0.8\nset boxwidth 0.7\nset logscale y\nset grid y\n")
        out.write("set xtics rotate by -60 left\nset bmargin 22\nset rmargin 14\nset key off\n")
        out.write("set arrow from graph 0, first 1 to graph 1, first 1 nohead lc rgb 'black' dt 2\n")
        out.write('plot "%s" using 1:3:($4 > 0 ? 0x2e8b57 : 0xcd3333):xtic(2) with boxes lc rgb variable\n'
                  % margins)
        out.write("unset arrow\nunset logscale y\nset bmargin 4\nset xtics norotate\n")
        out.write('set title "Threads: join + destroy and open + destroy (Linux)"\n')
        out.write('set xlabel "threads"\nset ylabel "operations per second"\nset logscale y\n')
        out.write("set key outside right\nset xtics (1, 2, 4, 8)\n")
        out.write('plot for [i=2:5] "%s" using 1:i with linespoints lw 2 title word("%s", i-1)\n'
                  % (threads, " ".join(families)))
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
    jobs = os.cpu_count() or 2
    gb = {"repetitions": 3 if args.quick else 9, "min_time": 0.05 if args.quick else 0.1}
    # A case of one thread takes microseconds, so many short repetitions cost
    # no more time than a few long ones; a burst of the host's load then
    # spoils a few of its samples instead of a whole repetition among nine,
    # and the medians hold still from run to run.
    gb_fine = {"repetitions": 9 if args.quick else 45, "min_time": 0.02}
    harness = {"rounds": 5 if args.quick else 15, "batch_seconds": 0.05 if args.quick else 0.1}

    if subprocess.run(["bash", "scripts/setup.sh", "native"], cwd=ROOT).returncode != 0:
        sys.exit("native prerequisites missing")
    install_extra_packages()
    with_windows = not args.no_windows
    if with_windows and subprocess.run(["bash", "scripts/setup.sh", "windows"], cwd=ROOT).returncode != 0:
        log("Windows: SKIPPED (mingw-w64 or Wine missing; run as root to install them)")
        with_windows = False

    native_build = os.path.abspath(args.native_build)
    build_native(native_build, jobs, out_dir)
    if with_windows:
        build_windows(os.path.abspath(args.win32_build), jobs, out_dir)

    bin_dir = os.path.join(native_build, "bin")
    mm = google_benchmark(os.path.join(bin_dir, "mm_map_bench"), out_dir, gb_fine,
                          ["--benchmark_filter=-threads/"])
    mm.update(google_benchmark(os.path.join(bin_dir, "mm_map_bench"), out_dir, gb,
                               ["--benchmark_filter=threads/"], "-threads"))
    registry = google_benchmark(os.path.join(bin_dir, "mm_map_registry_bench"), out_dir, gb)
    hashkit = google_benchmark(os.path.join(bin_dir, "hashkit_bench"), out_dir, gb,
                               ["--benchmark_filter=bm_(hit|miss)"])
    layer = google_benchmark(os.path.join(bin_dir, "win32_posix_bench"), out_dir, gb_fine,
                             ["--benchmark_filter=fresh_"])
    figures = native_figures(mm, registry, hashkit, layer)
    figures += python_figures(python_harness(native_build, out_dir, harness))
    if with_windows:
        win32_build = os.path.abspath(args.win32_build)
        figures += windows_figures(windows_harness(win32_build, out_dir, harness))

    json_path = os.path.join(out_dir, "figures.json")
    with open(json_path, "w") as out:
        json.dump({"figures": figures}, out, indent=2)
        out.write("\n")
    png_path = os.path.join(out_dir, "figures.png")
    with tempfile.TemporaryDirectory() as work_dir:
        plot(figures, mm, png_path, work_dir)

    width = max(len(f["name"]) for f in figures)
    for f in figures:
        verdict = "" if f["target"] == REPORT_ONLY else ("met" if f["met"] else "MISSED")
        log("%-*s %9.3f  %-12s %-6s %s" % (width, f["name"], f["ratio"], f["target"], verdict, f["note"]))
    missed = sum(1 for f in figures if not f["met"])
    log("%d figures, %d targets missed" % (len(figures), missed))
    log("figures: " + json_path)
    log("plot:    " + png_path)


if __name__ == "__main__":
    main()
