#!/usr/bin/env python3
"""Time ratios of the memory routines against the C library, from one run.

Runs mem_bench (pinned to one core with taskset when it is there) with
repetitions in random interleaving, so that each routine and its C library
peer see the same machine, and prints for every operation, routine, size and
layout two ratios of our time to the C library's: of the medians and of the
minima over the repetitions (below 1 is faster). The load average is
printed before and after the run.

  bench/mem_ratio.py build/rel/bench/mem_bench            # the fast entry points
  bench/mem_ratio.py build/rel/bench/mem_bench --routines '__qalto_avx'
  bench/mem_ratio.py --json saved.json                    # tabulate a saved run
  bench/mem_ratio.py --json saved.json --summary          # size bands only
  bench/mem_ratio.py build/rel/bench/mem_bench --json saved.json --recheck 21
                                                          # the cells above target again

With --summary only the range (lowest to highest) of the median ratios in
each size band is printed, per operation, routine and layout.
"""

import argparse
import contextlib
import io
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
from collections import defaultdict

OPS = ("memcpy", "memmove", "memset", "memcmp")
LAYOUTS = ("aligned", "misaligned", "inplace-fwd", "inplace-bwd", "random")


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_bench(args, flt=None, reps=None):
    if flt is None:
        flt = r"^(%s)/(libc|[^/]*(%s)[^/]*)/" % ("|".join(OPS), args.routines)
    cmd = [args.bench, "--benchmark_filter=" + flt,
           "--benchmark_repetitions=%d" % (reps or args.reps),
           "--benchmark_enable_random_interleaving=true",
           "--benchmark_min_time=%g" % args.min_time,
           "--benchmark_format=json"]
    if args.cpu is not None and shutil.which("taskset"):
        cmd = ["taskset", "-c", str(args.cpu)] + cmd
    print("load average before: %s" % load_average())
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    print("load average after:  %s" % load_average())
    if args.save and reps is None:
        with open(args.save, "wb") as f:
            f.write(out)
    return json.loads(out)


def size_key(s):
    return (1, 0) if s == "mix" else (0, int(s))


def tabulate(data, routines):
    times = defaultdict(list)  # (op, routine, layout, size) -> real times
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        parts = b["run_name"].split("/") if "run_name" in b else b["name"].split("/")
        if len(parts) != 4 or parts[0] not in OPS:
            continue
        times[tuple(parts)].append(b["real_time"])
    pick = re.compile(routines)
    worst = []
    for op in OPS:
        names = sorted({k[1] for k in times if k[0] == op and k[1] != "libc" and pick.search(k[1])})
        for name in names:
            layouts = [l for l in LAYOUTS if any(k[0] == op and k[1] == name and k[2] == l for k in times)]
            sizes = sorted({k[3] for k in times if k[0] == op and k[1] == name}, key=size_key)
            print("\n%s %s: our time / C library time, median and minimum of the repetitions" % (op, name))
            print("%9s" % "bytes" + "".join(" %17s" % l for l in layouts))
            for s in sizes:
                row = "%9s" % s
                for l in layouts:
                    ours, libc = times.get((op, name, l, s)), times.get((op, "libc", l, s))
                    if not ours or not libc:
                        row += " %17s" % "-"
                        continue
                    med = statistics.median(ours) / statistics.median(libc)
                    low = min(ours) / min(libc)
                    row += "   %6.2f / %6.2f" % (med, low)
                    limit = 1.1 if s != "mix" and int(s) < 64 else 1.0
                    if med > limit:
                        worst.append((op, name, l, s, med, limit))
                print(row)
    print("\nmedian ratios above target (1.0 from 64 bytes, 1.1 below): %d" % len(worst))
    for op, name, l, s, med, limit in worst:
        print("  %s %s %s %s: %.2f (target %.1f)" % (op, name, l, s, med, limit))
    return worst


def recheck(args, worst):
    """Runs only the cells above target again, with more repetitions, so
    that a loss that the first run shows by chance can be told from one that
    is there every time."""
    if not worst:
        return
    cells = ["%s/(libc|%s)/%s/%s" % (op, re.escape(name), l, s) for op, name, l, s, _, _ in worst]
    print("\nrechecking %d cells with %d repetitions" % (len(cells), args.recheck))
    data = run_bench(args, "^(%s)$" % "|".join(cells), args.recheck)
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            times[tuple(b.get("run_name", b["name"]).split("/"))].append(b["real_time"])
    print("%-44s %6s %8s %8s" % ("cell", "first", "median", "minimum"))
    real = 0
    for op, name, l, s, first, limit in worst:
        ours, libc = times.get((op, name, l, s)), times.get((op, "libc", l, s))
        if not ours or not libc:
            continue
        med = statistics.median(ours) / statistics.median(libc)
        low = min(ours) / min(libc)
        real += med > limit
        print("%-44s %6.2f %8.2f %8.2f%s" % ("%s %s %s" % (op, l, s), first, med, low, "  above" if med > limit else ""))
    print("still above target: %d of %d" % (real, len(worst)))


BANDS = ((8, 48), (64, 512), (768, 65536), (131072, 2097152), (4194304, 67108864))


def band_name(lo, hi):
    def human(v):
        for unit, shift in (("MiB", 20), ("KiB", 10)):
            if v >= 1 << shift:
                return "%d %s" % (v >> shift, unit)
        return "%d B" % v
    return "%s-%s" % (human(lo), human(hi))


def summarize(data, routines):
    times = defaultdict(list)
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        parts = b.get("run_name", b["name"]).split("/")
        if len(parts) == 4 and parts[0] in OPS:
            times[tuple(parts)].append(b["real_time"])
    pick = re.compile(routines)
    for op in OPS:
        for name in sorted({k[1] for k in times if k[0] == op and k[1] != "libc" and pick.search(k[1])}):
            print("\n%s %s: median ratio ranges, ours / C library" % (op, name))
            for l in LAYOUTS:
                cells = []
                for lo, hi in BANDS:
                    r = [statistics.median(times[(op, name, l, s)]) / statistics.median(times[(op, "libc", l, s)])
                         for (o, n, ll, s) in list(times)
                         if o == op and n == name and ll == l and s != "mix" and lo <= int(s) <= hi
                         and (op, "libc", l, s) in times]
                    if r:
                        cells.append("%s %.2f-%.2f" % (band_name(lo, hi), min(r), max(r)))
                mix = times.get((op, name, l, "mix"))
                if mix and (op, "libc", l, "mix") in times:
                    cells.append("mix %.2f" % (statistics.median(mix) / statistics.median(times[(op, "libc", l, "mix")])))
                if cells:
                    print("  %-11s %s" % (l, "; ".join(cells)))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("bench", nargs="?", help="the mem_bench program")
    p.add_argument("--json", help="tabulate this saved JSON output instead of running")
    p.add_argument("--save", help="also save the run's JSON output here")
    p.add_argument("--routines", default="_qalto_fast_", help="regular expression of routine names (default: the fast entry points)")
    p.add_argument("--reps", type=int, default=7)
    p.add_argument("--min-time", type=float, default=0.02, help="seconds per repetition")
    p.add_argument("--cpu", type=int, default=4, help="core to pin to (default 4)")
    p.add_argument("--summary", action="store_true", help="print only the ratio range of each size band")
    p.add_argument("--recheck", type=int, metavar="REPS",
                   help="run the cells above target again with REPS repetitions (needs the bench program)")
    args = p.parse_args()
    if args.json:
        with open(args.json) as f:
            data = json.load(f)
    elif args.bench:
        data = run_bench(args)
    else:
        p.error("give the mem_bench program or --json")
    if args.summary:
        summarize(data, args.routines)
        if args.recheck and args.bench:
            # The cells above target come from the full table, which the
            # summary does not print.
            with contextlib.redirect_stdout(io.StringIO()):
                worst = tabulate(data, args.routines)
            recheck(args, worst)
    else:
        worst = tabulate(data, args.routines)
        if args.recheck and args.bench:
            recheck(args, worst)


if __name__ == "__main__":
    sys.exit(main())
