#!/usr/bin/env python3
"""Runs programs on an 80 x 25 pseudo-terminal and times what they write.

For each run: the time from just before the program starts to the end of
its first burst of output (its first complete frame: the burst ends when
nothing more comes for --gap-ms), the bytes of every later burst (the
countdown's steps), and the CPU time and peak resident memory of the whole
run (from wait4).  Programs given together are run alternately, so slow
drifts of the machine hit them alike.

    boot_probe.py --runs 20 --cwd DIR --label korval -- ./korval \
                  --label dialog -- dialog --timeout 10 --menu T 10 40 3 1 a 2 b 3 c

--rusage-helper names the compiled boot_rusage.c: the CPU time and peak
memory are then the program's alone.  --first-frame-only stops each program (SIGTERM to its process group) once its first frame is
complete; otherwise every program runs to its end.  --relay copies the
output to standard output (to watch it in tmux).  --baud 9600 sets the
pseudo-terminal's speed, which programs read as a serial line's.

The first program is compared with each of the others: the ratios of the
medians of the first frame, and with --rusage-helper of the CPU time and
the peak memory.  --targets FRAME,CPU,MEMORY gives the largest ratio each
may reach; every ratio is then marked "met" or "MISSED".
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import time


def parse_programs(words):
    programs, label, argv = [], None, []
    i = 0
    while i < len(words):
        if words[i] == "--label":
            if label is not None:
                programs.append((label, argv))
            label, argv = words[i + 1], []
            i += 2
            if i < len(words) and words[i] == "--":
                i += 1
            continue
        argv.append(words[i])
        i += 1
    if label is not None:
        programs.append((label, argv))
    return programs


def run_once(argv, cwd, term, lang, gap, first_frame_only, relay, timeout, rusage_helper, remove,
             baud=0):
    usage_file = os.path.join(cwd, ".boot_probe_usage")
    for name in remove:
        try:
            os.remove(os.path.join(cwd, name))
        except FileNotFoundError:
            pass
    if rusage_helper:
        argv = [rusage_helper, usage_file] + argv
    # posix_spawn (vfork) rather than fork: a forked copy of this script
    # would count towards the program's peak resident memory.
    fd, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    if baud:
        modes = termios.tcgetattr(slave)
        modes[4] = modes[5] = getattr(termios, "B%d" % baud)
        termios.tcsetattr(slave, termios.TCSANOW, modes)
    slave_path = os.ttyname(slave)
    env = dict(os.environ, TERM=term, LANG=lang)
    env.pop("LC_ALL", None)
    env.pop("LC_CTYPE", None)
    os.chdir(cwd)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, setsid=True, file_actions=[
        (os.POSIX_SPAWN_CLOSE, fd),
        (os.POSIX_SPAWN_CLOSE, 0),
        (os.POSIX_SPAWN_OPEN, 0, slave_path, os.O_RDWR, 0),
        (os.POSIX_SPAWN_DUP2, 0, 1),
        (os.POSIX_SPAWN_DUP2, 0, 2),
        (os.POSIX_SPAWN_CLOSE, slave),
    ])
    os.close(slave)
    chunks = []  # (seconds since start, bytes)
    stopped = False
    while True:
        now = time.perf_counter() - start
        if now > timeout and not stopped:
            os.killpg(pid, signal.SIGTERM)
            stopped = True
        ready, _, _ = select.select([fd], [], [], gap)
        if not ready:
            if first_frame_only and chunks and not stopped:
                os.killpg(pid, signal.SIGTERM)
                stopped = True
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append((time.perf_counter() - start, len(data)))
        if relay:
            os.write(1, data)
    _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    cpu_ms = (usage.ru_utime + usage.ru_stime) * 1000
    maxrss_kb = usage.ru_maxrss
    if rusage_helper:
        with open(usage_file) as f:
            user_us, system_us, maxrss_kb, status = (int(x) for x in f.read().split())
        os.remove(usage_file)
        cpu_ms = (user_us + system_us) / 1000
    bursts = []  # [end time, bytes]
    for t, n in chunks:
        if bursts and t - bursts[-1][0] < gap:
            bursts[-1][0] = t
            bursts[-1][1] += n
        else:
            bursts.append([t, n])
    return {
        "first_frame_ms": bursts[0][0] * 1000 if bursts else float("nan"),
        "first_frame_bytes": bursts[0][1] if bursts else 0,
        "later_bursts": [n for _, n in bursts[1:]],
        "cpu_ms": cpu_ms,
        "maxrss_kb": maxrss_kb,
        "status": status,
    }


def summary(values):
    values = sorted(values)
    return "median %.2f  min %.2f  max %.2f" % (statistics.median(values), values[0], values[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--cwd", default=".")
    parser.add_argument("--term", default="tmux-256color")
    parser.add_argument("--lang", default="C.UTF-8")
    parser.add_argument("--gap-ms", type=float, default=150)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--first-frame-only", action="store_true")
    parser.add_argument("--relay", action="store_true")
    parser.add_argument("--baud", type=int, default=0,
                        help="the pseudo-terminal's speed (as stty sets it); it paces nothing")
    parser.add_argument("--rusage-helper", default="",
                        help="boot_rusage binary: CPU and peak memory of the program alone")
    parser.add_argument("--remove", action="append", default=[],
                        help="a file of --cwd removed before every run (as a start-up loop "
                             "removes KV.BAT)")
    parser.add_argument("--targets", default="",
                        help="FRAME,CPU,MEMORY: the largest ratio to the first program each may reach")
    args, rest = parser.parse_known_args()
    programs = parse_programs(rest)
    results = {label: [] for label, _ in programs}
    for _ in range(args.runs):
        for label, argv in programs:
            results[label].append(run_once(argv, args.cwd, args.term, args.lang, args.gap_ms / 1000,
                                           args.first_frame_only, args.relay, args.timeout,
                                           args.rusage_helper, args.remove, args.baud))
    out = sys.stderr if args.relay else sys.stdout
    for label, runs in results.items():
        frames = [r["first_frame_ms"] for r in runs]
        print("%-10s first frame ms: %s (%d bytes)" % (label, summary(frames),
                                                       runs[0]["first_frame_bytes"]), file=out)
        if args.rusage_helper:
            # With --first-frame-only: up to the stop that follows the frame.
            print("%-10s cpu ms:         %s" % (label, summary([r["cpu_ms"] for r in runs])), file=out)
        if not args.first_frame_only:
            steps = [n for r in runs for n in r["later_bursts"]]
            if steps:
                print("%-10s bytes per later burst: min %d max %d (%d bursts a run)"
                      % (label, min(steps), max(steps), len(runs[0]["later_bursts"])), file=out)
        if args.rusage_helper:
            print("%-10s peak RSS kB:    %s" % (label, summary([r["maxrss_kb"] for r in runs])),
                  file=out)
    measures = [("first frame", "first_frame_ms")]
    if args.rusage_helper:
        measures.append(("cpu", "cpu_ms"))
        measures.append(("peak RSS", "maxrss_kb"))
    targets = dict(zip(["first_frame_ms", "cpu_ms", "maxrss_kb"],
                       [float(t) for t in args.targets.split(",")] if args.targets else []))
    labels = list(results)

    def median_of(label, key):
        return statistics.median(r[key] for r in results[label])

    for label in labels[1:]:
        for name, key in measures:
            ratio = median_of(labels[0], key) / median_of(label, key)
            verdict = ""
            if key in targets:
                verdict = "  (target at most %.2f: %s)" % (
                    targets[key], "met" if ratio <= targets[key] else "MISSED")
            print("%s ratio %s / %s: %.2f%s" % (name, labels[0], label, ratio, verdict), file=out)


if __name__ == "__main__":
    main()
