# Cross-compiles korval.exe for 64-bit Windows with Debian's mingw-w64 (the
# posix thread model, whose libstdc++ has std::thread).  Tests built with it
# run under wine64 when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVAL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORVAL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVAL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVAL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVAL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs wine64 outside PATH.
find_program(KORVAL_WINE64 NAMES wine64 HINTS /usr/lib/wine)
if(KORVAL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVAL_WINE64})
endif()

# korval.exe and the test programs carry their run-time libraries (libstdc++,
# libgcc, winpthread) inside: nothing needs to lie beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
