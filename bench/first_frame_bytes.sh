#!/bin/sh
# The boot menu's first frame (three items) per terminal type and locale:
# the bytes korval writes before its output pauses, measured on a
# pseudo-terminal of bench/boot_probe.py, and the time they take on a
# 9600 baud serial line (ten bits a byte: start, eight data bits, stop).
#
#     bench/first_frame_bytes.sh [path/to/korval]
#
# Needs python3.  A pseudo-terminal has no baud rate: the time is the
# bytes' own, not measured.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work" >/dev/null

printf '%-16s %-8s %7s %10s\n' "terminal" "locale" "bytes" "at 9600 bd"
for term in tmux-256color screen xterm-256color linux vt220; do
    for lang in C.UTF-8 C; do
        bytes=$(python3 "$here/boot_probe.py" --runs 1 --first-frame-only --term "$term" \
                    --lang "$lang" --cwd "$work/three" --label korval -- "$korval" |
                sed -n 's/.*(\([0-9]*\) bytes).*/\1/p')
        printf '%-16s %-8s %7d %8.2f s\n' "$term" "$lang" "$bytes" \
            "$(echo "$bytes" | awk '{ print $1 * 10 / 9600 }')"
    done
done
