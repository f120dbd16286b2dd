#!/bin/sh
# The boot menu's first frame (three items) per terminal type and locale:
# the bytes korval writes before its output pauses, measured on a
# pseudo-terminal of bench/boot_probe.py at its usual speed (38400) and
# set to 9600 baud, where korval draws as for a slow serial line; and the
# time the 9600 frame takes on such a line (ten bits a byte: start, eight
# data bits, stop).  The target there: at most 2880 bytes (3 s).
#
#     bench/first_frame_bytes.sh [path/to/korval]
#
# Needs python3.  A pseudo-terminal paces nothing: the time is the
# bytes' own, not measured.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work" >/dev/null

# first_frame TERM LANG BAUD: the first frame's bytes (BAUD 0: the pty's own).
first_frame() {
    python3 "$here/boot_probe.py" --runs 1 --first-frame-only --term "$1" --lang "$2" \
        --baud "$3" --cwd "$work/three" --label korval -- "$korval" |
        sed -n 's/.*(\([0-9]*\) bytes).*/\1/p'
}

printf '%-16s %-8s %7s %10s %10s\n' "terminal" "locale" "bytes" "bytes 9600" "at 9600 bd"
for term in tmux-256color screen xterm-256color linux vt220; do
    for lang in C.UTF-8 C; do
        bytes=$(first_frame "$term" "$lang" 0)
        slow=$(first_frame "$term" "$lang" 9600)
        verdict=
        case "$term $lang" in
            "linux C.UTF-8" | "vt220 C.UTF-8")
                if [ "$slow" -le 2880 ]; then verdict="  (target at most 2880: met)"
                else verdict="  (target at most 2880: MISSED)"; fi ;;
        esac
        printf '%-16s %-8s %7d %10d %8.2f s%s\n' "$term" "$lang" "$bytes" "$slow" \
            "$(echo "$slow" | awk '{ print $1 * 10 / 9600 }')" "$verdict"
    done
done
