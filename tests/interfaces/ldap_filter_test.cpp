// Search filters in their BER form over one extension entry ("Anna Berg",
// extension 40 of the bound domain): each choice, the substring filter
// decided by its first component, unsupported choices and components with
// their log lines, sets that end in an element that cannot be read
// (the whole filter matches nothing), the depth bound, and the log text.
#include "interfaces/ldap/ldap_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "../web/captured_connection.h"
#include "core/ber.h"

namespace {

str tlv(int tag, const str& value) { return ber_write_tlv(tag, value); }
str pair(int tag, const char* attribute, const char* value) {
    return tlv(tag, tlv(0x04, str(attribute)) + tlv(0x04, str(value)));
}
str eq(const char* attribute, const char* value) { return pair(0xa3, attribute, value); }
str set(int tag, std::initializer_list<str> elements) {
    str all;
    for (const str& e : elements) all += e;
    return tlv(tag, all);
}
str substrings(const char* attribute, std::initializer_list<std::pair<int, const char*>> components) {
    str sequence;
    for (const auto& [tag, value] : components) sequence += tlv(tag, str(value));
    return tlv(0xa4, tlv(0x04, str(attribute)) + tlv(0x30, sequence));
}
str present(const char* attribute) { return tlv(0x87, str(attribute)); }
const str stray("\x04", 1);  // an element of which only the tag is there

class ldap_filter_test : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        set_ext(a40, "first_name", "Anna");
        set_ext(a40, "display_name", "Berg");
        c = &captured_connection(1, listener_protocol::ldap);
        c->user_id = a41;
        c->domain_id = domain;
    }
    void TearDown() override {
        connection_map().clear();
        account_world::TearDown();
    }
    // Whether extension 40 matches the whole filter element.
    bool matches(const str& filter) {
        str rest = filter, value;
        int32_t tag = 0;
        EXPECT_TRUE(ber_read_tlv(rest, tag, value));
        return ldap_filter_matches(*c, tag, value, {ldap_entry_kind::extension, a40});
    }
    static std::string text(const str& filter) {
        str rest = filter, value;
        int32_t tag = 0;
        ber_read_tlv(rest, tag, value);
        return std::string(ldap_filter_text(tag, value).view());
    }
    http_request* c = nullptr;
};

str nested_not(int depth, const str& inner) {
    str filter = inner;
    for (int i = 0; i < depth; ++i) filter = tlv(0xa2, filter);
    return filter;
}

}  // namespace

TEST_F(ldap_filter_test, choices_and_their_text) {
    struct {
        const char* name;
        str filter;
        bool matches;
        const char* text;
    } cases[] = {
        {"equality", eq("cn", "anna berg"), true, "cn=anna berg"},
        {"equality, other value", eq("cn", "anna"), false, "cn=anna"},
        {"an attribute name in capitals", eq("SurName", "BERG"), true, "SurName=BERG"},
        {"an unknown attribute", eq("namingContexts", "x"), false, "namingContexts=x"},
        {"greater or equal", pair(0xa5, "sn", "B"), true, "sn>=B"},
        {"less or equal", pair(0xa6, "sn", "B"), false, "sn<=B"},
        {"present", present("cn"), true, "cn=*"},
        {"fax is no attribute of an extension", present("fax"), false, "fax=*"},
        {"not", set(0xa2, {present("fax")}), true, "(!(fax=*))"},
        {"empty and", set(0xa0, {}), true, "(&)"},
        {"empty or", set(0xa1, {}), false, "(|)"},
        {"and", set(0xa0, {eq("gn", "anna"), eq("sn", "berg")}), true, "(&(gn=anna)(sn=berg))"},
        {"or", set(0xa1, {eq("gn", "x"), eq("sn", "berg")}), true, "(|(gn=x)(sn=berg))"},
        {"initial", substrings("cn", {{0x80, "ANN"}}), true, "cn=ANN*"},
        {"any", substrings("cn", {{0x81, "na b"}}), true, "cn=*na b*"},
        {"final", substrings("cn", {{0x82, "erg"}}), true, "cn=*erg"},
        {"only the first component counts", substrings("cn", {{0x80, "a"}, {0x81, "zzz"}, {0x82, "q"}}), true, "cn=a*"},
        {"an empty initial component", substrings("cn", {{0x80, ""}}), false, "cn=???"},
        {"no component", substrings("cn", {}), false, "cn=???"},
        {"an unknown component", substrings("cn", {{0x83, "a"}}), false, "cn=???"},
        {"approximate match", pair(0xa8, "cn", "anna berg"), false, "???"},
        {"an assertion without its value", tlv(0xa3, tlv(0x04, str("cn"))), false, "cn="},
        {"an assertion without parts", tlv(0xa3, str()), false, "="},
    };
    log_capture log(log_category::ldap, 9);
    for (const auto& k : cases) {
        EXPECT_EQ(matches(k.filter), k.matches) << k.name;
        EXPECT_EQ(text(k.filter), k.text) << k.name;
    }
    EXPECT_NE(log.text().find("Received LDAP request type 8\n"), std::string::npos);
    EXPECT_NE(log.text().find("LDAP substring request 3\n"), std::string::npos);
}

// A set that ends in an element that cannot be read completely makes the
// whole filter match nothing, however its other elements decide and under
// a not; its text is "???".  (Every element of a set is wrapped in
// parentheses, so a set inside a set shows two.)
TEST_F(ldap_filter_test, sets_that_cannot_be_read) {
    struct {
        const char* name;
        str filter;
        const char* text;
    } cases[] = {
        {"or decided before the stray byte", set(0xa1, {eq("cn", "anna berg"), stray}), "???"},
        {"and decided before the stray byte, under a not", set(0xa2, {set(0xa0, {eq("cn", "x"), stray})}), "(!(??\?))"},
        {"deep inside an and", set(0xa0, {present("cn"), set(0xa1, {set(0xa0, {stray})})}), "(&(cn=*)((|(??\?))))"},
        {"an empty not", set(0xa2, {}), "???"},
        {"a not of a stray byte", set(0xa2, {stray}), "???"},
        {"an element longer than its set", tlv(0xa0, str("\xa3\x05\x04\x02", 4)), "???"},
    };
    for (const auto& k : cases) {
        EXPECT_FALSE(matches(k.filter)) << k.name;
        EXPECT_EQ(text(k.filter), k.text) << k.name;
    }
    // Bytes after the one element of a not are not read.
    EXPECT_FALSE(matches(tlv(0xa2, present("cn") + stray)));
}

// Nesting deeper than 32 levels makes that element false without
// evaluating it: below 33 nots the present test is false, so the odd count
// of nots above it gives true; at depth 32 it is still evaluated.
TEST_F(ldap_filter_test, depth_bound) {
    EXPECT_TRUE(matches(nested_not(32, present("cn"))));
    EXPECT_FALSE(matches(nested_not(31, present("cn"))));
    EXPECT_TRUE(matches(nested_not(33, present("cn"))));
    EXPECT_TRUE(matches(nested_not(33, present("fax"))));
    // The not at depth 32 must still read its element.
    EXPECT_FALSE(matches(nested_not(33, stray)));
    EXPECT_EQ(text(nested_not(2, present("cn"))), "(!((!(cn=*))))");
    std::string deep = text(nested_not(34, present("cn")));
    EXPECT_NE(deep.find("(??\?)"), std::string::npos) << deep;
    EXPECT_EQ(deep.find("cn"), std::string::npos) << deep;
}
