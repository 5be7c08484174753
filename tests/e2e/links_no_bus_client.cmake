# Fails when the program PROGRAM needs a D-Bus or NetworkManager client library at run time.
# quenlow-admin names the dial backends but never makes one: it learns the running one from the
# service's record, so sdbus-c++ and libnm must not creep back in through a library.
# Run as: cmake -DPROGRAM=<file> -P links_no_bus_client.cmake
if(NOT PROGRAM OR NOT EXISTS "${PROGRAM}")
  message(FATAL_ERROR "No program to check: '${PROGRAM}'")
endif()
execute_process(COMMAND ldd "${PROGRAM}"
  OUTPUT_VARIABLE libraries ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ldd could not list the libraries of ${PROGRAM}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*(libsdbus|libnm\\.|libdbus)[^\n]*" bus_libraries "${libraries}")
if(bus_libraries)
  list(JOIN bus_libraries "\n" listed)
  message(FATAL_ERROR "${PROGRAM} needs a bus client at run time:\n${listed}")
endif()
message(STATUS "${PROGRAM}: no D-Bus or NetworkManager client library")
