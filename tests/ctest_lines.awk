# Filters ctest's output for `make test` when it does not go to a terminal:
# drops the line each test's start gets (its end has one), and pads a test's
# name with dots up to one column (96) instead of up to the longest name's
# length, so that one long name does not widen every line.  A line is
# passed on at once.
/^ *Start +[0-9]+: / { next }
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / && match($0, / \.+ /) {
    head = substr($0, 1, RSTART - 1)
    dots = 96 - length(head) - 2
    if (dots < 3) dots = 3
    padding = " "
    while (dots-- > 0) padding = padding "."
    $0 = head padding substr($0, RSTART + RLENGTH - 1)
}
{ print; fflush() }
