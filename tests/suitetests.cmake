# Run by ctest (a test include file, see hv_test_layer in CMakeLists.txt): lists the
# GoogleTest suites of PROGRAM and adds one test per suite, labelled LABEL and run in
# WORKING_DIRECTORY. With THREADS_ONLY, only the tests whose full name holds "Threads".
# One process per suite rather than per test: starting a sanitized test program costs
# more than most of its tests.
set(only "*")
if(THREADS_ONLY)
  set(only "*Threads*")
endif()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${only}" OUTPUT_VARIABLE listing
                RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  # A program that cannot list its tests is one failing test that shows why.
  add_test("${TARGET}.list" "${PROGRAM}" --gtest_list_tests)
  set_tests_properties("${TARGET}.list" PROPERTIES LABELS "${LABEL}")
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in the first column: "Suite." or "Prefix/Suite.  # TypeParam = int".
  if(NOT line MATCHES "^([^ #]+)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  # The full name is "suite.test": a suite named after threads runs whole.
  set(filter "${suite}.*")
  if(THREADS_ONLY AND NOT suite MATCHES "Threads")
    set(filter "${suite}.*Threads*")
  endif()
  add_test("${suite}" "${PROGRAM}" "--gtest_filter=${filter}")
  # A filter that meets no test must not pass.
  set_tests_properties("${suite}" PROPERTIES LABELS "${LABEL}" WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                                             FAIL_REGULAR_EXPRESSION "Running 0 tests")
endforeach()
