# What `cmake --install` puts where a Debian user looks for it; debian/
# makes the package of the same files.
include(GNUInstallDirs)

# The binary goes in as built: `cmake --install --strip` strips it, and a
# package's tools strip it into its debug-symbol package.
install(TARGETS korval RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS contrib/korval-loop DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/korval.1 doc/korval-loop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES contrib/START.BAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The units' user, made by systemd-sysusers (the package runs it on install).
install(FILES contrib/korval-sysusers.conf DESTINATION lib/sysusers.d RENAME korval.conf)

# The units name the loop by its full path, known only when installing:
# cmake --install --prefix and the package's /usr each get their own.
foreach(unit korval@.service korval-serial@.service)
  set(unit_template ${PROJECT_SOURCE_DIR}/contrib/${unit})
  set(unit_installed ${PROJECT_BINARY_DIR}/contrib/${unit})
  install(CODE "
    file(READ [[${unit_template}]] unit)
    string(REPLACE /usr/bin/korval-loop \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korval-loop\" unit \"\${unit}\")
    file(WRITE [[${unit_installed}]] \"\${unit}\")")
  install(FILES ${unit_installed} DESTINATION lib/systemd/system)
endforeach()
