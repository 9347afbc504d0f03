# What `cmake --install` puts beside the programs: the default lexicon with its compiled
# dictionary, found by zok without copying, and the manual pages. The programs install
# themselves (src/ and tools/).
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

install(FILES ${PROJECT_SOURCE_DIR}/man/zok.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(ZOK_BUILD_TOOLS)
  install(FILES ${PROJECT_SOURCE_DIR}/man/zok-lexicon.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
