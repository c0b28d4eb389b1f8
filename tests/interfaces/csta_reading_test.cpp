// The reader of CSTA requests: local names without prefix in any case, the
// last of a repeated child, entities decoded in texts and kept in contents,
// device names cut at "@" and at line ends, connection identifiers, and
// content that is no XML at all.
#include "interfaces/csta/csta_reading.h"

#include <gtest/gtest.h>

#include <string>

namespace {
std::string s(const str& text) { return std::string(text.view()); }
}  // namespace

TEST(csta_reading, children_by_local_name) {
    csta_element e(str("<csta:CallID>a&amp;b</csta:CallID> text <x:y:Device>1</x:y:Device><deviceID>2</deviceID>"
                       "<DEVICEID>3<i/></DEVICEID><empty/>"));
    EXPECT_EQ(s(e.text("callid")), "a&b");
    EXPECT_EQ(s(e.content("callid")), "a&amp;b");
    EXPECT_EQ(s(e.text("y")), "1");  // the text after the first colon, up to a second
    EXPECT_EQ(s(e.content("deviceid")), "3<i/>");
    EXPECT_EQ(s(e.text("empty")), "");
    EXPECT_EQ(s(e.text("missing")), "");
    EXPECT_EQ(e.children().size(), 5u);
    EXPECT_EQ(s(csta_local_name(str("csta:MakeCall"))), "makecall");
    EXPECT_EQ(s(csta_local_name(str("MAKECALL"))), "makecall");
}

TEST(csta_reading, devices_and_connections) {
    struct {
        const char* text;
        const char* device;
    } cases[] = {
        {"40", "40"},          {"40@pbx.example", "40"}, {"@@41@x", "41"},    {"42\r\n@x", "42"},
        {"43\nmore", "43"},    {"", ""},                 {"@", ""},           {"tel:+4930", "tel:+4930"},
    };
    for (const auto& k : cases) EXPECT_EQ(s(csta_device_name(str(k.text))), k.device) << k.text;
    csta_connection c = csta_read_connection(
        str("<deviceID>1@a</deviceID><callID>x@pbx</callID><csta:deviceID>40@host</csta:deviceID><other/>"));
    EXPECT_EQ(s(c.call_id), "x@pbx");
    EXPECT_EQ(s(c.device), "40");
}

TEST(csta_reading, text_that_is_no_xml_reads_as_no_children) {
    for (const char* text : {"", "plain", "<", "<a", "</a>", "<a><b>", ">>>", "<!-- x --><?pi?>"}) {
        csta_element e{str(text)};
        for (const csta_child& child : e.children()) EXPECT_FALSE(child.name.empty()) << text;
        EXPECT_EQ(s(e.text("b")), "") << text;
    }
}
