# Install rules and the packages cpack builds (a Debian package and a .tar.gz):
# the user programs, the manual page, the guide, the licence and the examples.
include(GNUInstallDirs)

# Every program a user runs, installed under bin/. A new user tool adds its
# target name here; a maintainer-only tool stays out.
set(ORVIK_USER_TOOLS orvik orvik-dump orvik-lint)

install(TARGETS ${ORVIK_USER_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The install and package tests check that each of them is installed.
string(REPLACE ";" "\n" tools_lines "${ORVIK_USER_TOOLS}")
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/user-tools.txt CONTENT "${tools_lines}\n")
install(FILES ${PROJECT_SOURCE_DIR}/docs/orvik.1 ${PROJECT_SOURCE_DIR}/docs/orvik-lint.1
              ${PROJECT_SOURCE_DIR}/docs/orvik-dump.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Vim finds these in its system-wide vimfiles folder.
install(FILES ${PROJECT_SOURCE_DIR}/editors/vim/syntax/orvik.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/syntax)
install(FILES ${PROJECT_SOURCE_DIR}/editors/vim/ftdetect/orvik.vim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/ftdetect)
install(FILES ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ORVIK_PACKAGE_MAINTAINER "Orvik authors <authors@orvik.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME orvik)
set(CPACK_PACKAGE_VENDOR "the Orvik authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interpreter for an extended AWK dialect")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The tar.gz unpacks into one folder named after the package and version.
set(CPACK_PACKAGE_FILE_NAME orvik-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # orvik_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
# cpack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvik runs Utilities: pattern-action programs in an AWK dialect with its own
regular-expression syntax, GROUP and range patterns, switch, local variables,
a large built-in library and a compiled internal form that can be saved and
run later. orvik-dump prints such a compiled file; orvik-lint warns about
POSIX awk habits that mean something else in the dialect.")
# The dependencies are read off the binaries by dpkg-shlibdeps (cpack also
# needs file for it): none for the static build, the C and C++ runtime
# libraries for a dynamic one.
find_program(ORVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(ORVIK_FILE_PROGRAM file)
if(ORVIK_DPKG_SHLIBDEPS AND ORVIK_FILE_PROGRAM)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(NOT "-static-pie" IN_LIST ORVIK_STATIC_LINK)
  message(WARNING "dpkg-shlibdeps or file not found (Debian packages dpkg-dev, file): "
                  "a Debian package of these dynamically linked binaries would list no dependencies")
endif()

include(CPack)
