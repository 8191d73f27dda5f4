# The zip a Windows operator unpacks: the six programs side by side (korven
# starts the unpackers from its own folder), the README, a short README for
# Windows and the manual pages as HTML.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(suite_windows_kind win64)
else()
  set(suite_windows_kind win32)
endif()

install(TARGETS korven teblon mirask vardus pkunzip pkunpak RUNTIME DESTINATION .)
install(FILES README.md LICENSE DESTINATION .)
install(FILES package/README-Windows.txt DESTINATION .)

find_program(MANDOC mandoc REQUIRED)
set(suite_manual_pages)
foreach(page korven mirask teblon vardus pkunzip pkunpak)
  set(html ${CMAKE_BINARY_DIR}/man/${page}.html)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${MANDOC} -T html -O man=%N.html ${CMAKE_SOURCE_DIR}/man/${page}.1 > ${html}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1
    VERBATIM)
  list(APPEND suite_manual_pages ${html})
endforeach()
add_custom_target(manual_html ALL DEPENDS ${suite_manual_pages})
install(FILES ${suite_manual_pages} DESTINATION man)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nodelist-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nodelist-suite-${PROJECT_VERSION}-${suite_windows_kind})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
