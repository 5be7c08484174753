# Fails when the program PROGRAM needs, at run time, a library whose line in ldd's listing matches
# the regular expression FORBIDDEN. Keeps a dependency a layer must not have (Qt in the client
# core and quenlowctl, a bus client in quenlow-admin) from creeping back in through a library.
# Run as: cmake -DPROGRAM=<file> -DFORBIDDEN=<regex> -DWHAT=<what it is, for the message>
#               -P links_none_of.cmake
if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "No program to check: '${PROGRAM}'")
endif()
if(NOT FORBIDDEN OR NOT WHAT)
  message(FATAL_ERROR "FORBIDDEN and WHAT name the libraries the program must not need")
endif()
execute_process(COMMAND ldd "${PROGRAM}"
  OUTPUT_VARIABLE libraries ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*(${FORBIDDEN})[^\n]*" forbidden_libraries "${libraries}")
if(forbidden_libraries)
  list(JOIN forbidden_libraries "\n" listed)
  message(FATAL_ERROR "${PROGRAM} needs ${WHAT} at run time:\n${listed}")
endif()
message(STATUS "${PROGRAM}: no ${WHAT}")
