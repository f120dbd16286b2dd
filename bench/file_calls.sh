#!/usr/bin/env bash
# The file calls each road makes on KORVAL.INI (and KV.BAT), counted with
# strace on the real binary fed through pipes: opens of the files korval
# keeps (KORVAL.INI, its temporaries, the folder, KV.BAT), renames, links
# and fsyncs.  Usage: bench/file_calls.sh [path/to/korval]
set -euo pipefail
korval="$(realpath "${1:-build/korval}")"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

twelve_items() {
    printf '\r\n[KORVAL]\r\nBBS_NAME = The Board\r\nNUMBER_ITEMS = 12\r\n'
    for n in $(seq 1 12); do printf 'ITEM_%d_DESC = Item %d\r\nITEM_%d_COMM = item%d.sh\r\n' "$n" "$n" "$n" "$n"; done
}

# count NAME ARGS... < keys: runs korval in a fresh copy of the prepared
# folder and prints one line of counts.
count() {
    local name="$1"; shift
    local trace="$work/$name.trace"
    (cd "$work/run" && strace -f -qq -o "$trace" \
        -e trace=open,openat,creat,rename,renameat,renameat2,link,linkat,fsync,fdatasync \
        "$korval" "$@" >/dev/null 2>&1) || true
    local opens renames links syncs
    opens=$(grep -cE 'open(at)?\(.*"(KORVAL\.INI[^"]*|\.|\./|KV\.BAT[^"]*)"' "$trace" || true)
    renames=$(grep -cE '^[0-9]+ +rename' "$trace" || true)
    links=$(grep -cE '^[0-9]+ +link' "$trace" || true)
    syncs=$(grep -cE '^[0-9]+ +f(data)?sync' "$trace" || true)
    printf '%-28s opens %3d  renames %3d  links %3d  fsyncs %3d\n' "$name" "$opens" "$renames" "$links" "$syncs"
}

fresh() { rm -rf "$work/run"; mkdir "$work/run"; }

fresh; twelve_items > "$work/run/KORVAL.INI"
count boot_12_items < <(printf '1')
fresh; twelve_items > "$work/run/KORVAL.INI"
count editor_esc_no_change /C < <(printf '\033')
fresh; twelve_items > "$work/run/KORVAL.INI"
count editor_one_change /C < <(printf '2\rMail\rmail.sh\r\033')
fresh
count first_run < <(printf '1\rMy Board\rbbs.sh\r\033')
