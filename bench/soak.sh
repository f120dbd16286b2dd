#!/usr/bin/env bash
# Boot soak: 1000 headless boots in a row on one 12-item KORVAL.INI, typing
# "1", "5", "0" and Enter in turn.  Every KV.BAT must hold exactly the chosen
# item's command and KORVAL.INI must be byte-identical at the end.  Reports
# boots per second and the peak resident memory of one boot.
#
#   bench/soak.sh              # soaks build/korval (built first when missing)
#   KORVAL=path BOOTS=200 bench/soak.sh
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
korval="${KORVAL:-$repo/build/korval}"
boots="${BOOTS:-1000}"
if [ ! -x "$korval" ]; then
    make -C "$repo" build >/dev/null
fi
korval="$(cd "$(dirname "$korval")" && pwd)/$(basename "$korval")"

folder="$(mktemp -d "${TMPDIR:-/tmp}/korval-soak-XXXXXX")"
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# The 12 items, as the editor writes them (CR LF line ends).
{
    printf '\r\n[KORVAL]\r\nBBS_NAME = Soak Board\r\nNUMBER_ITEMS = 12\r\n'
    for n in $(seq 1 12); do
        printf 'ITEM_%d_DESC = Item number %d\r\nITEM_%d_COMM = CALL ITEM%d.BAT /BOOT\r\n' "$n" "$n" "$n" "$n"
    done
} > KORVAL.INI
# What the files must hold, kept in a folder of their own.
mkdir expected
cp KORVAL.INI expected/KORVAL.INI

# The keys in turn, and the KV.BAT each one must leave.
keys=('1' '5' '0' $'\r')
header=$'@ECHO OFF\r\nREM *** Batch File Created By Korval Version 1.0!\r\n'
printf '%s%s' "$header" 'CALL ITEM1.BAT /BOOT' > expected/KV.0
printf '%s%s' "$header" 'CALL ITEM5.BAT /BOOT' > expected/KV.1
printf '%s' "$header" > expected/KV.2
printf '%s%s' "$header" 'CALL ITEM1.BAT /BOOT' > expected/KV.3

start=$(date +%s.%N)
for ((boot = 0; boot < boots; boot++)); do
    turn=$((boot % 4))
    rm -f KV.BAT
    if ! printf '%s' "${keys[$turn]}" | "$korval" > /dev/null; then
        echo "soak: boot $((boot + 1)) ended with a code other than 0" >&2
        exit 1
    fi
    if ! cmp -s KV.BAT "expected/KV.$turn"; then
        echo "soak: boot $((boot + 1)) left a wrong KV.BAT:" >&2
        od -c KV.BAT >&2 || true
        exit 1
    fi
done
end=$(date +%s.%N)

if ! cmp -s KORVAL.INI expected/KORVAL.INI; then
    echo "soak: KORVAL.INI changed during the soak" >&2
    exit 1
fi

# Peak resident memory of one boot (the largest of a few), in kB.
peak_kb() {
    local most=0 kb
    for key in "${keys[@]}"; do
        if [ -x /usr/bin/time ]; then
            kb=$(printf '%s' "$key" | /usr/bin/time -f '%M' "$korval" 2>&1 >/dev/null | tail -n 1)
        else
            kb=$(printf '%s' "$key" | python3 -c 'import resource, subprocess, sys
subprocess.run([sys.argv[1]], stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$korval")
        fi
        [ "$kb" -gt "$most" ] && most=$kb
    done
    echo "$most"
}
rss=$(peak_kb)

awk -v boots="$boots" -v start="$start" -v end="$end" -v rss="$rss" 'BEGIN {
    seconds = end - start
    printf "soak: %d boots in %.2f s, %.0f boots per second; every KV.BAT exact, KORVAL.INI unchanged\n", boots, seconds, boots / seconds
    printf "soak: peak resident memory of one boot %.2f MB (%d kB; target under 4 MB)\n", rss / 1024, rss
}'
