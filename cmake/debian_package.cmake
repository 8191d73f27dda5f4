# The Debian package: the programs, their manual pages (compressed), the
# copyright file and a changelog, under a version that moves with every
# change of the source so that installing a newer package upgrades an older
# one. A cross build's toolchain file names the package's architecture in
# SUITE_DEBIAN_ARCHITECTURE; otherwise it is the build machine's.
include(GNUInstallDirs)

# 3.1.0+N: N counts the commits of the history. Without a history (a source
# tarball) SUITE_PACKAGE_REVISION gives N; otherwise the version is 3.1.0.
set(SUITE_PACKAGE_REVISION "" CACHE STRING "The +N of the package version where there is no git history")
set(suite_package_date "")
find_package(Git QUIET)
if(GIT_FOUND AND SUITE_PACKAGE_REVISION STREQUAL "")
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE suite_commits
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE suite_git_failed)
  if(NOT suite_git_failed)
    set(suite_revision ${suite_commits})
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%aD
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE suite_package_date
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit or a checkout configures again, so the version follows.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE suite_git_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS ${suite_git_dir}/logs/HEAD)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${suite_git_dir}/logs/HEAD)
    endif()
  endif()
endif()
if(NOT SUITE_PACKAGE_REVISION STREQUAL "")
  set(suite_revision ${SUITE_PACKAGE_REVISION})
endif()
set(SUITE_PACKAGE_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0)
if(DEFINED suite_revision)
  string(APPEND SUITE_PACKAGE_VERSION "+${suite_revision}")
endif()
if(suite_package_date STREQUAL "")
  string(TIMESTAMP suite_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

set(suite_maintainer "Nodelist suite maintainers <maintainers@nodelist-suite.invalid>")

install(TARGETS korven teblon mirask vardus pkunzip pkunpak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SUITE_STATIC)
  # The static link is meant: it is what makes the programs start fast.
  install(FILES package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME nodelist-suite)
endif()

# Manual pages and the changelog go in compressed, as Debian's policy has
# them (gzip -9n: no name or time in the header, the same bytes every build).
find_program(GZIP gzip REQUIRED)
set(suite_package_files)
function(suite_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
  set(suite_package_files ${suite_package_files} ${output} PARENT_SCOPE)
endfunction()

set(suite_pages korven mirask teblon vardus pkunzip pkunpak)
foreach(page ${suite_pages})
  suite_gzip(${CMAKE_SOURCE_DIR}/man/${page}.1 ${CMAKE_BINARY_DIR}/package/${page}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/package/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

configure_file(package/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
suite_gzip(${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
set(suite_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/nodelist-suite)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz package/copyright DESTINATION ${suite_doc_dir})
add_custom_target(package_files ALL DEPENDS ${suite_package_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nodelist-suite)
set(CPACK_PACKAGE_VERSION ${SUITE_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FidoNet nodelist tools: KORVEN, TEBLON, MIRASK, VARDUS")
set(CPACK_PACKAGE_DESCRIPTION "KORVEN builds next week's nodelist from the newest one and its
nodediff (also ZIP- or ARC-compressed), TEBLON checks a nodelist's CRC,
MIRASK extracts one net into a file and VARDUS turns a nodelist into a
framed CP437 table.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${suite_maintainer})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(DEFINED SUITE_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SUITE_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
