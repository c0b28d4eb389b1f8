// Files kept beside the tests (scripts of fake peers, test keys): their
// names under the source tree's tests/ folder, which CMake gives as
// CALVORN_TEST_SOURCES.  (__FILE__ is no guide: a compiler cache with a base
// folder makes it relative to the build folder.)
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string test_source_file(const std::string& under_tests) {
    return std::string(CALVORN_TEST_SOURCES) + "/" + under_tests;
}

// The text of such a file ("" when it cannot be read).
inline std::string test_source_text(const std::string& under_tests) {
    std::ifstream file(test_source_file(under_tests));
    std::stringstream read;
    read << file.rdbuf();
    return read.str();
}
