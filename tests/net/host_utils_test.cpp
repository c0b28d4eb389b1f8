// The small utilities beside the host-address code.
#include "net/host_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/net/net_test_util.h"

// Runs four small helpers on a real pipe and on short literal texts: one switches a descriptor to
// non-blocking, the others read a hex number, look for a word in a list and cut an element's
// content out of markup.
TEST(host_utils, nonblocking_keeps_other_flags) {
    int fd[2];
    ASSERT_EQ(pipe2(fd, O_CLOEXEC), 0);
    int before = fcntl(fd[0], F_GETFL);
    // O_APPEND is the witness: F_SETFL replaces the status flags, so a helper that wrote
    // O_NONBLOCK without reading the old ones first would clear it.
    fcntl(fd[0], F_SETFL, before | O_APPEND);
    EXPECT_EQ(set_nonblocking(fd[0]), 0);
    int after = fcntl(fd[0], F_GETFL);
    EXPECT_NE(after & O_NONBLOCK, 0);
    EXPECT_NE(after & O_APPEND, 0);
    close(fd[0]);
    close(fd[1]);
    // The descriptor is closed by now, so fcntl fails and -1 must come back.
    EXPECT_EQ(set_nonblocking(fd[0]), -1);
}

TEST(host_utils, hex_text_value) {
    // Zero also stands for unusable text: empty, a non-hex character, or a value over 32 bits.
    // Leading zeros don't count towards that bound, so eleven digits can still give 10.
    struct {
        const char* text;
        uint32_t value;
    } cases[] = {{"1a2B", 6699}, {"10", 16},         {"1g", 0}, {"100000000", 0}, {"", 0}, {"ffffffff", 0xffffffffu},
                 {" 1", 0},      {"0000000000a", 10}};
    for (const auto& c : cases) EXPECT_EQ(hex_text_value(str(c.text)), c.value) << c.text;
}

TEST(host_utils, in_space_list) {
    // An empty list admits any word.
    EXPECT_TRUE(in_space_list(str("anything"), str()));
    EXPECT_TRUE(in_space_list(str("b"), str("a b c")));
    EXPECT_FALSE(in_space_list(str("B"), str("a b c")));
    EXPECT_FALSE(in_space_list(str("ab"), str("a b c")));
    EXPECT_TRUE(in_space_list(str("c"), str("a  b c")));
}

TEST(host_utils, element_text) {
    str page("<HTML lang=\"en\"><head><Title>Weekly Report</TITLE></head><body>Hi</body></html>");
    EXPECT_EQ(to_std(element_text(page, str("title"))), "Weekly Report");
    EXPECT_EQ(to_std(element_text(page, str("html"))), "<head><Title>Weekly Report</TITLE></head><body>Hi</body>");
    EXPECT_EQ(to_std(element_text(page, str("body"))), "Hi");
    EXPECT_EQ(to_std(element_text(str("<title>no end"), str("title"))), "");
    EXPECT_EQ(to_std(element_text(str("</title><title>x"), str("title"))), "");
    // The first ">" after "<title" belongs to the closing tag, so no content lies between the two.
    EXPECT_EQ(to_std(element_text(str("<title</title>"), str("title"))), "");
    EXPECT_EQ(to_std(element_text(str("<p>x</p>"), str("title"))), "");
}
