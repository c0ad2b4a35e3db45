#!/usr/bin/env python3
"""Compile time of the benchmark ladder and the shared corpus.

    bench/run.sh [--zendra build/zendra] [--runs 3] [--cpu N] [--ladder 50,900,...]
                 [--no-corpus] [--no-ladder]

Compiles every rung of the ladder (generated sealed levels, bench/gen_level.py --brushes)
and every level of the shared corpus `--runs` times, and prints per level: brushes, faces
written, the wall time of each stage summed over the hulls (from -timings, of the run with
the median total), the median total, the peak memory, and the scaling exponent of the total
time against the brush count between rungs. `--cpu N` pins every compile to one core.
"""
import argparse
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "..", "shared", "corpus", "maps")
STAGES = [("load", "load"), ("brushes", "brush"), ("CSG", "csg"), ("first tree", "tree1"),
          ("portals and fill", "portal"), ("merge", "merge"), ("final tree", "tree2"),
          ("T-junctions", "tjunc"), ("edges and faces", "edges"), ("emission", "emit"),
          ("write", "write"), ("freeing", "free")]
TIMING = re.compile(r"^(.+?)\s+(?:hull [012]\s+)?([0-9.]+) ms$")


def ladder():
    with open(os.path.join(HERE, "ladder.sh")) as f:
        return [int(b) for b in re.search(r"LADDER=\(([^)]*)\)", f.read()).group(1).split()]


def compile_once(zendra, work, name, cpu):
    def pin():
        if cpu is not None:
            os.sched_setaffinity(0, {cpu})
    with open(os.path.join(work, name + ".log"), "w") as log:
        child = subprocess.Popen([zendra, "-timings", name + ".map"], cwd=work, stdout=log,
                                 stderr=subprocess.STDOUT, preexec_fn=pin)
        _, status, usage = os.wait4(child.pid, 0)
    text = open(os.path.join(work, name + ".log"), errors="replace").read()
    stages, total = {}, None
    block = text.split("--- Timings ---\n", 1)[-1] if "--- Timings ---" in text else ""
    for line in block.splitlines():
        m = TIMING.match(line.strip())
        if not m:
            break
        if m.group(1) == "total":
            total = float(m.group(2))
        else:
            stages[m.group(1)] = stages.get(m.group(1), 0) + float(m.group(2))
    brushes = re.search(r"^ *([0-9]+) brushes$", text, re.M)
    faces = re.findall(r"^ *([0-9]+) faces\b", text, re.M)
    return {
        "ok": os.waitstatus_to_exitcode(status) == 0 and total is not None,
        "total": total or 0.0,
        "stages": stages,
        "peak_mib": usage.ru_maxrss / 1024,
        "brushes": int(brushes.group(1)) if brushes else 0,
        "faces": int(faces[-1]) if faces else 0,
    }


def measure(zendra, work, name, runs, cpu):
    results = [compile_once(zendra, work, name, cpu) for _ in range(runs)]
    if not all(r["ok"] for r in results):
        return None
    results.sort(key=lambda r: r["total"])
    median = dict(results[len(results) // 2])
    median["total"] = statistics.median(r["total"] for r in results)
    median["peak_mib"] = max(r["peak_mib"] for r in results)
    return median


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--zendra", default=os.path.join(HERE, "..", "build", "zendra"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--ladder", help="comma-separated brush counts (default: bench/ladder.sh)")
    parser.add_argument("--no-ladder", action="store_true")
    parser.add_argument("--no-corpus", action="store_true")
    args = parser.parse_args()
    zendra = os.path.realpath(args.zendra)
    rungs = [] if args.no_ladder else (
        [int(b) for b in args.ladder.split(",")] if args.ladder else ladder())

    header = "%-14s %7s %7s " % ("level", "brushes", "faces")
    header += " ".join("%7s" % short for _, short in STAGES)
    header += " %9s %8s" % ("total_ms", "peak_MiB")
    print("stage times in ms, summed over the hulls; median of %d runs" % args.runs)
    print(header)
    measured = []
    with tempfile.TemporaryDirectory() as work:
        levels = []
        for b in rungs:
            name = "ladder%d" % b
            subprocess.run([sys.executable, os.path.join(HERE, "gen_level.py"), "--brushes",
                            str(b), os.path.join(work, name + ".map")], check=True)
            levels.append((name, b))
        if not args.no_corpus and os.path.isdir(CORPUS):
            for f in sorted(os.listdir(CORPUS)):
                if not f.endswith(".map"):
                    continue
                # No wads are available to the corpus: the key is emptied, as the tests do.
                text = open(os.path.join(CORPUS, f), errors="surrogateescape").read()
                text = re.sub(r'^("_?wad" ")[^"]*"', r'\1"', text, flags=re.M)
                with open(os.path.join(work, f), "w", errors="surrogateescape") as out:
                    out.write(text)
                levels.append((f[:-4], None))
        for name, rung in levels:
            r = measure(zendra, work, name, args.runs, args.cpu)
            if r is None:
                print("%-14s failed (see a compile of it for the message)" % name)
                continue
            line = "%-14s %7d %7d " % (name, r["brushes"], r["faces"])
            line += " ".join("%7.1f" % r["stages"].get(stage, 0) for stage, _ in STAGES)
            line += " %9.1f %8.1f" % (r["total"], r["peak_mib"])
            print(line, flush=True)
            if rung is not None:
                measured.append((r["brushes"], r["total"], name))

    if len(measured) >= 2:
        print("\nscaling exponent of the total time against brushes, between rungs:")
        for (b1, t1, n1), (b2, t2, n2) in zip(measured, measured[1:]):
            print("  %-11s -> %-11s %5.2f" % (n1, n2, math.log(t2 / t1) / math.log(b2 / b1)))
        near = {n: (b, t) for b, t, n in measured}
        if "ladder900" in near and "ladder3500" in near:
            (b1, t1), (b2, t2) = near["ladder900"], near["ladder3500"]
            print("  ladder900   -> ladder3500  %5.2f" % (math.log(t2 / t1) / math.log(b2 / b1)))


if __name__ == "__main__":
    main()
