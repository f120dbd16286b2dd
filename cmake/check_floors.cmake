# The floors above the platform stay free of the operating system: no file
# under src/text, src/screen, src/ini, src/menu, src/config or src/start
# includes a header of ncurses, Windows, POSIX files, terminals, signals or
# processes, or a header of src/platform, or asks for _WIN32.  Those calls belong to
# src/platform/posix and src/platform/win32, behind the interfaces.
#
#   cmake -DSOURCE_DIR=<checkout> -P check_floors.cmake
set(pure_floors text screen ini menu config start)
set(system_header
    "(n?curses|term|windows|unistd|fcntl|termios|poll|dirent|langinfo|signal|sys/[A-Za-z0-9_/]+)\\.h|csignal")
set(forbidden "#[ \t]*include[ \t]*(<(${system_header})>|\"platform/)|_WIN32")

set(faults "")
foreach(floor ${pure_floors})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${floor}/*.h" "${SOURCE_DIR}/src/${floor}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" hits REGEX "${forbidden}")
    foreach(hit ${hits})
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
      string(APPEND faults "\n  ${name}: ${hit}")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "The platform's headers belong to src/platform only:${faults}")
endif()
