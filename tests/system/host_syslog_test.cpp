// The host syslog notices' tags for secrets.
#include <gtest/gtest.h>

#include "system/process.h"

// A secret in a host syslog notice is replaced by a short tag: stable for
// one secret, different for another, never the secret itself.
TEST(host_syslog, tags_hide_secrets) {
    str session("3f1c9a7e5b2d4c6a8e0f1b3d5a7c9e1f");
    str tag = host_syslog_tag(session);
    EXPECT_EQ(tag.length(), 8);
    EXPECT_TRUE(tag == host_syslog_tag(session));
    EXPECT_FALSE(tag == host_syslog_tag(str("another session")));
    EXPECT_EQ(session.find(tag), -1);
    // SHA-256 of "abc" begins ba7816bf.
    EXPECT_TRUE(host_syslog_tag(str("abc")) == "ba7816bf");
}
