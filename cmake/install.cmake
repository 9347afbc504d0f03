# What `cmake --install` puts beside the programs (zok, zokz): the default lexicon with its compiled
# dictionary, found by zok without copying, the manual pages, and the public library with
# its header and package files. The programs install themselves (src/ and tools/).
include(GNUInstallDirs)

set(ZOK_DEFAULT_LEXICON ${PROJECT_SOURCE_DIR}/zok_lz77.dic)
if(NOT EXISTS ${ZOK_DEFAULT_LEXICON})
  message(STATUS "zok: no default lexicon ${ZOK_DEFAULT_LEXICON} yet; it is installed once present")
endif()
# OPTIONAL is resolved at install time, so a lexicon that arrives after configuring is
# still installed without a new configure run.
install(FILES ${ZOK_DEFAULT_LEXICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/zok OPTIONAL)

# The compiled dictionary is made at install time by the zok just built, so that no run
# ever needs to write into the data directory. An older one is removed first: it may
# belong to another lexicon.
install(CODE "
  set(zok_data \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zok\")
  if(IS_ABSOLUTE \"${CMAKE_INSTALL_DATADIR}\")
    set(zok_data \"\$ENV{DESTDIR}${CMAKE_INSTALL_DATADIR}/zok\")
  endif()
  if(EXISTS \"\${zok_data}/zok_lz77.dic\")
    message(STATUS \"Compiling: \${zok_data}/zok_lz77.mph\")
    file(REMOVE \"\${zok_data}/zok_lz77.mph\")
    execute_process(
      COMMAND \${CMAKE_COMMAND} -E env \"ZOK_DICT_DIR=\${zok_data}\" \"$<TARGET_FILE:zok>\" -q /dev/null -
      OUTPUT_QUIET RESULT_VARIABLE zok_status)
    if(NOT zok_status EQUAL 0 OR NOT EXISTS \"\${zok_data}/zok_lz77.mph\")
      message(FATAL_ERROR \"zok could not compile \${zok_data}/zok_lz77.dic\")
    endif()
  endif()
")

install(FILES ${PROJECT_SOURCE_DIR}/man/zok.1 ${PROJECT_SOURCE_DIR}/man/zokz.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# zokzcat and unzokz are zokz under other names: their pages are its page.
foreach(name zokzcat unzokz)
  install(CODE "file(CREATE_LINK zokz.1 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/${name}.1\" SYMBOLIC)")
endforeach()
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
set(ZOK_INSTALL_DICT_DIR ${CMAKE_INSTALL_DATADIR}/zok)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zokConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zokConfig.cmake INSTALL_DESTINATION ${ZOK_CMAKE_DIR}
  PATH_VARS ZOK_INSTALL_DICT_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zokConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zokConfig.cmake ${PROJECT_BINARY_DIR}/zokConfigVersion.cmake
  DESTINATION ${ZOK_CMAKE_DIR})
# zok.pc finds its prefix from where it lies, so that any install prefix works.
file(RELATIVE_PATH ZOK_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZOK_PC_TO_PREFIX "${ZOK_PC_TO_PREFIX}")
# zok-static.pc links libzok.a, which zok.pc cannot make -lzok do.
foreach(pc zok zok-static)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
