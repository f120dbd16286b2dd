# The Windows build's test programs, each run whole under wine64: named here
# once for the Windows build that makes them and the Linux test build that
# runs them.
set(korval_windows_test_programs kit_core_tests ini_tests menu_tests config_tests start_tests start_road_tests)
