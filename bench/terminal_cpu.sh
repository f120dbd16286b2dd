#!/usr/bin/env bash
# CPU time of a 10-second key wait: kit_demo draws its screen and waits 183
# ticks (10.0 s) for a key that never comes, in a real terminal (tmux) and
# headless (input ended, and input open but silent); then ten countdown
# steps of 18 ticks with a redraw each, in the terminal.  The figure is the
# whole process's user + system time, start-up included, as the process
# reports it (getrusage) and as /usr/bin/time sees it.  Target: under 20 ms.
#
#   bench/terminal_cpu.sh              builds kit_demo in build-bench-terminal/
#   KIT_DEMO=path bench/terminal_cpu.sh
set -euo pipefail
source "$(dirname "$0")/terminal_lib.sh"
build_kit_demo

countdown="draw hide"
for n in 10 09 08 07 06 05 04 03 02 01; do countdown="$countdown count:$n wait:18"; done

# measure NAME WHERE STEPS: runs kit_demo STEPS (then "cpu") in the terminal,
# headless after the end of input, or headless on a silent open pipe.
measure() {
    local name=$1 where=$2 steps=$3 log=$scratch/$1.log times=$scratch/$1.time
    local run="$kit_demo $log $steps cpu"
    [ -x /usr/bin/time ] && run="/usr/bin/time -f '%e %U %S' -o $times $run"
    case $where in
        terminal) start_in_tmux "$name" "$run" ;;
        input_ended) eval "$run" < /dev/null > /dev/null ;;
        input_open) eval "$run" < <(sleep 15) > /dev/null ;;
    esac
    wait_for_line "$log" "> cpu" 60
    local tries=100
    while [ -x /usr/bin/time ] && [ ! -s "$times" ] && [ $((tries -= 1)) -gt 0 ]; do sleep 0.05; done
    local own
    own=$(sed -n 's/^cpu_ms //p' "$log")
    if [ -s "$times" ]; then
        awk -v name="$name" -v own="$own" '{ printf "%-32s %6.2f s %9.3f ms %9.0f ms\n", name, $1, own, ($2 + $3) * 1000 }' "$times"
    else
        printf '%-32s %8s %9.3f ms\n' "$name" "-" "$own"
    fi > "$scratch/$name.result"
}

measure terminal_wait_10s terminal "draw hide wait:183" &
measure headless_wait_10s_input_ended input_ended "draw wait:183" &
measure headless_wait_10s_input_open input_open "draw wait:183" &
measure terminal_countdown_10_steps terminal "$countdown" &
wait

echo "CPU time, user + system, whole process (target: under 20 ms)"
printf '%-32s %8s %12s %12s\n' run wall getrusage '/usr/bin/time'
echo '(/usr/bin/time counts in steps of 10 ms)'
cat "$scratch"/terminal_wait_10s.result "$scratch"/headless_wait_10s_input_ended.result \
    "$scratch"/headless_wait_10s_input_open.result "$scratch"/terminal_countdown_10_steps.result
