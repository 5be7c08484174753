# Fails when the program PROGRAM needs a Qt library at run time. The client core and quenlowctl
# are built without Qt; this keeps a stray dependency from creeping back in through a library.
# Run as: cmake -DPROGRAM=<file> -P links_no_qt.cmake
if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "No program to check: '${PROGRAM}'")
endif()
execute_process(COMMAND ldd "${PROGRAM}"
  OUTPUT_VARIABLE libraries ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*libQt[^\n]*" qt_libraries "${libraries}")
if(qt_libraries)
  list(JOIN qt_libraries "\n" listed)
  message(FATAL_ERROR "${PROGRAM} needs Qt at run time:\n${listed}")
endif()
message(STATUS "${PROGRAM}: no Qt library")
