# What `cmake --install` puts where a Debian user looks for it, and the
# .deb that `make package` makes of the same files.
include(GNUInstallDirs)

# The binary goes in stripped whether or not --strip is given.
install(CODE "if(NOT CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP TRUE)\nendif()")
install(TARGETS korval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS contrib/korval-loop DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/korval.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES contrib/START.BAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The unit names the loop by its full path, known only when installing:
# cmake --install --prefix and CPack's /usr each get their own.
set(unit_template ${PROJECT_SOURCE_DIR}/contrib/korval@.service)
set(unit_installed ${PROJECT_BINARY_DIR}/contrib/korval@.service)
install(CODE "
  file(READ [[${unit_template}]] unit)
  string(REPLACE /usr/bin/korval-loop \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korval-loop\" unit \"\${unit}\")
  file(WRITE [[${unit_installed}]] \"\${unit}\")")
install(FILES ${unit_installed} DESTINATION lib/systemd/system)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "korval developers <korval@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "korval is run by a start-up script to let the operator choose which
program to start: it shows up to nine items from KORVAL.INI, counts down
ten seconds, and writes the chosen command into KV.BAT for the script to
run.  With it come korval-loop, that start-up loop for a POSIX shell, a
systemd unit that runs the loop on a virtual console or a serial line, and
START.BAT, the same loop for DOS and Windows.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# ncursesw and the C++ run-time are linked in; dpkg-shlibdeps finds the
# C library, the one shared library left.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
