# What `cmake --install` puts beside the programs: the default lexicon, which users copy
# into the directory they work in, and the manual pages. The programs install themselves
# (src/ and tools/).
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
