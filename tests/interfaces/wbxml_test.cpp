// WBXML as the ActiveSync client writes and reads it, against Debian's
// libwbxml tools: wbxml2xml (ActiveSync language) reads our three request
// bodies, and the server answers of the ActiveSync tests, written as XML
// and encoded by xml2wbxml (no string table, no public identifier), render
// as the readers expect.  libwbxml names four calendar tags differently
// (Organizer_Name, Organizer_Email, Attendee_Name, Attendee_Email) at the
// tokens that the published code pages name OrganizerName, OrganizerEmail,
// Name and Email; the fixtures use its names, we render the published ones.
#include "interfaces/connectors/wbxml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/crypto/peer_util.h"
#include "tests/net/net_test_util.h"
#include "tests/run_command.h"
#include "tests/test_sources.h"
#include "tests/test_util.h"

namespace {

str bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return str(s.data(), static_cast<int>(s.size()));
}

bool have_libwbxml() { return std::filesystem::exists("/usr/bin/wbxml2xml"); }

// wbxml2xml's compact XML of the bytes, without its declaration.
std::string peer_decode(const str& body) {
    FILE* f = fopen("body.wbxml", "wb");
    fwrite(body.view().data(), 1, body.view().size(), f);
    fclose(f);
    std::string xml = run_command("wbxml2xml -l ACTIVESYNC -m 0 -o - body.wbxml 2>/dev/null");
    size_t root = xml.find("><", xml.find("<!DOCTYPE"));
    return root == std::string::npos ? xml : xml.substr(root + 1);
}

// The answer fixture encoded by xml2wbxml.
str peer_encode(const std::string& fixture) {
    std::string out = run_command("xml2wbxml -v 1.3 -n -a -o - " +
                                  test_source_file("interfaces/activesync/" + fixture) + " 2>/dev/null");
    return str(out.data(), static_cast<int>(out.size()));
}

}  // namespace

TEST(wbxml, request_bodies_are_the_fixed_bytes_and_libwbxml_reads_them) {
    EXPECT_EQ(hex(wbxml_folder_sync_body()), "03016a00000756520330000101");
    EXPECT_EQ(hex(wbxml_sync_body(str("0"), str("9"))), "03016a00455c4f4b033000015203390001010101");
    EXPECT_EQ(wbxml_sync_body(str("0"), str("9")).length(), 20);
    EXPECT_EQ(hex(wbxml_sync_body(str("17"), str("12"))), "03016a00455c4f4b0331370001520331320001010101");
    if (!have_libwbxml()) GTEST_SKIP() << "libwbxml2-utils is not installed";
    EXPECT_EQ(peer_decode(wbxml_folder_sync_body()),
              "<FolderSync xmlns=\"FolderHierarchy:\"><SyncKey>0</SyncKey></FolderSync>");
    EXPECT_EQ(peer_decode(wbxml_sync_body(str("0"), str("12"))),
              "<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>0</SyncKey>"
              "<CollectionId>12</CollectionId></Collection></Collections></Sync>");
}

TEST(wbxml, renders_the_peers_answers) {
    if (!have_libwbxml()) GTEST_SKIP() << "libwbxml2-utils is not installed";
    EXPECT_EQ(to_std(wbxml_to_xml(peer_encode("folder_sync.xml"))),
              "<FolderSync><Status>1</Status><SyncKey>1</SyncKey><Changes><Count>3</Count><Add><ServerId>2</ServerId>"
              "<ParentId>0</ParentId><DisplayName>Contacts</DisplayName><Type>9</Type></Add><Add><ServerId>3"
              "</ServerId><ParentId>0</ParentId><DisplayName>Calendar</DisplayName><Type>8</Type></Add><Add>"
              "<ServerId>4</ServerId><ParentId>0</ParentId><DisplayName>Inbox</DisplayName><Type>2</Type></Add>"
              "</Changes></FolderSync>");
    // MoreAvailable, sent without content, holds the commands that follow
    // it; every enclosing end tag comes one token late, Sync's never.
    std::string more = to_std(wbxml_to_xml(peer_encode("contacts_1.xml")));
    const std::string head =
        "<Sync><Collections><Collection><SyncKey>2</SyncKey><CollectionId>2</CollectionId><Status>1</Status>"
        "<MoreAvailable><Commands><Add>";
    const std::string tail = "</ApplicationData></Add></Commands></MoreAvailable></Collection></Collections>";
    EXPECT_EQ(more.substr(0, head.size()), head);
    ASSERT_GT(more.size(), tail.size());
    EXPECT_EQ(more.substr(more.size() - tail.size()), tail);
    // Text is escaped: markup in a subject stays text.
    std::string calendar = to_std(wbxml_to_xml(peer_encode("calendar.xml")));
    EXPECT_NE(calendar.find("<Subject>&lt;/Subject&gt;&lt;OrganizerEmail&gt;user@as.test&lt;/OrganizerEmail&gt;"
                            "</Subject>"),
              std::string::npos);
    EXPECT_NE(calendar.find("<OrganizerEmail>user@as.test</OrganizerEmail>"), std::string::npos);
    EXPECT_NE(calendar.find("<Attendee><Email>other@as.test</Email><Name>Other</Name></Attendee>"), std::string::npos);
    EXPECT_EQ(to_std(wbxml_text(str("Smith &amp; &lt;Co&gt; &amp;lt;"))), "Smith & <Co> &lt;");
}

TEST(wbxml, renderer_edge_cases) {
    const str header = bytes({0x03, 0x01, 0x6A, 0x00});
    struct rendering {
        const char* what;
        str document;
        const char* xml;
    } cases[] = {
        {"nested start tags, text, end tags", bytes({3, 1, 0x6A, 0, 0x45, 0x5C, 0x4F, 0x4B, 3, '1', 0, 1, 1, 1, 1}),
         "<Sync><Collections><Collection><SyncKey>1</SyncKey></Collection></Collections></Sync>"},
        {"page 7 start", bytes({3, 1, 0x6A, 0, 0, 7, 0x56}), "<FolderSync>"},
        {"page 2 has no tags", header + bytes({0, 2, 0x45}), ""},
        {"four bytes", header, ""},
        {"fewer than four bytes", bytes({3, 1}), ""},
        {"unterminated STR_I", header + bytes({0x45, 3, 'a', 'b'}), ""},
        {"SWITCH_PAGE cut off", header + bytes({0x45, 0}), ""},
        {"OPAQUE", header + bytes({0x45, 0xC3, 1, 'x', 1}), ""},
        {"attributes", header + bytes({0x85, 1}), ""},
        {"ENTITY", header + bytes({0x45, 2, 0x41, 1}), ""},
        {"END with nothing open", header + bytes({1, 0x45, 1, 1}), "<Sync></Sync>"},
        {"markup in a text", header + bytes({0x45, 3, '<', 'a', '>', '&', 0, 1}), "<Sync>&lt;a&gt;&amp;</Sync>"},
        {"tag without content bit", header + bytes({0x45, 0x14, 0x56, 1, 1}),
         "<Sync><MoreAvailable><Commands></Commands></MoreAvailable>"},
    };
    for (const rendering& c : cases) EXPECT_EQ(to_std(wbxml_to_xml(c.document)), c.xml) << c.what;
    // Nothing left open by one rendering reaches the next.
    str open = header + bytes({0x45, 0x5C});
    EXPECT_EQ(to_std(wbxml_to_xml(open)), "<Sync><Collections>");
    EXPECT_EQ(to_std(wbxml_to_xml(header + bytes({1, 0x45, 1}))), "<Sync></Sync>");
    EXPECT_EQ(to_std(wbxml_to_xml(open)), "<Sync><Collections>");
}

TEST(wbxml, renderings_are_bounded) {
    const str header = bytes({0x03, 0x01, 0x6A, 0x00});
    str deep = header;
    for (int i = 0; i < wbxml_max_depth; ++i) deep += str(static_cast<char>(0x45), 1);
    EXPECT_EQ(wbxml_to_xml(deep).length(), wbxml_max_depth * 6);
    EXPECT_TRUE(wbxml_to_xml(deep + str(static_cast<char>(0x45), 1)).empty());
    // Markup-heavy text grows the output fivefold; past the limit it is empty.
    str text = header + bytes({0x45, 3});
    text += str('&', wbxml_max_output / 5 + 1);
    text += bytes({0, 1});
    EXPECT_TRUE(wbxml_to_xml(text).empty());
    EXPECT_EQ(wbxml_tag_name(0, 0x14), "MoreAvailable");
    EXPECT_EQ(wbxml_tag_name(4, 0x19), "OrganizerEmail");
    EXPECT_EQ(wbxml_tag_name(17, 0x1A), "Status");
    EXPECT_TRUE(wbxml_tag_name(3, 0x05).empty());
    EXPECT_TRUE(wbxml_tag_name(0, 0x0C).empty());
}
