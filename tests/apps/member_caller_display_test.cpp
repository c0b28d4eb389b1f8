// The From that a group shows its members: every display mode over one call
// object, the "clip" column each mode leaves, and the display templates.
#include "apps/extension/member_caller_display.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

std::string mcd_text(const str& s) { return std::string(s.view()); }

struct member_display : testing::Test {
    int32_t domain = 0;
    int32_t call = 0;

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        install_accounts();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        db_table& cobjs = memory_table(table_id::cobjs);
        call = cobjs.new_row(false);
        cobjs.set(call, str("domain"), str(domain, 0), db_write::none);
        cobjs.set(call, str("from"), str("\"Alice\" <sip:4930123@pbx.example>;tag=1"), db_write::none);
        cobjs.set(call, str("to"), str("<sip:600@pbx.example>"), db_write::none);
        cobjs.set(call, str("ofrom"), str("\"Bob\" <sip:4940999@pbx.example>;tag=9"), db_write::none);
        cobjs.set(call, str("oto"), str("<sip:700@pbx.example>"), db_write::none);
    }
    void set(const char* column, const char* value) {
        memory_table(table_id::cobjs).set(call, str(column), str(value), db_write::none);
    }
    std::string clip() { return mcd_text(memory_table(table_id::cobjs).get(call, str("clip"))); }
    std::string display(const char* mode) {
        return mcd_text(member_caller_display(domain, call, 0, str("Sales"), str(mode)).format());
    }
};

// Each mode over the same call: the display, the URI user, and whether the
// caller's "clip" was cleared for the member's legs.
TEST_F(member_display, modes) {
    const struct {
        const char* mode;
        const char* clip;
        const char* cmc;
        const char* from;
        const char* clip_after;
    } cases[] = {
        {"", "true", "", "\"Alice\" <sip:4930123@pbx.example>", "true"},
        {"id", "true", "", "\"Alice\" <sip:4930123@pbx.example>", "true"},
        {"original", "true", "", "\"Bob\" <sip:4940999@pbx.example>", "true"},
        {"display", "", "", "\"Sales (Alice)\" <sip:4930123@pbx.example>", ""},
        {"display", "true", "", "\"Sales\" <sip:4930123@pbx.example>", ""},
        {"name", "", "", "\"Sales\" <sip:4930123@pbx.example>", ""},
        {"number", "", "", "\"Sales (4930123)\" <sip:4930123@pbx.example>", ""},
        {"number", "true", "", "\"Sales\" <sip:4930123@pbx.example>", ""},
        {"cmc1", "", "4711", "\"Alice (4711)\" <sip:4930123@pbx.example>", ""},
        {"cmc1", "", "", "\"Alice\" <sip:4930123@pbx.example>", ""},
        {"cmc2", "", "4711", "\"4930123 (4711)\" <sip:4711@pbx.example>", ""},
        {"cmc2", "", "", "\"Alice\" <sip:4930123@pbx.example>", ""},
        {"anonymous", "true", "", "\"anonymous\" <sip:anonymous@pbx.example>", ""},
        {"$g ($c)", "", "", "\"Sales\" <sip:4930123@pbx.example>", ""},
        {"$g ($c)", "", "77", "\"Sales (77)\" <sip:4930123@pbx.example>", ""},
        {"$f for $t, first $F to $T", "", "", "\"4930123 for 600, first 4940999 to 700\" <sip:4930123@pbx.example>",
         ""},
    };
    for (const auto& c : cases) {
        set("clip", c.clip);
        set("cmc", c.cmc);
        EXPECT_EQ(display(c.mode), c.from) << "mode \"" << c.mode << "\" clip \"" << c.clip << "\"";
        EXPECT_EQ(clip(), c.clip_after) << "mode \"" << c.mode << "\"";
    }
}

// A caller's display name that would end the header line, or carries
// quotes, reaches the member only as a quoted display name.
TEST_F(member_display, caller_names_stay_inside_the_quotes) {
    set("from", "\"Eve\\\" <sip:x@y>\" <sip:4930123@pbx.example>");
    std::string from = display("display");
    EXPECT_EQ(from.find('\r'), std::string::npos);
    EXPECT_EQ(from.rfind("\"Sales (Eve\\\" <sip:x@y>)\" <sip:4930123@pbx.example>", 0), 0u) << from;
}

// The trunk the caller came from fills "$r".
TEST_F(member_display, trunk_name_variable) {
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(false);
    trunks.set(trunk, str("name"), str("Carrier"), db_write::none);
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = legs.new_row(false);
    legs.set(leg, str("trunk"), str(trunk, 0), db_write::none);
    set("leg", mcd_text(str(leg, 0)).c_str());
    EXPECT_EQ(display("$g via $r"), "\"Sales via Carrier\" <sip:4930123@pbx.example>");
    legs.set(leg, str("trunk"), str(), db_write::none);
    EXPECT_EQ(display("$g via $r"), "\"Sales via\" <sip:4930123@pbx.example>");
}

TEST(display_template, expansion) {
    display_variables v;
    v.g = str("Sales");
    v.f = str("4930123");
    const struct {
        const char* text;
        const char* out;
    } cases[] = {
        {"$g ($c)", "Sales"},  // empty parentheses go, the end is trimmed
        {"$$g", "$g"},         // two "$" give one
        {"a$xb", "ab"},        // an unknown name gives nothing
        {"$f$", "4930123"},    // a final "$" is dropped
        {"  $g  ", "Sales"},   // blanks trimmed at both ends
        {"no variables", "no variables"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mcd_text(expand_display_template(str(c.text), v)), c.out) << c.text;
}

}  // namespace
