# Shared by bench/terminal_*.sh: a Release kit_demo and a private tmux server.
# Sourced, not run.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Builds kit_demo (Release, its own build folder) unless KIT_DEMO names one.
build_kit_demo() {
    if [ -n "${KIT_DEMO:-}" ]; then
        kit_demo=$KIT_DEMO
        return
    fi
    local build=$root/build-bench-terminal
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target kit_demo -j "$(nproc)" >/dev/null
    kit_demo=$build/tests/screen/kit_demo
}

# A scratch folder and a tmux server of our own, both gone at exit.
scratch=$(mktemp -d /tmp/korval-bench-XXXXXX)
socket=$scratch/socket
printf 'set -g status off\n' > "$scratch/tmux.conf"
cleanup() {
    tmux -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# start_in_tmux SESSION COMMAND: runs COMMAND in an 80 x 25 pane of a new
# session named SESSION.
start_in_tmux() {
    tmux -S "$socket" -f "$scratch/tmux.conf" new-session -d -s "$1" -x 80 -y 25 \
        "export TERM=tmux-256color LANG=C.UTF-8; $2; sleep 600"
}

# wait_for_line FILE LINE [SECONDS]: polls until FILE holds LINE.
wait_for_line() {
    local file=$1 line=$2 tries=$(( ${3:-20} * 20 ))
    while ! grep -qxF -- "$line" "$file" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { echo "timed out waiting for '$line' in $file" >&2; return 1; }
        sleep 0.05
    done
}

# count_lines FILE LINE: how often FILE holds LINE.
count_lines() { grep -cxF -- "$2" "$1" 2>/dev/null || true; }
