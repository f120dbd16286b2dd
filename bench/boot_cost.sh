#!/bin/sh
# The boot's cost against Debian's dialog, in one interleaved run: korval's
# boot road (three items, a full 10-second count, no key) and a dialog menu
# of the same three items (--timeout 10), alternately, each on a
# pseudo-terminal of bench/boot_probe.py that relays everything to an
# 80 x 25 tmux pane, so that tmux draws every frame.  KV.BAT is removed
# before every run, as the start-up loops do.  Reports, as medians
# over the runs, korval's / dialog's:
#   - first frame: time from start to the end of the first burst of output,
#     target at most 0.8;
#   - CPU time of the whole run, user + system, target at most 1.0;
#   - peak resident memory, target at most 0.8.
# Then, where strace is installed, korval's signal calls (rt_sigaction,
# rt_sigprocmask) up to its first frame and over the whole run.
#
#     bench/boot_cost.sh [path/to/korval] [runs]      (7 runs by default)
#
# Needs tmux, python3, a C compiler and dialog (apt-get install dialog).
# `make bench` builds korval and runs it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
runs=${2:-7}
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }
command -v dialog >/dev/null || { echo "dialog is not installed" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'tmux -S "$work/tmux" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work" >/dev/null
cc -O2 -o "$work/boot_rusage" "$here/boot_rusage.c"

dialog_menu="dialog --timeout 10 --menu 'The Board' 15 50 3 1 'Start The BBS' 2 'Mail Tosser' 3 'DOS Shell'"

echo "== korval against dialog: whole boot road, no key, $runs runs each, interleaved =="
tmux -S "$work/tmux" new-session -d -x 80 -y 25 -e TERM=tmux-256color \
    "python3 '$here/boot_probe.py' --relay --cwd '$work/three' --runs $runs \
        --rusage-helper '$work/boot_rusage' --targets 0.8,1.0,0.8 --remove KV.BAT \
        --label korval -- '$korval' --label dialog -- $dialog_menu 2> '$work/report'; \
     tmux -S '$work/tmux' wait-for -S probe-done"
tmux -S "$work/tmux" wait-for probe-done
cat "$work/report"

command -v strace >/dev/null || exit 0
echo "== korval's signal calls (strace, on the same pseudo-terminal) =="
python3 "$here/boot_probe.py" --runs 1 --cwd "$work/three" \
    --label korval -- strace -f -qq -o "$work/signals" \
    -e trace=rt_sigaction,rt_sigprocmask,write "$korval" >/dev/null
awk '/rt_sig/ { calls++ } /write\(1,/ && !frame { frame = calls }
     END { printf "to the first frame %d, whole run %d\n", frame, calls }' "$work/signals"
