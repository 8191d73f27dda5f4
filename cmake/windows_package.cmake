# The zip a Windows operator unpacks: the six programs side by side (korven
# starts the unpackers from its own folder), the README, a short README for
# Windows, the sample with sample.bat that runs it, weekly.bat for Task
# Scheduler and the manual pages as HTML. It holds no folder of its own:
# unpacked into C:\nodelist-suite, korven.exe is C:\nodelist-suite\korven.exe,
# as README-Windows.txt says.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(suite_windows_kind win64)
else()
  set(suite_windows_kind win32)
endif()

install(TARGETS korven teblon mirask vardus pkunzip pkunpak RUNTIME DESTINATION .)
# Text for Windows, with CR LF line ends whatever the checkout's, so that
# Notepad and type show its lines. None of it holds an @NAME@ for
# configure_file to replace.
foreach(text package/README-Windows.txt package/sample.bat package/weekly.bat README.md LICENSE)
  get_filename_component(name ${text} NAME)
  configure_file(${text} ${CMAKE_BINARY_DIR}/windows/${name} @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/windows/${name} DESTINATION .)
endforeach()
install(FILES sample/nodelist.067 sample/nodediff.074 DESTINATION sample)

find_program(MANDOC mandoc REQUIRED)
set(suite_manual_pages)
foreach(page korven mirask teblon vardus pkunzip pkunpak)
  set(html ${CMAKE_BINARY_DIR}/man/${page}.html)
  set(windows_page ${CMAKE_BINARY_DIR}/man/${page}.1)
  file(GLOB windows_parts ${CMAKE_SOURCE_DIR}/man/windows/${page}.*)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DPAGE=${CMAKE_SOURCE_DIR}/man/${page}.1
            -DWINDOWS=${CMAKE_SOURCE_DIR}/man/windows/${page} -DOUTPUT=${windows_page}
            -P ${CMAKE_SOURCE_DIR}/cmake/windows_manual.cmake
    COMMAND ${MANDOC} -T html -O man=%N.html,style=manual.css ${windows_page} > ${html}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 ${windows_parts} ${CMAKE_SOURCE_DIR}/cmake/windows_manual.cmake
    VERBATIM)
  list(APPEND suite_manual_pages ${html})
endforeach()
add_custom_target(manual_html ALL DEPENDS ${suite_manual_pages})
install(FILES ${suite_manual_pages} man/windows/manual.css DESTINATION man)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME nodelist-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME nodelist-suite-${PROJECT_VERSION}-${suite_windows_kind})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
