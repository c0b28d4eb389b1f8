// The settings that name a file the server writes or a host it contacts,
// as an administrator below the super administrator sets them: every
// target form of each kind, aimed at the CDR folder and around it, at
// loopback, link-local, unspecified and private addresses.
#include "system/target_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../test_util.h"
#include "core/file.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/refused_peers.h"

namespace {

// Drives the rule that decides which file names and hosts an administrator may put in a setting. A
// table feeds values to refused_target, which answers with an empty text or the word of the
// refusal; the later tests ask the file and peer checks directly. The file test builds real
// folders and a link below the working directory, so it needs the empty one that the test program
// gives each case. The list of served directories outlives a call, so the test that fills it also
// empties it.
struct target_case {
    target_level level;
    const char* name;
    const char* value;
    const char* word;  // "" when it may be stored
};

}  // namespace

TEST(target_settings, a_lower_tier_names_only_the_cdr_folder_and_hosts_beyond_this_one) {
    using L = target_level;
    const target_case cases[] = {
        // The CDR file targets: inside "cdr/" only, by pattern or name.
        {L::domain, "cdr_adr", "file:$c/$m/$d.csv", ""},
        {L::domain, "cdr_adr", "file:cdr/a.test/calls.csv", ""},
        {L::domain, "cdr_adr", "file", ""},  // the file of cdr_file_name
        {L::domain, "cdr_adr", "file:pbxwebai/common-passwords.txt", "target_file"},
        {L::domain, "cdr_adr", "filet:pbxaui/x.csv", "target_file"},
        {L::domain, "cdr_adr", "fileto:cdr/../pbx.csv", "target_file"},
        {L::domain, "cdr_adr", "fileti:cdr/..\\x.csv", "target_file"},
        {L::domain, "cdr_adr", "file:/etc/x.csv", "target_file"},
        {L::domain, "cdr_adr", "file:transfers.txt", "target_file"},
        {L::system, "cdr_file_name", "$c/$m/$d.csv", ""},
        {L::system, "cdr_file_name", "pbxwebai/x", "target_file"},
        // The network targets of the CDR list, by every scheme.
        {L::domain, "cdr_adr", "json://10.1.2.3:8081/x cdr://192.168.1.5:8082:LINE", ""},
        {L::domain, "cdr_adr", "json://127.0.0.7:8081/x", "target_host"},
        {L::domain, "cdr_adr", "jsons://[::1]:8081/x", "target_host"},
        {L::domain, "cdr_adr", "soap://169.254.169.254/latest", "target_host"},
        {L::domain, "cdr_adr", "http://0.0.0.0:80/", "target_host"},
        {L::domain, "cdr_adr", "https://user@localhost/x", "target_host"},
        {L::domain, "cdr_adr", "webcdr://a.localhost/x", "target_host"},
        {L::domain, "cdr_adr", "mongodb:127.0.0.1:27017/pbx/cdr", "target_host"},
        {L::domain, "cdr_adr", "mongodb:", "target_host"},  // the default is loopback
        {L::domain, "cdr_adr", "cdr://127.0.0.7:8082:LINE", "target_host"},
        {L::domain, "cdr_adr", "trunkout:[fe80::1]:8082", "target_host"},
        {L::domain, "cdr_adr", "mailto:a@b.example file:cdr/x.csv cdr://127.0.0.7:1", "target_host"},
        {L::domain, "cdr_adr", "http://cdr.example.com/x", ""},
        // URLs, lists of URLs and action URL blocks.
        {L::system, "ip_public_ip_service_url", "http://127.0.0.7:8080/ip", "target_host"},
        {L::system, "ip_public_ip_service_url", "https://ip.example.net/", ""},
        {L::system, "acme_url", "https://[::ffff:127.0.0.1]/dir", "target_host"},
        {L::system, "push_url", "https://169.254.169.254/", "target_host"},
        {L::system, "transcode_url", "http://192.168.0.9/t", ""},
        {L::domain, "notification_url", "http://10.0.0.1/a http://127.0.0.1/b", "target_host"},
        {L::domain, "acturl_call", R"({"url":"http://127.0.0.7:81/x","method":"GET"})", "target_host"},
        {L::domain, "acturl_call", R"({"url":"http://{host}/x"})", ""},  // judged when it connects
        {L::domain, "acturl_call", R"({"auth":"rackspace","endpoint":"http://[::]/e","url":"http://a.example/"})",
         "target_host"},
        {L::account, "acturl_dnd", R"({"url":"http://10.0.0.2/dnd"})", ""},
        {L::account, "door_url", "http://127.0.0.7/open", "target_host"},
        // Names off the list, and empty values.
        {L::domain, "name", "127.0.0.1", ""},
        {L::system, "acme_url", "", ""},
    };
    for (const target_case& c : cases)
        EXPECT_EQ(std::string(refused_target(c.level, str(c.name), str(c.value))), c.word) << c.name << " " << c.value;
}

TEST(target_settings, a_link_or_a_web_directory_on_the_way_refuses_a_cdr_file) {
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(mkdir("cdr", 0755), 0);
    // A link's relative target is resolved from the folder that holds the link, so "../elsewhere"
    // seen from "cdr/" is the folder made above, next to "cdr".
    ASSERT_EQ(symlink("../elsewhere", "cdr/a.test"), 0);
    // By its text alone this path lies inside the CDR folder, and the table above accepts
    // "file:cdr/a.test/calls.csv" where no such link exists. The refusal therefore comes from what
    // is on disk.
    EXPECT_STREQ(refused_target(target_level::domain, str("cdr_adr"), str("file:$c/a.test/x.csv")), "target_file");
    // "cdr/b.test" was never created: a folder that does not exist yet is no reason to refuse.
    EXPECT_STREQ(refused_target(target_level::domain, str("cdr_adr"), str("file:$c/b.test/x.csv")), "");
    EXPECT_FALSE(may_write_guarded_file(str("cdr/a.test/x.csv")));
    EXPECT_TRUE(may_write_guarded_file(str("cdr/b.test/x.csv")));
    // Being guarded and being writable are separate answers: the linked path is still guarded,
    // although the check above forbids writing it.
    EXPECT_TRUE(is_guarded_file(str("cdr/a.test/x.csv")));
    EXPECT_FALSE(is_guarded_file(str("transfers.txt"))) << "only the super administrator names it";
    // "cdr/web" is not created on disk, so the refusal below rests on this list alone.
    set_served_directories({str("cdr/web/")});
    EXPECT_FALSE(may_write_guarded_file(str("cdr/web/x.csv")));
    // The list must not stay filled for later cases that run in the same process.
    set_served_directories({});
}

TEST(target_settings, refused_peers_are_loopback_link_local_unspecified_and_own) {
    for (const char* host : {"127.0.0.7", "[::1]", "::1", "169.254.169.254", "0.0.0.0", "::", "fe80::1",
                             "::ffff:127.0.0.1", "::ffff:169.254.1.1"})
        EXPECT_TRUE(is_refused_peer_text(str(host))) << host;
    for (const char* host : {"10.0.0.1", "192.168.1.1", "172.16.0.1", "8.8.8.8", "2001:db8::1", "pbx.example"})
        EXPECT_FALSE(is_refused_peer_text(str(host))) << host;
    // These addresses are in byte form, hence is_refused_peer here and the conversion to text for
    // the message.
    for (const str& own : host_interface_addresses())
        EXPECT_TRUE(is_refused_peer(own)) << text_of(ip_bytes_to_string(own, true));
    // Three bytes are neither an IPv4 address (4) nor an IPv6 one (16), and what cannot be judged
    // is refused.
    EXPECT_TRUE(is_refused_peer(str("abc"))) << "no address";
    EXPECT_TRUE(is_guarded_host(str("collector.example:8081")));
    EXPECT_FALSE(is_guarded_host(str("127.0.0.1:27017"))) << "only the super administrator names it";
    // The host is still a placeholder, so the URL counts as guarded and its real host is judged on
    // connecting.
    EXPECT_TRUE(is_guarded_url(str("http://{host}/x")));
    // A stored value of the list is guarded when the rule lets it pass.
    const std::pair<const char*, bool> acme[] = {{"https://acme.example/dir", true},
                                                 {"https://10.0.0.1/dir", true},
                                                 {"https://127.0.0.1:14000/dir", false},
                                                 {"https://localhost/dir", false},
                                                 {"https://acme.example/dir https://[::1]/dir", false},
                                                 {" ", false}};
    for (const auto& [value, guarded] : acme)
        EXPECT_EQ(is_guarded_setting(target_level::system, str("acme_url"), str(value)), guarded) << value;
    EXPECT_FALSE(is_guarded_setting(target_level::system, str("sys_name"), str("https://acme.example/")))
        << "not on the list";
}
