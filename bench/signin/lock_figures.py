#!/usr/bin/env python3
"""Contention figures of the device lock, side by side in one run.

    python3 bench/signin/lock_figures.py [BUILD_DIR] [SECONDS]

Each scenario runs eight contender processes (tests/shared-signin/lock_contender) on one fresh
sign-in directory for SECONDS (default 4): ours alone, ours mixed with contenders that follow the
plain protocol (no directory flock, no identity check), and ours while another process holds the
directory flock, asleep or stopped. Prints attempts, acquisitions, time-outs, overlaps (two
holders at once) and the longest time any acquisition took past its time-out.
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

WITNESS_SIZE = 4096


def run(contender, seconds, timeout_ms, ours, as_written, hold_us, flock_holder=None):
    with tempfile.TemporaryDirectory() as tmp:
        lock_dir = os.path.join(tmp, "signin")
        witness = os.path.join(tmp, "witness")
        with open(witness, "wb") as f:
            f.write(b"\0" * WITNESS_SIZE)
        holder = None
        if flock_holder:
            holder = subprocess.Popen([contender, "--hold-dir-flock", lock_dir],
                                      stdout=subprocess.PIPE, text=True)
            assert holder.stdout.readline() == "held\n"
            if flock_holder == "stopped":
                holder.send_signal(signal.SIGSTOP)
        args = [lock_dir, witness, str(seconds * 1000), str(hold_us), str(timeout_ms)]
        procs = [subprocess.Popen([contender] + args, stdout=subprocess.PIPE, text=True)
                 for _ in range(ours)]
        procs += [subprocess.Popen([contender, "--as-written"] + args, stdout=subprocess.PIPE,
                                   text=True) for _ in range(as_written)]
        total = {"attempts": 0, "held": 0, "timed_out": 0, "io": 0, "overlaps": 0}
        overrun = 0
        for p in procs:
            out, _ = p.communicate()
            j = json.loads(out)
            for k in total:
                total[k] += j[k]
            overrun = max(overrun, j["max_overrun_us"])
        if holder:
            holder.kill()
            holder.wait()
        left = os.path.exists(os.path.join(lock_dir, "device.lock"))
    return total, overrun, left


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    contender = os.path.join(build, "tests", "shared-signin", "vn_lock_contender")
    scenarios = [
        ("8 ours, time-out 3 s", 3000, 8, 0, 2000, None),
        ("8 ours, time-out 50 ms", 50, 8, 0, 2000, None),
        ("4 ours + 4 as written, time-out 3 s", 3000, 4, 4, 2000, None),
        ("4 ours + 4 as written, time-out 50 ms", 50, 4, 4, 2000, None),
        ("6 ours + 2 as written, time-out 300 ms, flock holder asleep", 300, 6, 2, 20000,
         "sleeping"),
        ("6 ours + 2 as written, time-out 300 ms, flock holder stopped", 300, 6, 2, 20000,
         "stopped"),
    ]
    print(f"{'scenario':62} {'attempts':>8} {'held':>6} {'t/o':>5} {'io':>3} {'overlap':>7}"
          f" {'past t/o ms':>11} left")
    worst = 0
    for name, timeout_ms, ours, written, hold_us, holder in scenarios:
        t, overrun, left = run(contender, seconds, timeout_ms, ours, written, hold_us, holder)
        worst = max(worst, overrun)
        print(f"{name:62} {t['attempts']:8} {t['held']:6} {t['timed_out']:5} {t['io']:3}"
              f" {t['overlaps']:7} {overrun / 1000:11.1f} {'yes' if left else 'no'}")
    print(f"longest acquisition past its time-out: {worst / 1000:.1f} ms (bound: one poll, 40 ms,"
          " plus scheduling)")


if __name__ == "__main__":
    main()
