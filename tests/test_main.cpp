// Runs each test in a fresh temporary working directory, so files a test
// writes ("mutex.txt", dumps) never meet another test's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char dir[] = "/tmp/calvorn-test-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("temporary working directory");
        return 1;
    }
    int rc = RUN_ALL_TESTS();
    std::string cleanup = std::string("rm -rf ") + dir;
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return rc;
}
