# Helpers shared by the folder libraries and their tests.

# Unity builds: the files of a library or test executable are compiled in
# CALVORN_UNITY_GROUPS units, each #including its share of the files, so
# that the headers are read and the shared templates compiled once per unit
# instead of once per file.  A file's unit follows from a hash of its path
# in the folder, so a new file joins one unit and moves no other file: a
# name clash it brings (two file-local helpers of the same name) shows up
# in its own unit's compile, naming both files.  A file that cannot share a
# unit is listed under ALONE (see docs/development.md, "Unity builds").
option(CALVORN_UNITY "Compile each library and test executable in a few larger units" ON)
set(CALVORN_UNITY_GROUPS 4 CACHE STRING "Units per library or test executable (1: one unit per folder)")
# g++ takes every file a unit includes for a header, and warns of a type in
# it that derives from a type of the anonymous namespace (each test
# fixture), which is harmless in a file compiled once.
if(CALVORN_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-subobject-linkage)
endif()

# _calvorn_unity_group(OUT KEY): the unit of KEY, from a hash of it.
function(_calvorn_unity_group out key)
  string(MD5 hash ${key})
  string(SUBSTRING ${hash} 0 6 hash)
  math(EXPR unit "0x${hash} % ${CALVORN_UNITY_GROUPS}")
  set(${out} ${unit} PARENT_SCOPE)
endfunction()

# calvorn_unity(TARGET SOURCES...): puts the listed sources of TARGET into
# their units; sources not listed, and those marked
# SKIP_UNITY_BUILD_INCLUSION, are compiled on their own.
function(calvorn_unity target)
  if(NOT CALVORN_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  foreach(file ${ARGN})
    get_filename_component(path ${file} ABSOLUTE)
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${path})
    _calvorn_unity_group(unit ${name})
    set_property(SOURCE ${file} PROPERTY UNITY_GROUP unit${unit})
  endforeach()
endfunction()

# _calvorn_alone(DIR FILES...): the files that are compiled on their own.
function(_calvorn_alone dir)
  foreach(file ${ARGN})
    if(NOT EXISTS ${dir}/${file})
      message(FATAL_ERROR "${dir}: ALONE names ${file}, which does not exist")
    endif()
    set_property(SOURCE ${dir}/${file} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# calvorn_library(NAME DEPENDS lower libraries... [SUBFOLDERS names...]
#                 [ALONE files...])
# One static library per folder, from every .cpp file in the folder and in
# the subfolders it names (parts of the folder laid out by concern, not
# libraries of their own).  ALONE names files (as sub/name.cpp) compiled
# outside the unity units.
function(calvorn_library folder)
  cmake_parse_arguments(L "" "" "ALONE;DEPENDS;EXCLUDE;SUBFOLDERS" ${ARGN})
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
  _calvorn_alone(${CMAKE_CURRENT_SOURCE_DIR} ${L_ALONE})
  calvorn_unity(calvorn_${folder} ${sources})
  # One precompiled header for every library, made with the core library's
  # flags (a header per target would cost more disk than the build saves).
  if(folder STREQUAL "core")
    target_precompile_headers(calvorn_core PRIVATE ${CALVORN_COMMON_HEADERS})
  else()
    target_precompile_headers(calvorn_${folder} REUSE_FROM calvorn_core)
  endif()
  target_link_libraries(calvorn_${folder} PUBLIC ${L_DEPENDS})
endfunction()

# calvorn_folder_tests(FOLDER [LIBS extra libraries...] [OUTSIDE_INPUT names...]
#                      [ALONE names...])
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
# ALONE names the test files (NAME for NAME_test.cpp) compiled outside the
# unity units.
function(calvorn_folder_tests folder)
  cmake_parse_arguments(T "" "" "ALONE;LIBS;OUTSIDE_INPUT" ${ARGN})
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
  list(TRANSFORM T_ALONE APPEND _test.cpp)
  _calvorn_alone(${CMAKE_CURRENT_SOURCE_DIR} ${T_ALONE})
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
  calvorn_unity(${target} ${sources})
  string(REGEX REPLACE "_(threads_)?tests$" "" folder ${target})
  target_link_libraries(${target} PRIVATE calvorn_${folder} ${libs} calvorn_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE CALVORN_TESTDATA="${CALVORN_TESTDATA}"
                                                CALVORN_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
  target_precompile_headers(${target} REUSE_FROM calvorn_test_main)
  # One label per test: a list would be split into separate property names
  # on its way through test discovery.  "ctest -L" takes a regular
  # expression, so "core-tsan" is found by both -L core and -L tsan.
  if(CALVORN_TEST_PROCESS STREQUAL "suite")
    _calvorn_discover_suites(${target} ${folder} ${label})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${folder}_" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                         LABELS ${label})
  endif()
endfunction()

# _calvorn_discover_suites(TARGET FOLDER LABEL): one CTest test per test
# suite of TARGET, FOLDER_suite, which runs the suite's cases in turn in one
# process (test_main.cpp gives each the start of a process of its own) and
# writes their results to gtest-xml/FOLDER_suite.xml in the build folder,
# where scripts/test_summary.py counts them case by case.  The suites are
# listed after each link, as gtest_discover_tests lists the cases.
function(_calvorn_discover_suites target folder label)
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D PREFIX=${folder}_ -D LABEL=${label}
            -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D XML_DIRECTORY=${CMAKE_BINARY_DIR}/gtest-xml
            -D OUTPUT=${tests_file} -P ${CMAKE_SOURCE_DIR}/cmake/suite_tests.cmake
    BYPRODUCTS ${tests_file}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS \"${tests_file}\")\n  include(\"${tests_file}\")\nelse()\n"
       "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# calvorn_fuzz_target(FOLDER NAME SOURCE [LIBS ...])
# A fuzz target defines LLVMFuzzerTestOneInput.  With g++ the targets of a
# folder are linked into one replay executable, fuzz_FOLDER_replay (one link
# per folder, not per target), each target's entry point renamed after it
# and the targets compiled in unity units (their file-scope names must
# differ across the folder);
# the CTest test fuzz_FOLDER_NAME runs it with NAME and
# tests/FOLDER/corpus/NAME, feeding the target every file of its corpus
# (under AddressSanitizer in the sanitizer build).  A target does its set-up
# on its first input, not in static initialisers, since the initialisers of
# every target of the folder run in each replay.  With -DCALVORN_FUZZ=ON
# and clang each target is built as a libFuzzer binary of its own instead;
# the target calvorn_fuzz_targets builds them all (and only what they link).
option(CALVORN_FUZZ "Build fuzz targets as libFuzzer binaries (clang only)" OFF)
if(CALVORN_FUZZ)
  # Coverage feedback from the libraries under test, not only from the
  # targets' own sources; the runtime without main serves every executable.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
  add_custom_target(calvorn_fuzz_targets)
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
    add_dependencies(calvorn_fuzz_targets ${target})
  else()
    set(replay fuzz_${folder}_replay)
    if(NOT TARGET ${replay})
      # The table of the folder's targets and the units that include them,
      # written once they are all known.
      set(table ${CMAKE_CURRENT_BINARY_DIR}/fuzz_targets.h)
      file(GENERATE OUTPUT ${table} CONTENT
           "#define CALVORN_FUZZ_TARGETS(X) X($<JOIN:$<TARGET_PROPERTY:${replay},CALVORN_FUZZ_NAMES>,) X(>)\n")
      add_executable(${replay} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay.cpp)
      target_include_directories(${replay} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
      target_compile_definitions(${replay} PRIVATE CALVORN_TEST_SOURCES="${CMAKE_SOURCE_DIR}/tests")
      target_link_libraries(${replay} PRIVATE calvorn_${folder})
    endif()
    # Each target is included under its entry point's own name, in one of
    # CALVORN_UNITY_GROUPS units (as the folder's tests are; the unit follows
    # from a hash of the target's name, so a new target moves no other), or
    # in a file of its own without unity builds.
    if(CALVORN_UNITY)
      _calvorn_unity_group(unit ${name})
    else()
      set(unit ${name})
    endif()
    get_property(units TARGET ${replay} PROPERTY CALVORN_FUZZ_UNITS)
    if(NOT unit IN_LIST units)
      set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/fuzz_unit_${unit}.cpp)
      file(GENERATE OUTPUT ${unit_file} CONTENT "$<JOIN:$<TARGET_PROPERTY:${replay},CALVORN_FUZZ_UNIT_${unit}>,\n>\n")
      target_sources(${replay} PRIVATE ${unit_file})
      set_property(TARGET ${replay} APPEND PROPERTY CALVORN_FUZZ_UNITS ${unit})
    endif()
    get_filename_component(path ${source} ABSOLUTE)
    set_property(TARGET ${replay} APPEND PROPERTY CALVORN_FUZZ_UNIT_${unit}
                 "#define LLVMFuzzerTestOneInput fuzz_entry_${name}\n#include \"${path}\"\n#undef LLVMFuzzerTestOneInput")
    set_property(TARGET ${replay} APPEND PROPERTY CALVORN_FUZZ_NAMES ${name})
    target_link_libraries(${replay} PRIVATE ${F_LIBS})
    add_test(NAME ${target} COMMAND ${replay} ${name} ${corpus})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS "${folder};fuzz")
  endif()
endfunction()
