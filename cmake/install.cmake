# What `cmake --install` puts beside the programs: the default lexicon, which users copy
# into the directory they work in, the manual pages, and the public library with its
# header and package files. The programs install themselves (src/ and tools/).
include(GNUInstallDirs)

set(ZOK_DEFAULT_LEXICON ${PROJECT_SOURCE_DIR}/zok_lz77.dic)
if(NOT EXISTS ${ZOK_DEFAULT_LEXICON})
  message(STATUS "zok: no default lexicon ${ZOK_DEFAULT_LEXICON} yet; it is installed once present")
endif()
# OPTIONAL is resolved at install time, so a lexicon that arrives after configuring is
# still installed without a new configure run.
install(FILES ${ZOK_DEFAULT_LEXICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/zok OPTIONAL)

install(FILES ${PROJECT_SOURCE_DIR}/man/zok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(ZOK_BUILD_TOOLS)
  install(FILES ${PROJECT_SOURCE_DIR}/man/zok-lexicon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The public library: libzok.a, libzok.so with its SONAME, <zok/zok.h>, the CMake package
# (find_package(zok CONFIG) gives zok::zok, the shared library, and zok::zok_static) and
# zok.pc for pkg-config.
include(CMakePackageConfigHelpers)
set(ZOK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zok)
install(TARGETS zok_static zok_shared EXPORT zokTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zok/zok.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zok)
install(EXPORT zokTargets NAMESPACE zok:: DESTINATION ${ZOK_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zokConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zokConfig.cmake INSTALL_DESTINATION ${ZOK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zokConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zokConfig.cmake ${PROJECT_BINARY_DIR}/zokConfigVersion.cmake
  DESTINATION ${ZOK_CMAKE_DIR})
# zok.pc finds its prefix from where it lies, so that any install prefix works.
file(RELATIVE_PATH ZOK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZOK_PC_TO_PREFIX "${ZOK_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zok.pc.in ${PROJECT_BINARY_DIR}/zok.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zok.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
