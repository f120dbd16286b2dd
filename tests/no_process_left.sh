#!/bin/sh
# Run by `make test` after the tests: fails when a process of the build
# folder $1 is still running: a program built there (korval, kit_demo, a
# test), or a wine process of its wine prefix (korval.exe and the rest).
# Processes get a few seconds to end first: a test's last child may still
# be on its way out, and wineserver stays a moment after its last client.
# Those left after that are named, not killed: the check only reports.
set -eu
[ $# -eq 1 ] && [ -d "$1" ] || {
    echo "usage: no_process_left.sh BUILD_FOLDER (an existing folder)" >&2
    exit 2
}
folder=$(cd "$1" && pwd -P)
case "$folder" in
    /?*/*) ;;
    *) echo "no_process_left.sh: $folder is too wide a folder to look for" >&2; exit 2 ;;
esac
prefix="WINEPREFIX=$folder/wineprefix"

# The pids of the processes of the build folder, one per line.
processes_left() {
    find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$folder/*" -o -lname '*/wine*' \) \
        -printf '%h\n' 2>/dev/null |
        while read -r proc; do
            case $(readlink "$proc/exe" 2>/dev/null) in
                "$folder"/*) ;;
                *) tr '\0' '\n' 2>/dev/null <"$proc/environ" | grep -qxF "$prefix" || continue ;;
            esac
            echo "${proc#/proc/}"
        done
}

waited=0
left=$(processes_left)
while [ -n "$left" ] && [ "$waited" -lt 50 ]; do
    sleep 0.2
    waited=$((waited + 1))
    left=$(processes_left)
done
if [ -z "$left" ]; then
    echo "No process of $folder is left running."
    exit 0
fi
echo "Processes of $folder still running after the tests:"
for pid in $left; do
    command=$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-120 | sed 's/ *$//')
    state=$(sed -n 's/^State:\t//p' "/proc/$pid/status" 2>/dev/null)
    printf '  %s (%s): %s\n' "$pid" "$state" "$command"
done
exit 1
