// Files and provisioning parameters stored over verified HTTPS with curl
// while the server program runs, and a Yealink phone (curl with the phone's
// User-Agent and its device credentials) fetching its file over HTTP: a
// changed plug-and-play description and the files it includes take effect
// at the next fetch, for the system and for a domain with its own copy,
// stored as a web template or a page template;
// the ring tones stored system-wide are in effect at once, a domain's copy
// changes nothing; parameters of the domain and the account reach the
// phone's file; templates in Base64; and who is refused which of them.
#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "core/encoding.h"
#include "core/file.h"
#include "core/json.h"
#include "rest_over_https.h"
#include "web/files/archive_writer.h"
#include "web/files/data_archive.h"

namespace {

const char* const phone_mac = "001565123456";
const char* const device_password = "devpass9k2m4q7w1";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string shipped(const std::string& name) {
    return case_file_text(std::string(CALVORN_SOURCE_DIR) + "/data/web/" + name);
}

// A JSON string of any text.
std::string quoted(const std::string& text) {
    str q("%j", format_arg_str(str(text.data(), static_cast<int>(text.size()))));
    return std::string(q.view());
}

// The phone's MAC bound to 40 of "pbx.example"; "boss" administers that
// domain, "bob" "other.example"; 40's web password is "web-40".
void stored_file_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web-40");
    db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.new_row(false);
    macs.set(row, str("adr"), str(phone_mac), db_write::none);
    macs.set(row, str("pass"), str(device_password), db_write::none);
    macs.set(row, str("user"), str(a40, 0), db_write::none);
    macs.set(row, str("domain"), str(domain, 0), db_write::notify);
    add_admin_row("boss", domain, "boss-pw");
    create_domain({str("other.example")});
    add_admin_row("bob", find_domain_exact(str("other.example")), "bob-pw");
}

// Run in the server's directory while it is stopped: the program's data
// archive with another built-in "ringtones.xml", as an update brings it.
void update_built_in_tones() {
    str listing, error;
    if (!read_data_archive(read_file(str("calvorn.dat"), true), listing)) return;
    std::vector<archive_entry> entries;
    for (const auto& [name, content] : default_files())
        entries.push_back({name, name == "ringtones.xml" ? content + str("<!-- updated -->\n") : content});
    write_file(write_data_archive(entries, true, error), str("calvorn.dat"));
}

class stored_files : public rest_over_https {
protected:
    // The phone's fetch of a file over HTTP: "STATUS\nBODY".
    std::string fetch(const std::string& file) const {
        std::string out = run_command(
            "timeout 60 curl -s -H 'Host: pbx.example' -A 'Yealink SIP-T46S 66.85.0.5 "
            "00:15:65:12:34:56' --digest -u " +
            std::string(phone_mac) + ":" + device_password + " -w '\\n%{http_code}' " +
            "http://127.0.0.1:" + std::to_string(http_port) + "/" + file);
        size_t last = out.rfind('\n');
        return last == std::string::npos ? out : out.substr(last + 1) + "\n" + out.substr(0, last);
    }
    std::string store(const std::string& who, const std::string& path, const std::string& content) const {
        return as(who, "POST", path, "{\"content\":" + quoted(content) + ",\"comment\":\"test\"}");
    }
    int http_port = 0;
};

// The description's extra file: notes for Yealink phones whose name
// starts with `prefix`.
std::string notes_description(const std::string& prefix) {
    return "<plug-and-play><file name=\"notes.cfg\" encoding=\"text\"><pattern mac=\"" + std::to_string(prefix.size()) +
           "\">" + prefix +
           "############.cfg</pattern><vendor>Yealink</vendor><user-agent>^Yealink</user-agent>"
           "<authenticate>digest</authenticate><protocol>http</protocol></file></plug-and-play>";
}

}  // namespace

TEST_F(stored_files, descriptions_parameters_and_templates_take_effect_at_once) {
    http_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("stored_files", stored_file_rows,
                                         "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, http_port));
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    const std::string phone_file = std::string(phone_mac) + ".cfg";
    std::string out = fetch(phone_file);
    ASSERT_TRUE(has(out, "phone_setting.backlight_time = 2\n")) << out << server.lines_with("cfg");

    // Parameters: the domain's value, then the account's, reach the file.
    const std::string a_parameters = "/rest/domain/pbx.example/parameters";
    const std::string u40_parameters = "/rest/user/40@pbx.example/parameters";
    EXPECT_EQ(as("boss", "POST", a_parameters, R"({"name":"yealink_backlight","value":" 5 "})"), "true");
    EXPECT_TRUE(has(out = fetch(phone_file), "phone_setting.backlight_time = 5\n")) << out;
    EXPECT_EQ(as("u40", "POST", u40_parameters, R"({"name":"yealink_backlight","value":"7"})"), "true");
    EXPECT_TRUE(has(out = fetch(phone_file), "phone_setting.backlight_time = 7\n")) << out;
    json_value listed(str(as("u40", "GET", u40_parameters).c_str()));
    ASSERT_EQ(listed.items().size(), 3u);
    EXPECT_EQ(std::string(listed.items().at(2).get_string(str("default")).view()), "5");
    EXPECT_EQ(status("bob", "GET", a_parameters), "403 0");
    EXPECT_EQ(status("bob", "POST", u40_parameters, R"({"name":"yealink_backlight","value":"1"})"), "403 0");
    EXPECT_EQ(status("u40", "GET", "/rest/user/41@pbx.example/parameters"), "403 0");
    EXPECT_EQ(status("u40", "GET", a_parameters), "403 0");
    EXPECT_EQ(as("u40", "DELETE", u40_parameters + "?name=yealink_backlight"), "true");
    EXPECT_TRUE(has(out = fetch(phone_file), "phone_setting.backlight_time = 5\n")) << out;

    // The description: an included file only counts once the main file
    // includes it; a change of it reloads the system's and the domain's
    // own copy.
    const std::string system_files = "/rest/system/webtempl?name=";
    EXPECT_EQ(store("sys", system_files + "notes.cfg", "notes for {get mac}\n"), "true");
    EXPECT_EQ(store("sys", system_files + "extra.xml", notes_description("notes-")), "true");
    EXPECT_EQ(fetch(std::string("notes-") + phone_file).substr(0, 4), "404\n");
    std::string description = shipped("pnp.xml");
    description.insert(description.find("</plug-and-play>"), "<include>extra.xml</include>\n");
    EXPECT_EQ(store("sys", system_files + "pnp.xml", description), "true");
    EXPECT_TRUE(has(out = fetch(std::string("notes-") + phone_file), "200\nnotes for 001565123456")) << out;
    std::string own = description;
    own.replace(own.find("<value>2</value>"), 16, "<value>4</value>");
    EXPECT_EQ(store("boss", "/rest/domain/pbx.example/webtempl?name=pnp.xml", own), "true");
    EXPECT_EQ(store("sys", system_files + "extra.xml", notes_description("memo-")), "true");
    EXPECT_TRUE(has(out = fetch(std::string("memo-") + phone_file), "200\nnotes for 001565123456")) << out;
    EXPECT_EQ(fetch(std::string("notes-") + phone_file).substr(0, 4), "404\n");
    // A name that feeds nothing changes nothing.
    EXPECT_EQ(store("sys", system_files + "page.htm", "<p>page</p>"), "true");
    EXPECT_TRUE(has(fetch(phone_file), "phone_setting.backlight_time = 5\n"));
    // The page-template resource stores and reloads alike (and back).
    const std::string page_template = "/rest/system/pagetemplate/extra.xml";
    EXPECT_EQ(as("sys", "PUT", page_template, quoted(notes_description("page-"))), "{}");
    EXPECT_TRUE(has(out = fetch(std::string("page-") + phone_file), "200\nnotes for 001565123456")) << out;
    EXPECT_EQ(as("sys", "PUT", page_template, quoted(notes_description("memo-"))), "{}");
    EXPECT_EQ(fetch(std::string("page-") + phone_file).substr(0, 4), "404\n");

    // Ring tones: the system's copy at once, a domain's copy not.
    std::string tones = shipped("ringtones.xml");
    std::string domain_tones = tones;
    tones.insert(tones.find("</ringtones>"), "<tone name=\"stored-bell\"><vendor ua=\"\">bell</vendor></tone>\n");
    domain_tones.insert(domain_tones.find("</ringtones>"),
                        "<tone name=\"domain-bell\"><vendor ua=\"\">bell</vendor></tone>\n");
    EXPECT_EQ(store("boss", "/rest/domain/pbx.example/webtempl?name=ringtones.xml", domain_tones), "true");
    EXPECT_EQ(store("sys", system_files + "ringtones.xml", tones), "true");
    std::string list = as("u40", "GET", "/rest/user/40@pbx.example/ringtones");
    EXPECT_TRUE(has(list, "stored-bell")) << list;
    EXPECT_FALSE(has(list, "domain-bell")) << list;

    // A restart loads the stored descriptions; the copy of a built-in file
    // that an update changed warns.
    ASSERT_TRUE(server.restart(update_built_in_tones)) << case_file_text(server.dir + "/server.log");
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, https_port));
    ASSERT_EQ(log_in_super("sys").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("u40", "40@pbx.example", "web-40").size(), 22u);
    EXPECT_TRUE(has(out = fetch(std::string("memo-") + phone_file), "200\nnotes for 001565123456")) << out;
    EXPECT_TRUE(has(list = as("u40", "GET", "/rest/user/40@pbx.example/ringtones"), "stored-bell")) << list;
    list = as("sys", "GET", "/rest/system/webtempl");
    EXPECT_TRUE(has(list, R"({"name":"ringtones.xml","domain":"","user":"","comment":"test","warn":true})")) << list;
    EXPECT_TRUE(has(list, R"({"name":"pnp.xml","domain":"","user":"","comment":"test","warn":false})")) << list;

    // Templates in Base64, names outside the web files, other callers.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    const std::string u40_files = "/rest/user/40@pbx.example/webtempl?name=bytes.bin&encoding=base64";
    std::string encoded(base64_encode(str(bytes.data(), 256), -1).view());
    EXPECT_EQ(as("u40", "PUT", u40_files, "{\"content\":\"" + encoded + "\"}"), "true");
    json_value read_back(str(as("u40", "GET", u40_files).c_str()));
    EXPECT_EQ(std::string(base64_decode(read_back.get_string(str("content"))).view()), bytes);
    EXPECT_EQ(status("u40", "PUT", u40_files, R"({"content":"*not base64*"})"), "404 0");
    EXPECT_EQ(status("sys", "POST", system_files + "../x", R"({"content":"x"})"), "404 0");
    EXPECT_EQ(status("sys", "POST", system_files + "/etc/x", R"({"content":"x"})"), "404 0");
    EXPECT_EQ(as("boss", "DELETE", "/rest/domain/pbx.example/webtempl?name=missing.htm"), "false");
    EXPECT_EQ(status("bob", "GET", "/rest/domain/pbx.example/webtempl?name=pnp.xml"), "403 0");
    EXPECT_EQ(status("bob", "POST", "/rest/domain/pbx.example/webtempl?name=x.htm", R"({"content":"x"})"), "403 0");
    EXPECT_EQ(status("u40", "POST", "/rest/domain/pbx.example/webtempl?name=x.htm", R"({"content":"x"})"), "403 0");
    EXPECT_EQ(status("u40", "GET", "/rest/system/webtempl"), "403 0");
    EXPECT_EQ(status("u40", "GET", "/rest/user/41@pbx.example/webtempl"), "403 0");
    EXPECT_EQ(status("none", "GET", "/rest/system/parameters"), "403 0");
}
