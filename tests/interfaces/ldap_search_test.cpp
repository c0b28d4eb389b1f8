// Search requests that ldapsearch does not send, on a captured connection
// bound to extension 41 (the domain's extensions 40 "Anna Berg" and 41):
// an attribute list that ends in a stray byte, a filter of 1024 bytes, a
// request without a filter, more attributes than a request may name, and
// an unknown attribute after known ones.
#include "interfaces/ldap/ldap_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "../log_capture.h"
#include "../web/captured_connection.h"
#include "core/ber.h"
#include "interfaces/ldap/ldap_connection.h"

namespace {

str tlv(int tag, const str& value) { return ber_write_tlv(tag, value); }
const str present_cn = tlv(0x87, str("cn"));

// A search request (subtree, no size limit) with the filter element and the
// attribute list's value as given.
str search(const str& filter, const str& attributes) {
    str fields = tlv(0x04, str()) + tlv(0x0a, str("\x02", 1)) + tlv(0x0a, str("\x00", 1)) + tlv(0x02, str("\x00", 1)) +
                 tlv(0x02, str("\x00", 1)) + tlv(0x01, str("\x00", 1)) + filter + tlv(0x30, attributes);
    return tlv(0x30, tlv(0x02, str("\x07", 1)) + tlv(0x63, fields));
}
str names(std::initializer_list<const char*> list) {
    str out;
    for (const char* n : list) out += tlv(0x04, str(n));
    return out;
}

class ldap_search_test : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        set_ext(a40, "first_name", "Anna");
        set_ext(a40, "display_name", "Berg");
        set_ext(a41, "first_name", "Olaf");
        c = &captured_connection(1, listener_protocol::ldap);
        c->user_id = a41;
        c->domain_id = domain;
        setting(setting_ldap_size_limit, "1000");
    }
    void TearDown() override {
        connection_map().clear();
        account_world::TearDown();
    }
    // The answer: each entry as "NAME: type type ...", then "done CODE".
    std::string answer(const str& request) {
        sent().clear();
        c->input = request;
        ldap_process_request(*c);
        str rest(sent().data(), static_cast<int>(sent().size())), message, id, response;
        std::string out;
        int32_t tag = 0, response_tag = 0;
        while (ber_read_tlv(rest, tag, message)) {
            ber_read_tlv(message, tag, id);
            ber_read_tlv(message, response_tag, response);
            str first, second;
            ber_read_tlv(response, tag, first);
            if (response_tag == 0x65) {
                out += "done " + std::to_string(first.at(0));
                continue;
            }
            out += std::string(first.view()) + ":";
            ber_read_tlv(response, tag, second);
            str attribute;
            while (ber_read_tlv(second, tag, attribute)) {
                str type;
                ber_read_tlv(attribute, tag, type);
                out += " " + std::string(type.view());
            }
            out += "\n";
        }
        return out;
    }
    http_request* c = nullptr;
};

}  // namespace

// The walk of the attribute list stops at an element that cannot be read
// completely and answers with the attributes read so far, or the default
// list when none was.
TEST_F(ldap_search_test, attribute_list_ending_in_a_stray_byte) {
    const str stray("\x04", 1);
    EXPECT_EQ(answer(search(present_cn, names({"sn"}) + stray)), "cn=Anna Berg: sn\ncn=Olaf: sn\ndone 0");
    EXPECT_EQ(answer(search(present_cn, stray)),
              "cn=Anna Berg: cn gn sn telephoneNumber\ncn=Olaf: cn sn telephoneNumber\ndone 0");
}

// A filter of 1024 bytes is not evaluated (no entries, code 0, a level-2
// line); one of 1023 is.  A request that ends before its filter finds
// nothing.
TEST_F(ldap_search_test, filter_bounds) {
    log_capture log(log_category::ldap, 9);
    auto or_of = [](int bytes) {
        str padding = tlv(0x87, str(static_cast<unsigned char>('x'), bytes - 4 - 4));  // a value of `bytes`
        return tlv(0xa1, present_cn + padding);
    };
    ASSERT_EQ(or_of(1024).length(), 1024 + 4);
    EXPECT_EQ(answer(search(or_of(1024), names({"cn"}))), "done 0");
    EXPECT_NE(log.text().find("Ignoring search request with filter length 1024\n"), std::string::npos);
    EXPECT_EQ(answer(search(or_of(1023), names({"cn"}))), "cn=Anna Berg: cn\ncn=Olaf: cn\ndone 0");
    str truncated = tlv(0x30, tlv(0x02, str("\x07", 1)) + tlv(0x63, tlv(0x04, str()) + tlv(0x0a, str("\x02", 1))));
    EXPECT_EQ(answer(truncated), "done 0");
}

// At most 64 attributes of a request are answered; an unknown one after
// known ones still refuses the request.
TEST_F(ldap_search_test, attribute_count_and_unknown_names) {
    str many;
    for (int i = 0; i < 70; ++i) many += tlv(0x04, str(i % 2 ? "cn" : "CN"));
    std::string out = answer(search(tlv(0xa3, tlv(0x04, str("cn")) + tlv(0x04, str("olaf"))), many));
    EXPECT_EQ(out, "cn=Olaf: CN cn\ndone 0");
    EXPECT_EQ(answer(search(present_cn, names({"cn", "sn", "department"}))), "done 16");
    EXPECT_EQ(answer(search(present_cn, names({"cn", "supportedControl"}))), "done 0");
}
