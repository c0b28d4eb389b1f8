# Helpers shared by the folder libraries and their tests.

# calvorn_library(NAME DEPENDS lower libraries... [SUBFOLDERS names...])
# One static library per folder, from every .cpp file in the folder and in
# the subfolders it names (parts of the folder laid out by concern, not
# libraries of their own).
function(calvorn_library folder)
  cmake_parse_arguments(L "" "" "DEPENDS;EXCLUDE;SUBFOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${L_SUBFOLDERS})
    file(GLOB sub_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
    if(NOT sub_sources)
      message(FATAL_ERROR "${folder}: SUBFOLDERS names ${sub}, which holds no .cpp file")
    endif()
    list(APPEND sources ${sub_sources})
  endforeach()
  foreach(x ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(calvorn_${folder} STATIC ${sources})
  # One precompiled header for every library, made with the core library's
  # flags (a header per target would cost more disk than the build saves).
  if(folder STREQUAL "core")
    target_precompile_headers(calvorn_core PRIVATE ${CALVORN_COMMON_HEADERS})
  else()
    target_precompile_headers(calvorn_${folder} REUSE_FROM calvorn_core)
  endif()
  target_link_libraries(calvorn_${folder} PUBLIC ${L_DEPENDS})
endfunction()

# calvorn_folder_tests(FOLDER [LIBS extra libraries...] [OUTSIDE_INPUT names...])
# The *_test.cpp files of the calling test folder become one test executable,
# FOLDER_tests, linked with calvorn_FOLDER (one link per folder, not per
# file); each test case still runs in its own process, named
# FOLDER_suite.case in CTest.  Files named *_threads_test.cpp go into a second
# executable, FOLDER_threads_tests, labelled FOLDER-tsan: the ThreadSanitizer
# build compiles and runs only those (target calvorn_tsan_tests, ctest -L
# tsan).  Test files share one executable, so their file-local helpers and
# fixtures live in anonymous namespaces.
#
# OUTSIDE_INPUT names the test files (NAME for NAME_test.cpp) of code that
# reads outside input: packets, peers' messages, request bodies, stored
# files.  With CALVORN_TESTS=outside_input (the test command's
# AddressSanitizer build) FOLDER_tests is built from those files only,
# beside every FOLDER_threads_tests and every fuzz target's corpus replay.
function(calvorn_folder_tests folder)
  cmake_parse_arguments(T "" "" "LIBS;OUTSIDE_INPUT" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(plain ${all})
  list(FILTER plain EXCLUDE REGEX "_threads_test\\.cpp$")
  set(threads ${all})
  list(FILTER threads INCLUDE REGEX "_threads_test\\.cpp$")
  set(outside_input)
  foreach(name ${T_OUTSIDE_INPUT})
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${name}_test.cpp)
    if(NOT file IN_LIST plain)
      message(FATAL_ERROR "tests/${folder}: OUTSIDE_INPUT names ${name}, but there is no ${name}_test.cpp")
    endif()
    list(APPEND outside_input ${file})
  endforeach()
  if(CALVORN_TESTS STREQUAL "outside_input")
    set(plain ${outside_input})
  endif()
  _calvorn_test_executable(${folder}_tests "${plain}" ${folder} "${T_LIBS}")
  if(threads)
    _calvorn_test_executable(${folder}_threads_tests "${threads}" ${folder}-tsan "${T_LIBS}")
    add_dependencies(calvorn_tsan_tests ${folder}_threads_tests)
  endif()
endfunction()

function(_calvorn_test_executable target sources label libs)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  string(REGEX REPLACE "_(threads_)?tests$" "" folder ${target})
  target_link_libraries(${target} PRIVATE calvorn_${folder} ${libs} calvorn_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE CALVORN_TESTDATA="${CALVORN_TESTDATA}"
                                                CALVORN_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
  target_precompile_headers(${target} REUSE_FROM calvorn_test_main)
  # One label per test: a list would be split into separate property names
  # on its way through test discovery.  "ctest -L" takes a regular
  # expression, so "core-tsan" is found by both -L core and -L tsan.
  gtest_discover_tests(${target} TEST_PREFIX "${folder}_" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                       LABELS ${label})
endfunction()

# calvorn_fuzz_target(FOLDER NAME SOURCE [LIBS ...])
# A fuzz target defines LLVMFuzzerTestOneInput.  With g++ it is linked with a
# replay driver that feeds it every file of tests/FOLDER/corpus/NAME, run as
# a CTest test (under AddressSanitizer in the sanitizer build).  With
# -DCALVORN_FUZZ=ON and clang it is built as a libFuzzer binary instead.
option(CALVORN_FUZZ "Build fuzz targets as libFuzzer binaries (clang only)" OFF)
if(CALVORN_FUZZ)
  # Coverage feedback from the libraries under test, not only from the
  # targets' own sources; the runtime without main serves every executable.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
function(calvorn_fuzz_target folder name source)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  if(NOT CALVORN_FUZZ AND NOT CALVORN_FUZZ_REPLAY)
    return()
  endif()
  set(target fuzz_${folder}_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(CALVORN_FUZZ)
    add_executable(${target} ${source})
    target_compile_definitions(${target} PRIVATE CALVORN_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE calvorn_${folder} ${F_LIBS})
  else()
    # The replay driver (its main) is compiled once for all targets.
    if(NOT TARGET calvorn_fuzz_replay)
      add_library(calvorn_fuzz_replay STATIC ${CMAKE_SOURCE_DIR}/tests/fuzz_replay.cpp)
    endif()
    add_executable(${target} ${source})
    target_compile_definitions(${target} PRIVATE CALVORN_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
    target_link_libraries(${target} PRIVATE calvorn_${folder} ${F_LIBS} calvorn_fuzz_replay)
    add_test(NAME ${target} COMMAND ${target} ${corpus})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS "${folder};fuzz")
  endif()
endfunction()
