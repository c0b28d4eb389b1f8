// The web version tags: the derivation (a reference table computed with
// Python's hashlib: the first four bytes of MD5(base + text) in hex), the
// fallback from the account to the domain to the system, and what a change
// of each level drops below it.
#include "web/files/web_version_tags.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "web/files/archive_writer.h"
#include "tests/test_util.h"
#include "web/files/data_archive.h"

namespace {

struct derivation_case {
    const char* base;
    const char* text;
    const char* tag;
};
constexpr derivation_case derivations[] = {
    {"", "abc", "90015098"},
    {"90015098", "logo", "4f1402f9"},
    {"", "", "d41d8cd9"},
    {"00000000", "picture150x150", "3f547665"},
};

TEST(web_version_tags, a_tag_is_the_first_four_bytes_of_the_md5_of_base_and_text) {
    for (const derivation_case& d : derivations)
        EXPECT_EQ(text_of(derive_web_version(str(d.base), str(d.text))), d.tag) << d.base << " + " << d.text;
}

class web_version_levels : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        web_versions() = web_version_tags();
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive({{str("a.txt"), str("a")}}, true, error), listing));
    }
    void TearDown() override {
        web_versions() = web_version_tags();
        account_world::TearDown();
    }
};

// Every level starts with the archive's tag; each change derives from the
// tag the level had (or fell back to), so two equal changes in a row give
// two different tags.
TEST_F(web_version_levels, each_level_falls_back_and_derives_from_what_it_had) {
    const str archive = build_tag();
    ASSERT_EQ(archive.length(), 8);
    EXPECT_EQ(system_web_version(), archive);
    EXPECT_EQ(effective_web_version(a40, domain), archive);

    bump_account_web_version(a40, domain, str("picture150x150"));
    const str first = account_web_version(a40);
    EXPECT_EQ(first, derive_web_version(archive, str("picture150x150")));
    bump_account_web_version(a40, domain, str("picture150x150"));
    EXPECT_EQ(account_web_version(a40), derive_web_version(first, str("picture150x150")));
    EXPECT_NE(account_web_version(a40), first);

    bump_domain_web_version(domain, str("logo"));
    EXPECT_EQ(domain_web_version(domain), derive_web_version(archive, str("logo")));
    EXPECT_EQ(effective_web_version(a41, domain), domain_web_version(domain)) << "41 has no tag of its own";
    bump_account_web_version(a41, domain, str("x"));
    EXPECT_EQ(account_web_version(a41), derive_web_version(domain_web_version(domain), str("x")));
}

// A domain change drops the tags of its own accounts only; a system change
// drops every domain and account tag.
TEST_F(web_version_levels, a_change_drops_the_tags_below_it) {
    bump_account_web_version(a40, domain, str("a"));
    bump_account_web_version(o40, other, str("b"));
    bump_domain_web_version(other, str("c"));
    bump_domain_web_version(domain, str("d"));
    EXPECT_TRUE(account_web_version(a40).empty());
    EXPECT_TRUE(account_web_version(o40).empty()) << "the change of its own domain";
    bump_account_web_version(o40, other, str("e"));
    bump_domain_web_version(domain, str("f"));
    EXPECT_FALSE(account_web_version(o40).empty()) << "another domain's change keeps it";

    const str before = system_web_version();
    bump_system_web_version(str("logo"));
    EXPECT_EQ(system_web_version(), derive_web_version(before, str("logo")));
    EXPECT_TRUE(web_versions().domains.empty());
    EXPECT_TRUE(web_versions().accounts.empty());
    EXPECT_EQ(effective_web_version(o40, other), system_web_version());
}

}  // namespace
