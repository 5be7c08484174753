# GoogleTest and the helper that registers a test program with CTest: needed only where tests
# are built, so that a build without tests needs no GoogleTest installed.
include(GoogleTest)
find_package(GTest REQUIRED)

# Adds a GoogleTest executable and registers its cases with CTest.
function(quenlow_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
