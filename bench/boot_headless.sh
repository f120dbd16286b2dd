#!/bin/sh
# The whole boot road without a terminal: `printf 1 | korval` on a 12-item
# KORVAL.INI of 1 KB and of 59999 bytes (26 INI reads each, every one a
# load of the whole file).  The large file should cost only a few
# milliseconds more: one read per access and nothing quadratic.
#
#     bench/boot_headless.sh [path/to/korval]      (default build/korval)
#
# Needs hyperfine (apt-get install hyperfine); not needed by the tests.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
korval=$(realpath "${1:-$here/../build/korval}")
[ -x "$korval" ] || { echo "no $korval: run make first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/boot_fixtures.sh" "$work"
printf 1 > "$work/one"
for size in small large; do cp "$work/$size/KORVAL.INI" "$work/$size/KORVAL.INI.orig"; done

hyperfine --warmup 20 --runs 300 \
    --command-name "1 KB KORVAL.INI" "cd $work/small && $korval < $work/one" \
    --command-name "59999-byte KORVAL.INI" "cd $work/large && $korval < $work/one"

for size in small large; do
    cmp -s "$work/$size/KORVAL.INI" "$work/$size/KORVAL.INI.orig" ||
        { echo "KORVAL.INI ($size) changed" >&2; exit 1; }
    grep -q -- '--item 1$' "$work/$size/KV.BAT" || { echo "KV.BAT ($size) is wrong" >&2; exit 1; }
done
echo "KORVAL.INI untouched and KV.BAT right after every run"
