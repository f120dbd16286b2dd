# Filters ctest's output for `make test`.  The line each test's start gets
# is dropped (its end has one).
#
# Off a terminal, each test's line is passed on at once, its name padded
# with dots up to one column (96) instead of up to the longest name's
# length, so that one long name does not widen every line.
#
# On a terminal (-v columns=N, its width), a passed or skipped test's line
# is written over the one before, cut to fit the width, so that the run
# shows a single progress line; a failed test's line and its output stay, in
# full; the progress line is cleared before the summary.
BEGIN {
    erase = "\r\033[K"
    progress_shown = 0
    in_summary = 0
}

function padded(line, column,    head, dots, padding) {
    if (!match(line, / \.+/)) return line
    head = substr(line, 1, RSTART - 1)
    dots = column - length(head) - 2
    if (dots < 3) dots = 3
    padding = " "
    while (dots-- > 0) padding = padding "."
    return head padding substr(line, RSTART + RLENGTH)
}

function emit(text) {
    printf "%s", text
    fflush()
}

function clear_progress() {
    if (progress_shown) emit(erase)
    progress_shown = 0
}

/^ *Start +[0-9]+: / { next }

/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && !in_summary {
    if (!columns) {
        emit(padded($0, 96) "\n")
        next
    }
    line = padded($0, 0)
    if ($0 ~ / Passed +[0-9.]+ sec$/ || $0 ~ /\*\*\*Skipped/) {
        emit(erase substr(line, 1, columns - 1))
        progress_shown = 1
    } else {
        clear_progress()
        emit(line "\n")
    }
    next
}

/^[0-9]+% tests passed/ { in_summary = 1 }

{
    clear_progress()
    emit($0 "\n")
}

END {
    if (progress_shown) emit("\n")
}
