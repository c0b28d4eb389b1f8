// Runs each test in a fresh temporary working directory, so files a test
// writes ("mutex.txt", "pbx.xml", table folders, dumps) never meet another
// test's: CTest runs each case in a process of its own, and a whole test
// program run at once gives every case a directory of its own as well.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class fresh_directory_per_test : public testing::EmptyTestEventListener {
public:
    explicit fresh_directory_per_test(std::string base) : base_(std::move(base)) {}

    void OnTestStart(const testing::TestInfo&) override {
        std::string pattern = base_ + "/case-XXXXXX";
        std::string dir = pattern;
        if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
            perror("temporary working directory of the test");
            abort();
        }
        current_ = dir;
    }
    void OnTestEnd(const testing::TestInfo&) override {
        if (chdir(base_.c_str()) != 0) perror("temporary working directory");
        std::string cleanup = "rm -rf '" + current_ + "'";
        if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", current_.c_str());
    }

private:
    std::string base_;
    std::string current_;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char dir[] = "/tmp/calvorn-test-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        perror("temporary working directory");
        return 1;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new fresh_directory_per_test(dir));
    int rc = RUN_ALL_TESTS();
    std::string cleanup = std::string("rm -rf ") + dir;
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir);
    return rc;
}
