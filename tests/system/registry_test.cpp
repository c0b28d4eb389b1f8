// The settings registry: names and positions, the settings file (first
// start, reading older files, enciphered values checked against openssl, the
// file mode and a kill in the middle of saves), the side effects of writes
// and the posts to the server half.
#include "system/registry.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/file.h"
#include "core/log.h"
#include "core/xml.h"
#include "db/db_table.h"
#include "db/installs.h"
#include "db/read_record.h"
#include "db/row_file.h"
#include "net/host_address.h"
#include "net/plain_client.h"
#include "system/failover.h"
#include "system/installs.h"
#include "tests/log_capture.h"
#include "tests/run_command.h"
#include "tests/test_util.h"

namespace {

std::string hex(const str& bytes) { return text(hex_encode(bytes, false)); }

str read(int index) {
    str out;
    ctrl_read_registry(index, out);
    return out;
}

// What the server half was sent, in order.
std::vector<std::pair<std::string, std::string>> posts;
void record_post(const str& name, const str& value) { posts.emplace_back(text(name), text(value)); }
std::vector<std::pair<int, std::string>> filters;
void record_filter(int32_t domain, const str& value) { filters.emplace_back(domain, text(value)); }

// The certificate script: every call as "create:a,b" or "delete:a".
std::vector<std::string> acme_calls;
std::string joined(const char* what, const std::vector<str>& hosts) {
    std::string out = what;
    out += ':';
    for (size_t i = 0; i < hosts.size(); ++i) out += (i ? "," : "") + text(hosts[i]);
    return out;
}
void acme_create(const std::vector<str>& hosts) { acme_calls.push_back(joined("create", hosts)); }
void acme_delete(const std::vector<str>& hosts) { acme_calls.push_back(joined("delete", hosts)); }

// In-memory tables that the lookup hands out by name.
std::map<std::string, db_table*> tables;
db_table* lookup(const str& name) {
    auto it = tables.find(text(name));
    return it == tables.end() ? nullptr : it->second;
}

// The child elements of the settings file in file order: (name, attribute
// text, content).
struct element {
    std::string name;
    bool encrypted;
    std::string content;
};
std::vector<element> file_elements(const str& file) {
    std::vector<element> out;
    xml_node root(file, 1);
    str content = root.content();
    while (!content.empty()) {
        str piece = xml_next_element(content);
        if (piece.empty()) break;
        xml_node child(piece, 0);
        out.push_back(element{text(child.name()), child.attribute(str("encrypted")) == "true", text(child.content())});
    }
    return out;
}

// The settings reader of another install that has only its key.
str other_key;
void other_install(int index, str& out) { out = index == setting_random ? other_key : str(); }

struct registry : testing::Test {
    void SetUp() override {
        reset_registry_for_test();
        install_db();
        install_system();
        registry_services& services = registry_services_to_install();
        services.post_setting = record_post;
        services.post_sip_filter = record_filter;
        services.acme_create = acme_create;
        services.acme_delete = acme_delete;
        services.table_by_name = lookup;
        posts.clear();
        filters.clear();
        acme_calls.clear();
        tables.clear();
        reset_failover_for_test();
    }
    // A fresh process reading the same working directory.
    void restart() {
        reset_registry_for_test();
        install_system();
        init_settings();
    }
};

TEST_F(registry, names_and_positions) {
    EXPECT_EQ(setting_count, 434);
    // Positions that the rest of the system and stored data rely on.
    const std::pair<int, const char*> known[] = {
        {0, "random"},
        {4, "log_keep"},
        {28, "log_event_rps"},
        {46, "email_trunk_change"},
        {48, "email_regstatus"},
        {63, "email_rec_del"},
        {94, "ip_replacement_list"},
        {180, "codec_preference"},
        {192, "soap_mailbox_file"},
        {194, "language_audio"},
        {196, "language_web"},
        {200, "pnp_duration"},
        {210, "max_call_duration"},
        {261, "performance_limit"},
        {320, "syslog_server_ip"},
        {374, "sms_recv_address"},
        {377, "rec_default_enabled"},
        {378, "thread_level"},
        {419, "replication_server"},
        {426, "grpdef"},
        {427, "blacklist_guess_attempts"},
        {428, "blacklist_guess_period"},
        {429, "installation_id"},
        {430, "cors_origins"},
    };
    for (auto& [index, name] : known) {
        EXPECT_EQ(setting_index(name), index) << name;
        EXPECT_EQ(text(setting_name(index)), name);
    }
    // Every name finds its own position, in any letter case.
    int named = 0;
    for (int i = 0; i < setting_count; ++i) {
        str name = setting_name(i);
        if (name.empty()) continue;
        ++named;
        EXPECT_EQ(setting_index(name), i) << text(name);
        EXPECT_EQ(setting_index(name.to_upper()), i) << text(name);
    }
    EXPECT_EQ(named, 431);
    for (int reserved : {47, 193, 197}) EXPECT_TRUE(setting_name(reserved).empty());
    EXPECT_EQ(setting_index(""), setting_count);
    EXPECT_EQ(setting_index("thread_leve"), setting_count);
    EXPECT_EQ(setting_index("record_start"), setting_count);
    EXPECT_TRUE(setting_name(-1).empty());
    EXPECT_TRUE(setting_name(setting_count).empty());
    EXPECT_TRUE(read(setting_count).empty());
    EXPECT_TRUE(read(-1).empty());
    int secrets = 0;
    for (int i = 0; i < setting_count; ++i) secrets += is_encrypted_setting(i);
    EXPECT_EQ(secrets, 18);
    EXPECT_TRUE(is_encrypted_setting(setting_token));
    EXPECT_FALSE(is_encrypted_setting(setting_pw_pass));
}

TEST_F(registry, first_start_writes_the_whole_file) {
    init_settings();
    str file = read_file(settings_file_name, false);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(text(file.left(53)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config><");
    EXPECT_EQ(text(file.right(13)), "</pbx-config>");
    // Every named setting in list order, nothing between the elements.
    std::vector<element> elements = file_elements(file);
    std::vector<std::string> expected;
    for (int i = 0; i < setting_count; ++i)
        if (!setting_name(i).empty()) expected.push_back(text(setting_name(i)));
    ASSERT_EQ(elements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(elements[i].name, expected[i]) << i;
    EXPECT_EQ(file.find(str("\n")), 39) << "one line break, after the declaration";
    EXPECT_EQ(file.mid(40).find(str("\n")), -1);
    EXPECT_EQ(file.find(str("> <")), -1);
    EXPECT_NE(file.find(str("<log_length>100</log_length>")), -1);
    EXPECT_NE(file.find(str("<sys_adr/>")), -1);
    EXPECT_NE(file.find(str("<cdr_file_name>$c/$m/$d.csv</cdr_file_name>")), -1);
    EXPECT_NE(file.find(str("<toheader_ua>&quot;Grandstream HT*&quot;</toheader_ua>")), -1);
    // `random`: 16 random bytes in Base64.
    str random = read(setting_random);
    EXPECT_EQ(random.length(), 24);
    EXPECT_EQ(base64_decode(random).length(), 16);
    EXPECT_EQ(elements[0].content, text(random));
    // The value went to the server half; the probe file is gone.
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().first, "random");
    EXPECT_FALSE(file_exists(str("calvorn-test.txt")));
    struct stat st;
    ASSERT_EQ(stat("pbx.xml", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Settings without a default are empty until written.
    EXPECT_TRUE(read(setting_sys_adr).empty());
    EXPECT_EQ(text(read(setting_language_audio)), "en");
    // A second start reads the same key.
    restart();
    EXPECT_EQ(text(read(setting_random)), text(random));
}

TEST_F(registry, a_database_without_its_settings_file_stops_the_start) {
    write_file(str("7"), str("domains/index.txt"));
    EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1), "FATAL: Cannot read initialization file");
    EXPECT_FALSE(file_exists(str("pbx.xml")));
}

TEST_F(registry, an_unusable_working_directory_stops_the_start) {
    // A directory where the probe file should go.
    mkdir("calvorn-test.txt", 0755);
    EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1), "FATAL: File system access failed");
}

TEST_F(registry, enciphered_settings_decipher_with_openssl) {
    init_settings();
    const std::string secret = "p@ss<word> & more, long enough for two blocks";
    ctrl_write_registry(setting_email_pass, str(secret.c_str()), true);
    str file = read_file(settings_file_name, false);
    std::string stored;
    for (const element& e : file_elements(file)) {
        if (e.name == "email_pass") {
            EXPECT_TRUE(e.encrypted);
            stored = e.content;
        } else if (e.name == "sms_password") {
            EXPECT_TRUE(e.encrypted) << "empty secrets are marked too";
        } else if (e.name == "pw_pass" || e.name == "log_length") {
            EXPECT_FALSE(e.encrypted);
        }
    }
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(secret), std::string::npos);
    str raw = base64_decode(str(stored.c_str()));
    ASSERT_EQ(raw.length(), static_cast<int>(secret.size()) + 16);
    write_file(raw.mid(16), str("cipher.bin"));
    std::string cmd = "openssl enc -d -aes-128-cfb -K " + hex(column_cipher_key().left(16)) + " -iv " +
                      hex(raw.left(16)) + " -nopad -in cipher.bin -out plain.bin 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(text(read_file(str("plain.bin"), false)), secret);
    // In memory the value is plain, and it reads back plain after a restart.
    EXPECT_EQ(text(read(setting_email_pass)), secret);
    restart();
    EXPECT_EQ(text(read(setting_email_pass)), secret);
    EXPECT_TRUE(read(setting_sms_password).empty());
}

TEST_F(registry, an_older_settings_file_loads_and_is_rewritten_in_the_current_form) {
    // Written by another install of the same key: elements in any order and
    // letter case, a secret before `random`, settings missing, legacy and
    // unknown elements, a comment before the root.
    str key = base64_encode(str("0123456789abcdef"), 100);
    other_key = key;
    set_db_setting_reader(other_install);
    str token = base64_encode(encrypt_value(str("tok-en")), 100);
    std::string old = "<?xml version=\"1.0\"?>\n<!-- saved -->\n<pbx-config>\n  <TOKEN encrypted=\"true\">" +
                      text(token) + "</TOKEN>\n  <Log_Keep>7</Log_Keep>\n  <random>" + text(key) +
                      "</random>\n  <record_start>*11</record_start>\n  <mailbox_call>true</mailbox_call>\n"
                      "  <no_such_setting>x</no_such_setting>\n  <sys_name>A &amp; B</sys_name>\n"
                      "  <email_pass encrypted=\"TRUE\">plain?</email_pass>\n</pbx-config>\n";
    write_file(str(old.c_str()), settings_file_name);
    restart();
    EXPECT_EQ(text(read(setting_token)), "tok-en");
    EXPECT_EQ(text(read(setting_log_keep)), "7");
    EXPECT_EQ(text(read(setting_sys_name)), "A & B");
    // Only encrypted="true" exactly marks a secret.
    EXPECT_EQ(text(read(setting_email_pass)), "plain?");
    EXPECT_EQ(text(read(setting_log_length)), "100") << "a missing setting keeps its default";
    EXPECT_TRUE(legacy_record_settings_read);
    EXPECT_EQ(text(legacy_record_start), "*11");
    EXPECT_EQ(text(legacy_mailbox_call), "true");
    EXPECT_TRUE(legacy_record_end.empty());
    // The next save writes every setting in the current form.
    save_settings();
    std::vector<element> elements = file_elements(read_file(settings_file_name, false));
    ASSERT_EQ(elements.size(), 431u);
    EXPECT_EQ(elements[0].name, "random");
    EXPECT_EQ(elements[0].content, text(key));
    for (const element& e : elements) {
        EXPECT_NE(e.name, "record_start");
        EXPECT_NE(e.name, "no_such_setting");
        if (e.name == "log_keep") {
            EXPECT_EQ(e.content, "7");
        }
        if (e.name == "token") {
            EXPECT_TRUE(e.encrypted);
        }
    }
    restart();
    EXPECT_EQ(text(read(setting_token)), "tok-en");
    EXPECT_EQ(text(read(setting_email_pass)), "plain?");
}

// A settings file that exists but cannot be read as a whole stops the
// start with status 1 and a line that names the file and the fault; the
// file stays as it was and no default replaces what it holds.
TEST_F(registry, a_settings_file_that_cannot_be_read_whole_stops_the_start) {
    const std::string whole =
        "<?xml version=\"1.0\"?>\r\n<pbx-config><random>MDEyMzQ1Njc4OWFiY2RlZg==</random>"
        "<log_keep>9</log_keep></pbx-config>\r\n";
    struct refused_case {
        const char* name;
        std::string file;
        const char* fault;
    };
    const refused_case cases[] = {
        {"not XML", "log_keep=9\n", "text outside the root element"},
        {"another kind of file", "<?xml version=\"1.0\"?><config><random>abc</random></config>",
         "its root element is <config>, not <pbx-config>"},
        {"the settings hidden under another element", "<wrap>" + whole.substr(whole.find("<pbx")) + "</wrap>",
         "its root element is <wrap>"},
        {"cut short", whole.substr(0, whole.find("</log_keep>")), "element <log_keep> is not closed"},
        {"cut after a setting", whole.substr(0, whole.find("</pbx-config>")), "element <pbx-config> is not closed"},
        {"UTF-16", std::string("\xff\xfe<\0p\0/\0>\0", 10), "UTF-16"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.name);
        str file(c.file.data(), static_cast<int>(c.file.size()));
        write_file(file, settings_file_name);
        EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1),
                    std::string("FATAL: Cannot read initialization file pbx.xml: .*") + c.fault);
        EXPECT_EQ(read_file(settings_file_name, true), file) << "the file is left as it was";
    }
    // One that cannot be opened at all: a directory of that name.
    remove_file(settings_file_name, true);
    mkdir("pbx.xml", 0700);
    EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1),
                "FATAL: Cannot read initialization file pbx.xml: it cannot");
}

// The key of the enciphered columns never comes from an empty `random`: a
// whole file without one gets a fresh one, unless a database was made
// under the lost one.
TEST_F(registry, a_settings_file_without_random) {
    str file("<pbx-config><log_keep>9</log_keep></pbx-config>");
    write_file(file, settings_file_name);
    write_file(str("3"), str("domains/index.txt"));
    EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1),
                "FATAL: Cannot read initialization file pbx.xml: it holds no random");
    EXPECT_EQ(read_file(settings_file_name, true), file);
    remove_file(str("domains/index.txt"), true);
    init_settings();
    EXPECT_EQ(base64_decode(read(setting_random)).length(), 16);
    EXPECT_EQ(text(read(setting_log_keep)), "9");
    restart();
    EXPECT_EQ(text(read(setting_log_keep)), "9") << "saved with the new random";
    // A byte-order mark in front is no fault.
    write_file(str("\xef\xbb\xbf") + read_file(settings_file_name, true), settings_file_name);
    restart();
    EXPECT_EQ(text(read(setting_log_keep)), "9");
}

// Whatever was enciphered under a lost `random` keeps the start from
// drawing a new one, which would make it unreadable for good: a row of any
// table with enciphered columns (certificates without any domain among
// them) or an enciphered value of the settings file itself.  The start
// stops with status 1 and a FATAL line naming what it found, and every file
// stays as it was.  Data that needs no key lets the start draw one.
TEST_F(registry, enciphered_data_under_a_lost_random_stops_the_start) {
    const std::string no_random = "<pbx-config><log_keep>9</log_keep></pbx-config>";
    const std::string iv_only = text(base64_encode(str('\x11', 16), 76));
    const std::string secret = text(base64_encode(str('\x22', 21), 76));
    struct data_case {
        const char* name;
        std::map<std::string, std::string> files;  // pbx.xml among them, or not
        const char* fault;                         // nullptr: the start goes on
    };
    const data_case cases[] = {
        {"a certificate and no domain",
         {{"pbx.xml", no_random}, {"certificates/1.xml", "<row><private encrypted=\"true\">" + secret +
                                                             "</private><subject>localhost</subject></row>"}},
         "it holds no random, the key of the enciphered values in certificates/1.xml"},
        {"a user in its binary form", {{"pbx.xml", no_random}, {"users/12.xml", "TLVB"}}, "in users/12.xml"},
        {"a trunk without any settings file", {{"trunks/3.xml", "<row/>"}},
         "it is missing or empty, but the database exists \\(trunks/3.xml\\)"},
        {"the domains' next-id file", {{"pbx.xml", no_random}, {"domains/index.txt", "3"}}, "in domains/index.txt"},
        {"an enciphered setting",
         {{"pbx.xml", "<pbx-config><email_pass encrypted=\"true\">" + secret + "</email_pass></pbx-config>"}},
         "in the setting email_pass"},
        {"an enciphered setting that holds its IV only",
         {{"pbx.xml", "<pbx-config><email_pass encrypted=\"true\">" + iv_only + "</email_pass></pbx-config>"}},
         nullptr},
        {"rows of tables without enciphered columns",
         {{"pbx.xml", no_random}, {"user_alias/4.xml", "<row><name>40</name></row>"}, {"users/index.txt", "13"}},
         nullptr},
    };
    int n = 0;
    for (const data_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = "case" + std::to_string(++n);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const auto& [name, content] : c.files) write_file(str(content.c_str()), str(name.c_str()));
        reset_registry_for_test();
        install_system();
        if (c.fault) {
            EXPECT_EXIT(init_settings(), testing::ExitedWithCode(1),
                        std::string("FATAL: Cannot read initialization file pbx.xml: .*") + c.fault);
            for (const auto& [name, content] : c.files)
                EXPECT_EQ(text(read_file(str(name.c_str()), true)), content) << name << " is left as it was";
            EXPECT_EQ(file_exists(str("pbx.xml")), c.files.count("pbx.xml") == 1);
        } else {
            init_settings();
            EXPECT_EQ(base64_decode(read(setting_random)).length(), 16);
        }
        ASSERT_EQ(chdir(".."), 0);
    }
}

// Values with bytes that XML readers refuse keep the file readable by them
// (python's expat is the reader here) and read back as written; the log
// names the setting whose value the file changes.
TEST_F(registry, values_that_are_no_xml_text_keep_the_file_xml) {
    init_settings();
    {
        log_capture log(log_category::general, 9);
        ctrl_write_registry(setting_sys_name, str("a\xff\xc3(b\x01\x7f\tc\xc3\xa9"), true);
        EXPECT_NE(log.text().find("Setting sys_name is not UTF-8 text: saved with U+FFFD for its bad bytes\n"),
                  std::string::npos)
            << log.text();
    }
    std::string checked = run_command(
        "python3 -c \"import xml.dom.minidom as m; d = m.parse('pbx.xml'); "
        "print(d.getElementsByTagName('sys_name')[0].firstChild.data.encode().hex())\"");
    EXPECT_EQ(checked, "61efbfbdefbfbd2862efbfbd7f0963c3a9\n");
    restart();
    EXPECT_EQ(text(read(setting_sys_name)), "a\xef\xbf\xbd\xef\xbf\xbd(b\xef\xbf\xbd\x7f\tc\xc3\xa9");
    log_capture log(log_category::general, 9);
    ctrl_write_registry(setting_log_keep, str("4"), true);
    EXPECT_EQ(log.text().find("is not UTF-8 text"), std::string::npos) << log.text();
}

TEST_F(registry, writes_store_apply_save_and_post) {
    init_settings();
    posts.clear();
    // Unchanged value: nothing applied, but saved when asked and posted.
    remove_file(settings_file_name, true);
    ctrl_write_registry(setting_log_length, str("100"), true);
    EXPECT_TRUE(file_exists(settings_file_name));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], (std::pair<std::string, std::string>("log_length", "100")));
    // A change without saving leaves the file as it was.
    ctrl_write_registry(setting_sys_name, str("pbx-1"), false);
    EXPECT_EQ(read_file(settings_file_name, false).find(str("pbx-1")), -1);
    EXPECT_EQ(text(read(setting_sys_name)), "pbx-1");
    // ctrl_write_setting: stored and posted, never saved.
    ctrl_write_setting(setting_ip_http_port, str("8080"));
    EXPECT_EQ(text(read(setting_ip_http_port)), "8080");
    EXPECT_EQ(posts.back(), (std::pair<std::string, std::string>("ip_http_port", "8080")));
    EXPECT_EQ(read_file(settings_file_name, false).find(str("8080")), -1);
    // Outside the table and on a reserved position: nothing at all.
    size_t before = posts.size();
    ctrl_write_registry(setting_count, str("x"), true);
    ctrl_write_registry(-1, str("x"), true);
    ctrl_write_registry(setting_reserved_47, str("x"), true);
    ctrl_write_setting(setting_count, str("x"));
    EXPECT_EQ(posts.size(), before);
    EXPECT_TRUE(ctrl_read_registry_raw(setting_reserved_47).empty());
}

TEST_F(registry, side_effects_of_particular_settings) {
    init_settings();
    // Logging: the length of the in-memory log and a category threshold
    // whose setting has another name.
    ctrl_write_registry(setting_log_length, str("17"), false);
    EXPECT_EQ(global_log().limit, 17);
    ctrl_write_registry(setting_log_event_tftp, str("9"), false);
    EXPECT_EQ(effective_log_level(log_category::prov, 0), 9);
    ctrl_write_registry(setting_log_event_rps, str("true"), false);
    EXPECT_EQ(effective_log_level(log_category::rps, 0), 5);
    // The legs table writes files exactly for "true".
    db_table legs(false);
    tables["legs"] = &legs;
    ctrl_write_registry(setting_write_legs_to_fs, str("true"), false);
    EXPECT_TRUE(legs.persistent());
    ctrl_write_registry(setting_write_legs_to_fs, str("yes"), false);
    EXPECT_FALSE(legs.persistent());
    // Name servers.
    ctrl_write_registry(setting_dns_server, str("192.0.2.53"), false);
    std::vector<str> servers = get_dns_servers();
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(hex(servers[0]), "c0000235");
    // Certificates: a new address without ACME does nothing, with it the old
    // name is dropped and the new ordered; the ACME address orders the
    // system's and every domain's names.
    ctrl_write_registry(setting_acme_url, str(), false);
    ctrl_write_registry(setting_sys_adr, str("a.example.org"), false);
    EXPECT_TRUE(acme_calls.empty());
    db_table domains(false);
    db_table aliases(false);
    aliases.add_indexed_column(str("domain"), true);
    aliases.add_plain_column(str("name"));
    tables["domains"] = &domains;
    tables["domain_alias"] = &aliases;
    int d1 = domains.new_row(false);
    int d2 = domains.new_row(false);
    int a1 = aliases.new_row(false);
    aliases.set(a1, str("domain"), str(d2, 0), db_write::none);
    aliases.set(a1, str("name"), str("two.example.org"), db_write::none);
    int a2 = aliases.new_row(false);
    aliases.set(a2, str("domain"), str(d2, 0), db_write::none);
    aliases.set(a2, str("name"), str("www.two.example.org"), db_write::none);
    (void)d1;
    ctrl_write_registry(setting_acme_url, str("https://acme.example.org/dir"), false);
    EXPECT_EQ(acme_calls, (std::vector<std::string>{"create:a.example.org",
                                                    "create:", "create:two.example.org,www.two.example.org"}));
    acme_calls.clear();
    ctrl_write_registry(setting_sys_adr, str("b.example.org"), false);
    EXPECT_EQ(acme_calls, (std::vector<std::string>{"delete:a.example.org", "create:b.example.org"}));
    // The tunnel restarts from the new value (read through the network
    // layer's reader).
    install_system();
    ctrl_write_registry(setting_tunnel_server, str("tunnel.example.org:8443"), false);
    auto tunnel = plain_clients().find(str("tunnel.example.org:8443"));
    ASSERT_NE(tunnel, plain_clients().end());
    EXPECT_TRUE(tunnel->second.tunnel);
    EXPECT_EQ(tunnel->second.address.port, 8443);
    plain_clients().clear();
    // The logging window is opened again even by an unchanged value.
    ctrl_write_registry(setting_log_duration, str("600"), false);
    EXPECT_NE(global_log().stop_time, 0u);
    global_log().stop_time = 0;
    ctrl_write_registry(setting_log_duration, str("600"), false);
    EXPECT_NE(global_log().stop_time, 0u);
    global_log().stop_time = 0;
    ctrl_write_registry(setting_log_length, str("17"), false);  // unchanged: nothing applied
    ctrl_write_registry(setting_log_duration, str("never"), false);
    EXPECT_EQ(global_log().stop_time, 0u);
    // Another setting: no side effect.
    acme_calls.clear();
    ctrl_write_registry(setting_acme_account, str("x"), false);
    EXPECT_TRUE(acme_calls.empty());
}

TEST_F(registry, codec_preference_reads_normalised) {
    init_settings();
    const std::pair<const char*, const char*> cases[] = {
        {"0 8 9 18", "0 8 9 18"},
        {"PCMU alaw opus", "8 opus"},
        {"opus g722 0 xyz", "opus 9 0"},
        {"  ULAW  GSM g729 g726 l16 iLBC -5 ", "0 3 18 2 10 ilbc -5"},
        {"", ""},
    };
    for (auto& [stored, expected] : cases) {
        ctrl_write_registry(setting_codec_preference, str(stored), false);
        EXPECT_EQ(text(read(setting_codec_preference)), expected) << stored;
        EXPECT_EQ(text(ctrl_read_registry_raw(setting_codec_preference)), stored);
        EXPECT_EQ(posts.back().second, expected) << "the server half gets the normalised list";
    }
}

TEST_F(registry, a_standby_keeps_its_settings_file) {
    init_settings();
    str before = read_file(settings_file_name, false);
    failover_settings().interval = 30;
    posts.clear();
    ctrl_write_registry(setting_sys_name, str("standby"), true);
    EXPECT_EQ(text(read(setting_sys_name)), "standby");
    EXPECT_EQ(posts.size(), 1u);
    EXPECT_EQ(text(read_file(settings_file_name, false)), text(before));
    failover_settings().state = failover_state::failover;
    save_settings();
    reset_failover_for_test();
    EXPECT_NE(read_file(settings_file_name, false).find(str("standby")), -1);
}

TEST_F(registry, the_start_up_push_sends_everything_then_finished_then_the_filters) {
    init_settings();
    db_table domains(false);
    domains.add_plain_column(str("log_level"));
    tables["domains"] = &domains;
    int d1 = domains.new_row(false);
    int d2 = domains.new_row(false);
    domains.set(d2, str("log_level"), str("sip=9"), db_write::none);
    posts.clear();
    post_all_settings();
    ASSERT_EQ(posts.size(), 432u);
    EXPECT_EQ(posts[0].first, "random");
    EXPECT_EQ(posts[423].first, "grpdef");
    EXPECT_EQ(posts[425].first, "blacklist_guess_period");
    EXPECT_EQ(posts[426].first, "installation_id");
    EXPECT_EQ(posts[427].first, "cors_origins");
    EXPECT_EQ(posts[429].first, "dict_portal_code");
    EXPECT_EQ(posts[430].first, "rest_cache_size");
    EXPECT_EQ(posts[431], (std::pair<std::string, std::string>("finished", "true")));
    EXPECT_EQ(filters, (std::vector<std::pair<int, std::string>>{{d1, ""}, {d2, "sip=9"}}));
}

TEST_F(registry, replication_is_decided_at_load) {
    init_settings();
    EXPECT_FALSE(replication_configured);
    ctrl_write_registry(setting_replication_server, str("10.0.0.2"), true);
    EXPECT_FALSE(replication_configured) << "later writes do not change it";
    restart();
    EXPECT_TRUE(replication_configured);
    EXPECT_TRUE(replication_mode());
}

// A child saves in a loop and is killed in the middle of a save: the file
// on disk is always a whole settings file that loads.
TEST_F(registry, a_kill_during_saves_leaves_a_whole_file) {
    init_settings();
    for (int round = 0; round < 3; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                ctrl_write_registry(setting_sys_name, str(i, 0) + str(std::string(4000, 'x').c_str()), true);
        }
        // Killed while a save has its temporary file, the moment that tests
        // the rename (or at the end of a bounded wait).
        auto saving = [] {
            std::vector<dir_entry> entries;
            read_directory_names(entries, str("."));
            for (const dir_entry& e : entries)
                if (text(e.name).rfind(".pbx.xml.", 0) == 0) return true;
            return false;
        };
        for (int tries = 0; tries < 100000 && !saving(); ++tries) sched_yield();
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        str file = read_file(settings_file_name, false);
        EXPECT_EQ(text(file.right(13)), "</pbx-config>");
        EXPECT_EQ(file_elements(file).size(), 431u);
        restart();
        EXPECT_EQ(read(setting_random).length(), 24);
        struct stat st;
        ASSERT_EQ(stat("pbx.xml", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A temporary file the kill left is one the next start removes.
        remove_stale_temporary_files(str("."));
        std::vector<dir_entry> entries;
        read_directory_names(entries, str("."));
        for (const dir_entry& e : entries) EXPECT_NE(text(e.name).rfind(".pbx.xml.", 0), 0u) << text(e.name);
    }
}

// What was made from settings and tables stays current until one of them
// changes: a setting read is compared by value (codec_preference in its
// normalised form); nothing made, not current.  (Tables: read_record_test
// and the kept REST lists.)
TEST_F(registry, a_read_record_is_current_until_what_it_read_changes) {
    init_settings();
    read_record record;
    EXPECT_FALSE(still_current(record)) << "nothing was made yet";
    auto read_all = [&] {
        reading_into scope(record);
        (void)ctrl_read_registry(setting_nameformat);
        (void)ctrl_read_registry(setting_codec_preference);
    };
    read_all();
    EXPECT_EQ(record.settings.size(), 2u);
    EXPECT_TRUE(still_current(record));
    ctrl_write_registry(setting_nameformat, str("l_space_f"), false);
    EXPECT_FALSE(still_current(record));
    read_all();
    ctrl_write_registry(setting_nameformat, str("l_space_f"), false);
    EXPECT_TRUE(still_current(record)) << "the same value written again";
    ctrl_write_registry(setting_codec_preference, str("PCMU alaw"), false);
    EXPECT_FALSE(still_current(record));
    read_all();
    ctrl_write_registry(setting_codec_preference, str("ALAW"), false);
    EXPECT_TRUE(still_current(record)) << "the same normalised list";
}

}  // namespace
