#!/bin/sh
# Run by `make test` after the tests: fails when a process of the build
# folder $1 is still running: a program built there (korval, kit_demo, a
# test), or a wine process of its wine prefix (korval.exe and the rest).
# Processes get a few seconds to end first: a test's last child may still
# be on its way out, and wineserver stays a moment after its last client.
# Those left after that are named and killed, so that none outlives the run.
set -u
folder=$(cd "${1:?usage: no_process_left.sh BUILD_FOLDER}" && pwd -P)
prefix="WINEPREFIX=$folder/wineprefix"

# The pids of the processes of the build folder, one per line.
processes_left() {
    for proc in /proc/[0-9]*; do
        exe=$(readlink "$proc/exe" 2>/dev/null) || continue
        case "$exe" in
            "$folder"/*) echo "${proc#/proc/}" ;;
            *) tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "$prefix" &&
                echo "${proc#/proc/}" ;;
        esac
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
echo "Processes of $folder still running after the tests (killed now):"
for pid in $left; do
    command=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-120)
    state=$(sed -n 's/^State:\t//p' "/proc/$pid/status" 2>/dev/null)
    echo "  $pid ($state): $command"
    kill -KILL "$pid" 2>/dev/null
done
exit 1
