#!/bin/sh
# Writes the KORVAL.INI files the boot benchmarks run on, into folder $1:
#   three/KORVAL.INI   three items (the menu as a sysop has it)
#   small/KORVAL.INI   twelve items after a comment line, 1024 bytes
#   large/KORVAL.INI   the same twelve items after comment lines, 59999 bytes
#                      (the largest file the store accepts), so that every one
#                      of the boot's 26 reads scans the whole file
set -eu
out=$1
mkdir -p "$out/three" "$out/small" "$out/large"

crlf() { printf '%s\r\n' "$@"; }

three_items() {
    crlf "" "[KORVAL]" "BBS_NAME = The Board" "NUMBER_ITEMS = 3" \
        "ITEM_1_DESC = Start The BBS" "ITEM_1_COMM = bbs.sh" \
        "ITEM_2_DESC = Mail Tosser" "ITEM_2_COMM = toss.sh" \
        "ITEM_3_DESC = DOS Shell" "ITEM_3_COMM = command"
}

twelve_items() {
    crlf "[KORVAL]" "BBS_NAME = The Korval BBS" "NUMBER_ITEMS = 12"
    for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
        crlf "ITEM_${n}_DESC = Menu item number $n" \
             "ITEM_${n}_COMM = /srv/bbs/start --item $n"
    done
}

# Comment lines (80 bytes with CR LF, the last one shorter) of $1 bytes in all.
comments() {
    pad=$1
    line=$(printf ';%077d' 0 | tr 0 -)
    while [ "$pad" -ge 160 ]; do crlf "$line"; pad=$((pad - 80)); done
    printf ';%0*d\r\n' $((pad - 3)) 0 | tr 0 -
}

body=$(twelve_items | wc -c)
three_items > "$out/three/KORVAL.INI"
{ comments $((1024 - body)); twelve_items; } > "$out/small/KORVAL.INI"
{ comments $((59999 - body)); twelve_items; } > "$out/large/KORVAL.INI"

for f in three small large; do
    printf '%-6s %6d bytes\n' "$f" "$(wc -c < "$out/$f/KORVAL.INI")"
done
