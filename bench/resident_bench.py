"""Resident memory of programs that run, after start: each program is started in turn, RUNS
times, and its resident set (VmRSS, every thread, shared pages included) is read SETTLE seconds
after the start, when its windows are up and it waits for the operator; then it is ended.
Prints NAME_rss_kib, the median, and NAME_rss_samples; a program that ended by itself before
is NAME_failed.

    resident_bench.py RUNS SETTLE -- NAME COMMAND... [-- NAME COMMAND...]
"""
import statistics
import subprocess
import sys
import time

from bench_programs import groups_of, stop

RUNS, SETTLE = int(sys.argv[1]), float(sys.argv[2])


def programs_of(words):
    return [(g[0], g[1:]) for g in groups_of(words) if len(g) > 1]


def resident(argv):
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE)
        if process.poll() is not None:
            raise OSError(f"ended with status {process.returncode}")
        with open(f"/proc/{process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise OSError("no VmRSS")
    finally:
        stop(process)


programs = programs_of(sys.argv[3:])
samples = {name: [] for name, _ in programs}
failed = {}
for _ in range(RUNS):  # in turn, so that each sees the same machine
    for name, argv in programs:
        if name in failed:
            continue
        try:
            samples[name].append(resident(argv))
        except OSError as error:
            failed[name] = str(error)
for name, values in samples.items():
    if values and name not in failed:
        print(f"{name}_rss_kib {statistics.median(values):.0f}")
        print(f"{name}_rss_samples {' '.join(map(str, values))}")
for name, why in failed.items():
    print(f"{name}_failed {why}")
