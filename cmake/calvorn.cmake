# Helpers shared by the folder libraries and their tests.

# calvorn_library(NAME DEPENDS lower libraries...)
# One static library per folder, from every .cpp file in the folder.
function(calvorn_library folder)
  cmake_parse_arguments(L "" "" "DEPENDS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(x ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${x})
  endforeach()
  add_library(calvorn_${folder} STATIC ${sources})
  target_link_libraries(calvorn_${folder} PUBLIC ${L_DEPENDS})
endfunction()

# calvorn_folder_tests(FOLDER [LIBS extra libraries...])
# Every *_test.cpp of the calling test folder becomes one test executable
# linked with calvorn_FOLDER; each test case runs in its own process, named
# FOLDER_suite.case in CTest.
# Files named *_threads_test.cpp carry the label FOLDER-tsan: the
# ThreadSanitizer build runs only those (ctest -L tsan).
function(calvorn_folder_tests folder)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE calvorn_${folder} ${T_LIBS} calvorn_test_main GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE CALVORN_TESTDATA="${CALVORN_TESTDATA}")
    # One label per test: a list would be split into separate property
    # names on its way through test discovery.  "ctest -L" takes a regular
    # expression, so "core-tsan" is found by both -L core and -L tsan.
    set(label ${folder})
    if(name MATCHES "_threads_test$")
      set(label ${folder}-tsan)
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${folder}_" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
                         LABELS ${label})
  endforeach()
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
  set(target fuzz_${folder}_${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(CALVORN_FUZZ)
    add_executable(${target} ${source})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE calvorn_${folder} ${F_LIBS})
  else()
    add_executable(${target} ${source} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay.cpp)
    target_link_libraries(${target} PRIVATE calvorn_${folder} ${F_LIBS})
    add_test(NAME ${target} COMMAND ${target} ${corpus})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS "${folder};fuzz")
  endif()
endfunction()
