# What `cmake --install` puts in place on Linux, under CMAKE_INSTALL_PREFIX:
# the programs and their manual pages, compressed. The Debian package
# (debian/) installs the same through it.
include(GNUInstallDirs)

install(TARGETS korven teblon mirask vardus pkunzip pkunpak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip -9n: no name or time in the header, the same bytes every build.
find_program(GZIP gzip REQUIRED)
set(suite_manual_pages)
foreach(page korven mirask teblon vardus pkunzip pkunpak)
  set(compressed ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${compressed}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND suite_manual_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${suite_manual_pages})
install(FILES ${suite_manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
