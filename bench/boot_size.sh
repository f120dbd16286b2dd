#!/bin/sh
# Peak resident memory of one boot in an 80 x 25 terminal (tmux) whatever
# LINES and COLUMNS say; target under 4 MB.  Two more runs tell the
# terminal's size to the kernel with stty: none at all (the terminal
# description's size is taken then, never LINES and COLUMNS), and 3000 x
# 3000, which is believed up to the 1000 x 1000 bound (memory grows with
# the size believed: about 80 bytes a cell).
#
#     bench/boot_size.sh [path/to/korval]
#
# Needs tmux and a C compiler.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }

work=$(mktemp -d)
trap 'tmux -S "$work/socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work" >/dev/null
cc -O2 -o "$work/boot_rusage" "$here/boot_rusage.c"

# measure LABEL SHELL-PREFIX: one boot, "1" typed once the menu shows.
measure() {
    rm -f "$work/report"
    tmux -S "$work/socket" new-session -d -x 80 -y 25 \
        "cd '$work/three'; export TERM=tmux-256color LANG=C.UTF-8; $2 \
         '$work/boot_rusage' '$work/report' '$korval'; sleep 600"
    tries=100
    until tmux -S "$work/socket" capture-pane -p | grep -q 'Make A Selection'; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "$1: the menu did not show" >&2; exit 1; }
        sleep 0.1
    done
    tmux -S "$work/socket" send-keys 1
    tries=100
    until [ -s "$work/report" ]; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "$1: no report" >&2; exit 1; }
        sleep 0.1
    done
    tmux -S "$work/socket" kill-server
    awk -v label="$1" '{ printf "%-44s peak %6d kB (%.2f MB), exit %d\n", label, $3, $3 / 1024, $4 }' \
        "$work/report"
}

measure "LINES, COLUMNS unset" ""
measure "LINES=30000 COLUMNS=30000" "export LINES=30000 COLUMNS=30000;"
measure "LINES=3000 COLUMNS=3000" "export LINES=3000 COLUMNS=3000;"
measure "LINES=1000 COLUMNS=1000" "export LINES=1000 COLUMNS=1000;"
measure "no size from the kernel, LINES=COLUMNS=30000" "stty rows 0 cols 0; export LINES=30000 COLUMNS=30000;"
measure "kernel size 3000 x 3000 (bounded)" "stty rows 3000 cols 3000;"
