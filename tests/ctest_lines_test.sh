#!/bin/sh
# ctest_lines_test.sh AWK_FILE: `make test`'s filter of ctest's output, fed
# a run with long test names, a failure with its output, a skipped test and
# the summary.  On a terminal of 60 columns no line may reach the last
# column (the terminal would wrap it) but a failure's, the passed tests
# share one line, the failure and its output stay whole and the summary
# comes last; off a
# terminal each test keeps its line, padded to one column.
set -eu
filter=$1
run=$(mktemp)
trap 'rm -f "$run"' EXIT
long_name=kills.signals_during_editor_saves_keep_every_item_whole_even_when_a_save_is_cut_short
cat > "$run" <<EOF
Test project /build-test
      Start  1: floors.pure
1/4 Test  #1: floors.pure ................   Passed    0.01 sec
      Start  2: $long_name
2/4 Test  #2: $long_name ...***Failed    1.20 sec
[ RUN      ] kills.x
what the test said

3/4 Test  #3: skipped.test ................***Skipped   0.00 sec
4/4 Test  #4: $long_name.again ...   Passed    0.00 sec

75% tests passed, 1 tests failed out of 4

Total Test time (real) =   1.21 sec
EOF

fail() {
    echo "ctest_lines_test: $*" >&2
    exit 1
}

# On a terminal: the screen's lines, each carriage return and erase
# clearing its line for what follows; and the widest line written in place.
cr=$(printf '\r')
esc=$(printf '\033')
on_terminal=$(awk -v columns=60 -f "$filter" "$run")
screen=$(printf '%s\n' "$on_terminal" | sed "s/.*$cr//; s/$esc\\[K//g")
# A line's parts before its last one were written over.
widest=$(printf '%s\n' "$on_terminal" |
    awk '{ n = split($0, parts, "\r")
           for (i = 1; i < n; i++) { gsub(/\033\[K/, "", parts[i]); if (length(parts[i]) > w) w = length(parts[i]) } }
         END { print w + 0 }')
[ "$widest" -gt 50 ] && [ "$widest" -lt 60 ] || fail "a progress line of $widest columns on a terminal of 60"
expected="Test project /build-test
2/4 Test  #2: $long_name ...***Failed    1.20 sec
[ RUN      ] kills.x
what the test said


75% tests passed, 1 tests failed out of 4

Total Test time (real) =   1.21 sec"
[ "$screen" = "$expected" ] || fail "on a terminal the screen shows:
$screen"

# Off a terminal: one line per test, the dots of a short name ending at
# column 95 whatever ctest padded it to, a long name given three.
off_terminal=$(awk -f "$filter" "$run")
lines=$(printf '%s\n' "$off_terminal" | grep -c ' Test  *#')
[ "$lines" -eq 4 ] || fail "$lines lines of tests off a terminal, not 4"
dots_end=$(printf '%s\n' "$off_terminal" | grep -E '#[13]: ' |
    awk 'match($0, / \.+/) { print RSTART + RLENGTH - 1 }' | sort -u)
[ "$dots_end" = 95 ] || fail "off a terminal the dots end at column $dots_end, not 95"
printf '%s\n' "$off_terminal" | grep -q "#4: $long_name.again \.\.\.   Passed" ||
    fail "off a terminal a long name is not given three dots: $off_terminal"
echo "ctest_lines_test: passed"
