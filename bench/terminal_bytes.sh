#!/usr/bin/env bash
# Bytes written to the terminal: kit_demo's first full screen, then single
# changed cells, then countdown steps ("09" over "10" in both boxes: four
# cells in two places), each counted on the pane's output stream (tmux
# pipe-pane) between two keys.  Target: under 64 bytes for one changed cell.
#
#   bench/terminal_bytes.sh              builds kit_demo in build-bench-terminal/
#   KIT_DEMO=path bench/terminal_bytes.sh
set -euo pipefail
source "$(dirname "$0")/terminal_lib.sh"
build_kit_demo

log=$scratch/log
out=$scratch/out
cells=5
counts="10 09 08 07 06"
steps="draw hide read"
for _ in $(seq "$cells"); do steps="$steps cell read"; done
for n in $counts; do steps="$steps count:$n read"; done

: > "$out"
start_in_tmux bytes "sleep 0.5; $kit_demo $log $steps"
tmux -S "$socket" pipe-pane -o -t bytes "cat >> $out"

size() { stat -c %s "$out"; }
# The output's size once it has stopped growing.
settled_size() {
    local before after
    after=$(size)
    while :; do
        before=$after
        sleep 0.2
        after=$(size)
        [ "$after" != "$before" ] || break
    done
    echo "$after"
}
# show FROM LENGTH: those bytes of the output, control characters made visible.
show() { tail -c +$(($1 + 1)) "$out" | head -c "$2" | cat -v; echo; }

# measure NAME DONE_LINE N: types a key and counts what the step it ends draws.
measure() {
    local before after
    before=$(settled_size)
    tmux -S "$socket" send-keys -t bytes x
    local tries=200
    until [ "$(count_lines "$log" "$2")" -ge "$3" ]; do
        tries=$((tries - 1)); [ "$tries" -gt 0 ] || { echo "no '$2' in $log" >&2; exit 1; }
        sleep 0.05
    done
    after=$(settled_size)
    printf '%-28s %4d bytes   ' "$1" $((after - before))
    show "$before" $((after - before))
}

wait_for_line "$log" "> read"
full=$(settled_size)
echo "Bytes written to the terminal (target: under 64 for one changed cell)"
printf '%-28s %4d bytes\n' "first full screen" "$full"
for i in $(seq "$cells"); do measure "one changed cell" cell "$i"; done
i=0
for n in $counts; do i=$((i + 1)); measure "countdown step to $n" count "$i"; done
