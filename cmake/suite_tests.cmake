# cmake -D EXECUTABLE=... -D PREFIX=... -D LABEL=... -D WORKING_DIRECTORY=...
#       -D XML_DIRECTORY=... -D OUTPUT=... -P suite_tests.cmake
# Writes OUTPUT: a CTest test PREFIXsuite for each test suite the GoogleTest
# EXECUTABLE lists ("-" for the "/" of a parameterised suite's name, so that
# the test's name is also its report's file name), running the suite's cases
# and writing their results to XML_DIRECTORY/PREFIXsuite.xml (see
# _calvorn_discover_suites).
execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed: ${status}\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column ("suite." or, for a
  # parameterised suite, "prefix/suite.  # GetParam() ..."); its cases follow
  # indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    string(REPLACE "/" "-" name ${PREFIX}${suite})
    string(APPEND script
           "add_test([==[${name}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==]"
           " [==[--gtest_output=xml:${XML_DIRECTORY}/${name}.xml]==])\n"
           "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABEL}]==] TIMEOUT 900"
           " WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
  endif()
endforeach()
file(WRITE ${OUTPUT} "${script}")
