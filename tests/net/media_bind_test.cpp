// The bind address of call ports' media sockets as both halves read it
// from the family's setting: a concrete address of the family, or empty
// for the any address.
#include "net/media_bind.h"

#include <gtest/gtest.h>

#include <string>

#include "core/setting_list.h"
#include "net/ip_adr.h"

namespace {

// The two settings as a half's copy holds them.
str bind4_text, bind6_text;
str read_bind_setting(int index) {
    if (index == setting_port_bind4) return bind4_text;
    if (index == setting_port_bind6) return bind6_text;
    return str();
}

std::string bound_text(bool ipv6) {
    const str bytes = media_bind_address(ipv6, read_bind_setting);
    return bytes.empty() ? std::string("any") : std::string(ip_bytes_to_string(bytes, false).view());
}

}  // namespace

TEST(media_bind, a_concrete_address_of_the_family_else_the_any_address) {
    const struct {
        const char* setting;
        const char* ipv4;  // port_bind4 holding the text
        const char* ipv6;  // port_bind6 holding it
    } cases[] = {
        {"", "any", "any"},
        {"192.0.2.9", "192.0.2.9", "any"},
        {"[2001:db8::9]", "any", "2001:db8::9"},
        {"2001:db8::9", "any", "2001:db8::9"},
        {"0.0.0.0", "any", "any"},
        {"::", "any", "any"},
        {"255.255.255.255", "any", "any"},
        {"::1", "any", "::1"},
        {"media.example", "any", "any"},  // a name reads as 0.0.0.0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        bind4_text = str(c.setting);
        bind6_text = str();
        EXPECT_EQ(bound_text(false), c.ipv4);
        EXPECT_EQ(bound_text(true), "any") << "the other family's setting is empty";
        bind4_text = str();
        bind6_text = str(c.setting);
        EXPECT_EQ(bound_text(true), c.ipv6);
        EXPECT_EQ(bound_text(false), "any");
    }
}
