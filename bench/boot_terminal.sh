#!/bin/sh
# korval's boot road in an 80 x 25 terminal against Debian's dialog, three
# items each, runs alternating:
#   - time from start to the first complete frame (first-frame runs, each
#     program stopped once its first frame is out);
#   - CPU time over the whole road with a full 10-second countdown and no key,
#     bytes sent per countdown step, and peak resident memory (full runs).
# The programs write to a pseudo-terminal of bench/boot_probe.py, which
# relays everything to a tmux pane of 80 x 25, so tmux draws every frame.
#
#     bench/boot_terminal.sh [path/to/korval] [first-frame runs] [full runs]
#
# Needs tmux, python3, a C compiler and dialog (apt-get install dialog);
# none of them but tmux is needed by the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
frame_runs=${2:-40}
full_runs=${3:-3}
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }
command -v dialog >/dev/null || { echo "dialog is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'for s in "$work"/tmux.*; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work" >/dev/null
cc -O2 -o "$work/boot_rusage" "$here/boot_rusage.c"

dialog_menu="dialog --timeout 10 --menu 'The Board' 15 50 3 1 'Start The BBS' 2 'Mail Tosser' 3 'DOS Shell'"

# Runs the probe in a tmux pane of 80 x 25 (a server of its own each time)
# and prints what it reports.
session=0
in_tmux() {
    session=$((session + 1))
    socket="$work/tmux.$session"
    tmux -S "$socket" new-session -d -x 80 -y 25 -e TERM=tmux-256color \
        "python3 '$here/boot_probe.py' --relay --cwd '$work/three' $* 2> '$work/report'; \
         tmux -S '$socket' wait-for -S probe-done"
    tmux -S "$socket" wait-for probe-done
    cat "$work/report"
}

echo "== first frame, $frame_runs runs each =="
in_tmux --runs "$frame_runs" --first-frame-only \
    --label korval -- "'$korval'" --label dialog -- "$dialog_menu"

echo "== whole road, no key, $full_runs runs each (about 10 s a run) =="
in_tmux --runs "$full_runs" --rusage-helper "'$work/boot_rusage'" \
    --label korval -- "'$korval'" --label dialog -- "$dialog_menu"
