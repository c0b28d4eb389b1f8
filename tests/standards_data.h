// The standards test data (RFC message corpora and test vectors): a folder
// beside the source tree, CMake's CALVORN_TESTDATA.  A test that needs it and
// finds it absent skips with `CALVORN_SKIP_WITHOUT_TESTDATA`: the one skip
// that the test command lets pass under CI (scripts/test_summary.py looks for
// its words), so a skip for any other reason never hides a missing peer.
#pragma once

#include <gtest/gtest.h>

#define CALVORN_SKIP_WITHOUT_TESTDATA(what) GTEST_SKIP() << "standards test data absent: " << what
