// Typed values of the wrong form against the running server program, on
// every path that stores them, with curl over verified HTTPS: the REST
// settings of the system, the domain, accounts, call objects, trunks and
// the address book; the classic settings and domain forms; a CSV line;
// SOAP; and a domain backup restored with a broken column.  Each refusal
// names its member (400 {"error":WORD,"name":MEMBER} on REST) and nothing
// of the request is stored, as read back over REST and from the settings
// file; the same columns in their forms are stored.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "rest_over_https.h"

namespace {

int32_t vf_trunk = 0;

// In "pbx.example" (40 and 41): the paging group 71, the agent group 73,
// the park orbit 75 and a trunk.
void vf_rows(int32_t domain, int32_t, int32_t) {
    int32_t row = 0;
    kind_account(domain, "71", "hoots", row);
    kind_account(domain, "73", "acds", row);
    kind_account(domain, "75", "orbits", row);
    vf_trunk = add_trunk_row(domain, {{"name", "carrier"}, {"type", "gateway"}});
}

std::string vf_refusal(const char* word, const char* name) {
    return std::string("{\"error\":\"") + word + "\",\"name\":\"" + name + "\"} 400";
}

class value_forms_paths : public rest_over_https {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server("value_forms_paths", vf_rows, "<log_event_webserver>4</log_event_webserver>"));
        ASSERT_EQ(log_in_super("super").size(), 22u);
    }
    // The body and the status of a request of the super administrator.
    std::string post(const std::string& path, const std::string& body, const char* method = "POST") const {
        return run_command(curl("super") + "-w ' %{http_code}' -X " + method + " --data-binary @" + body_file(body) +
                           " " + url(path));
    }
    std::string get(const std::string& path) const { return as("super", "GET", path); }
    // A member of a JSON object answer as text.
    std::string member_of(const std::string& path, const char* name) const {
        return json_text(json_value(str(get(path).c_str())), name);
    }
    // A classic form's fields posted to the page; the status.
    std::string form(const std::string& page, const std::string& fields) const {
        return run_command(curl("super") + "-o /dev/null -w '%{http_code}' --data '" + fields + "' " + url("/" + page));
    }
    // The answer line of a SOAP action (tests/interfaces/soap_client.py).
    std::string soap(const std::string& action) const {
        std::string out = run_command(
            curl("super") + "-i -X POST -H 'Content-Type: text/xml; charset=utf-8' --data-binary '<soap:Envelope " +
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + action +
            "</soap:Body></soap:Envelope>' " + url("/") + " | " + debian_python3 + " " CALVORN_SOURCE_DIR "/tests/interfaces/soap_client.py" + " parse");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
};

}  // namespace

// Every column of the inventory, refused on REST with its member, and
// nothing of the request stored (the other member of each body neither).
TEST_F(value_forms_paths, rest_refuses_each_column_of_the_wrong_form_and_stores_nothing) {
    const std::string d = "/rest/domain/pbx.example";
    const struct {
        std::string path;
        std::string body;
        const char* word;
        const char* name;
    } cases[] = {
        {"/rest/system/config", R"({"sys_name":"Changed","ip_sip_udp_port":"99999"})", "not_port", "ip_sip_udp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_http_port":"80 abc"})", "not_port", "ip_http_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_https_port":"443 70000"})", "not_port", "ip_https_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_sip_tcp_port":"x"})", "not_port", "ip_sip_tcp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_sip_tls_port":"0"})", "not_port", "ip_sip_tls_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_snmp_port":"-1"})", "not_port", "ip_snmp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_ldap_port":"pbx.example:389"})", "not_port", "ip_ldap_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_ldaps_port":"636x"})", "not_port", "ip_ldaps_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_tftp_port":"abc"})", "not_port", "ip_tftp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_ftp_port":"99999"})", "not_port", "ip_ftp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_syslog_port":"abc"})", "not_port", "ip_syslog_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","ip_ntp_port":"123 124"})", "not_port", "ip_ntp_port"},
        {"/rest/system/config", R"({"sys_name":"Changed","email_smtp":"mail.example:99999"})", "not_host_port",
         "email_smtp"},
        {"/rest/system/config", R"({"sys_name":"Changed","syslog_server_ip":"999.1.1.1"})", "not_host_port",
         "syslog_server_ip"},
        {"/rest/system/config", R"({"sys_name":"Changed","ntp_host":"pool ntp org"})", "not_host_port", "ntp_host"},
        {"/rest/system/config", R"({"sys_name":"Changed","dns_server":"10.0.0.53 999.1.1.1"})", "not_host_port",
         "dns_server"},
        {"/rest/system/config", R"({"sys_name":"Changed","port_bind4":"pbx.example"})", "not_ip_address", "port_bind4"},
        {"/rest/system/config", R"({"sys_name":"Changed","port_bind6":"::g"})", "not_ip_address", "port_bind6"},
        {"/rest/system/config", R"({"sys_name":"Changed","tos_rtp":"fast"})", "not_dscp", "tos_rtp"},
        {"/rest/system/config", R"({"sys_name":"Changed","tos_sip":"cs9"})", "not_dscp", "tos_sip"},
        {"/rest/system/config", R"({"sys_name":"Changed","acme_url":"letsencrypt"})", "not_url", "acme_url"},
        {d + "/settings", R"({"display":"Changed","country_code":"abc"})", "not_number", "country_code"},
        {d + "/settings", R"({"display":"Changed","billing_start":"yesterday"})", "not_date", "billing_start"},
        {d + "/settings", R"({"display":"Changed","credit":"abc"})", "not_amount", "credit"},
        {d + "/settings", R"({"display":"Changed","didr":"abc!"})", "not_choice", "didr"},
        {d + "/edit_trunk/" + std::to_string(vf_trunk), R"({"name":"Changed","country_code":"abc"})", "not_number",
         "country_code"},
        {d + "/user_settings/40", R"({"first_name":"Changed","credit":"abc"})", "not_amount", "credit"},
        {d + "/user_settings/40", R"({"first_name":"Changed","door_url":"not a url"})", "not_url", "door_url"},
        {d + "/user_settings/40", R"({"first_name":"Changed","mac":"00:11:22:zz"})", "not_mac", "mac"},
        {d + "/user_settings/71", R"({"display":"Changed","ip":"999.1.1.1:99999"})", "not_host_port", "ip"},
        {d + "/user_settings/75", R"({"reminder":"abc"})", "not_number", "reminder"},
        {d + "/user_settings/73", R"({"display":"Changed","cuma":"abc"})", "not_number", "cuma"},
        {d + "/adrbook", R"({"first":"Changed","number":"abc!"})", "not_phone_number", "number"},
        {d + "/addacc", R"({"type":"extensions","account_ext":"104","mac":"zz"})", "not_mac", "mac"},
        {d + "/addacc", R"({"type":"extensions","account_ext":"104","mac":"00:11:22:zz"})", "not_mac", "mac"},
        // Times, time stamps, coordinates, levels, host names and web
        // addresses.
        {"/rest/system/config", R"({"sys_name":"Changed","log_duration":"soon"})", "not_number", "log_duration"},
        {"/rest/system/config", R"({"sys_name":"Changed","thread_level":"ctrl=high"})", "not_levels", "thread_level"},
        {"/rest/system/config", R"({"sys_name":"Changed","sys_adr":"pbx.example:99999"})", "not_host_name", "sys_adr"},
        {"/rest/system/config", R"({"sys_name":"Changed","c2d_root":"not a url"})", "not_url", "c2d_root"},
        {"/rest/system/config", R"({"sys_name":"Changed","provaddress":"999.1.1.1"})", "not_host_port", "provaddress"},
        {"/rest/system/config", R"({"sys_name":"Changed","cors_origins":"https://app.example app.example"})", "not_url",
         "cors_origins"},
        {"/rest/system/config", R"({"sys_name":"Changed","update_exceptions":"message-summary; dialog:*"})",
         "not_event_agents", "update_exceptions"},
        {d + "/settings", R"({"display":"Changed","cdr_time":"yesterday"})", "not_schedule", "cdr_time"},
        {d + "/user_settings/40", R"({"first_name":"Changed","cdr_time":"25:00"})", "not_schedule", "cdr_time"},
        {d + "/user_settings/40", R"({"first_name":"Changed","lastcall":"yesterday"})", "not_decimal", "lastcall"},
        {d + "/user_settings/73", R"({"display":"Changed","rate_trigger":"1 6"})", "too_large", "rate_trigger"},
        {d + "/locations", R"({"name":"Changed","latitude":"91"})", "too_large", "latitude"},
        {d + "/locations", R"({"name":"Changed","longitude":"13.4E"})", "not_decimal", "longitude"},
    };
    const std::string sip_port = setting("ip_sip_udp_port"), system_name = setting("sys_name");
    const char* const moved[] = {"log_duration", "thread_level", "sys_adr",          "c2d_root",
                                 "provaddress",  "cors_origins", "update_exceptions"};
    std::map<std::string, std::string> before;
    for (const char* name : moved) before[name] = setting(name);
    for (const auto& k : cases) EXPECT_EQ(post(k.path, k.body), vf_refusal(k.word, k.name)) << k.path << " " << k.body;
    // Nothing of any request was stored: read back over REST and from the
    // settings file.
    EXPECT_NE(member_of("/rest/system/config", "sys_name"), "Changed");
    EXPECT_EQ(setting("ip_sip_udp_port"), sip_port);
    EXPECT_EQ(setting("sys_name"), system_name);
    EXPECT_EQ(member_of(d + "/settings", "display"), "");
    EXPECT_EQ(member_of(d + "/settings", "country_code"), "");
    EXPECT_EQ(member_of(d + "/user_settings/40", "first_name"), "");
    EXPECT_EQ(member_of(d + "/user_settings/40", "door_url"), "");
    EXPECT_EQ(member_of(d + "/user_settings/71", "ip"), "");
    EXPECT_EQ(member_of(d + "/user_settings/75", "reminder"), "");
    EXPECT_EQ(get(d + "/adrbook").find("Changed"), std::string::npos);
    EXPECT_EQ(member_of(d + "/user_settings/40", "mac"), "");
    EXPECT_EQ(get(d + "/users").find("\"104\""), std::string::npos) << "no extension 104 was made";
    for (const char* name : moved) EXPECT_EQ(setting(name), before[name]) << name;
    EXPECT_EQ(member_of(d + "/settings", "cdr_time"), "");
    EXPECT_EQ(member_of(d + "/user_settings/40", "cdr_time"), "");
    EXPECT_EQ(member_of(d + "/user_settings/73", "rate_trigger"), "");
    EXPECT_EQ(get(d + "/locations"), "[]");
}

// The same columns in their forms are stored, and read back so.
TEST_F(value_forms_paths, values_of_their_forms_are_stored) {
    const std::string d = "/rest/domain/pbx.example";
    EXPECT_EQ(post("/rest/system/config",
                   R"({"tos_rtp":"AF41","tos_sip":"184","email_smtp":"mail.example:587","dns_server":"127.0.0.53 ns.example",)"
                   R"("ip_tftp_port":"127.0.0.1:6969"})"),
              "{} 200");
    EXPECT_EQ(setting("tos_rtp"), "AF41");
    EXPECT_EQ(setting("ip_tftp_port"), "127.0.0.1:6969");
    EXPECT_EQ(post(d + "/settings", R"({"country_code":"49","billing_start":"2028-02-29","credit":"12.50"})"), "{} 200");
    EXPECT_EQ(member_of(d + "/settings", "billing_start"), "2028-02-29");
    EXPECT_EQ(member_of(d + "/settings", "credit"), "12.50");
    EXPECT_EQ(post(d + "/user_settings/40", R"({"door_url":"https://door.example/open?id=7","credit":"-3"})"), "{} 200");
    EXPECT_EQ(member_of(d + "/user_settings/40", "door_url"), "https://door.example/open?id=7");
    EXPECT_EQ(post(d + "/user_settings/71", R"({"ip":"224.0.1.2:5000"})"), "{} 200");
    EXPECT_EQ(member_of(d + "/user_settings/71", "ip"), "224.0.1.2:5000");
    const std::string made = post(d + "/addacc", R"({"type":"extensions","account_ext":"104","mac":"00:11:22:aa:bb:cc"})");
    EXPECT_EQ(made.substr(made.size() - 3), "200") << made;
    EXPECT_EQ(member_of(d + "/user_settings/104", "mac"), "001122AABBCC");
    EXPECT_EQ(post("/rest/system/config",
                   R"({"log_duration":"never","thread_level":"ctrl=2 log=1","sys_adr":"{code}.pbx.example",)"
                   R"("c2d_root":"-","provaddress":"pbx.example:8443","cors_origins":"https://app.example http://192.0.2.7:8080"})"),
              "{} 200");
    EXPECT_EQ(setting("sys_adr"), "{code}.pbx.example");
    EXPECT_EQ(setting("thread_level"), "ctrl=2 log=1");
    EXPECT_EQ(setting("cors_origins"), "https://app.example http://192.0.2.7:8080");
    EXPECT_EQ(post("/rest/system/config", R"({"update_exceptions":"message-summary:Yealink; dialog:*"})"), "{} 200");
    EXPECT_EQ(setting("update_exceptions"), "message-summary:Yealink; dialog:*");
    EXPECT_EQ(post(d + "/settings", R"({"cdr_time":"8:30 5pm/friday 0:00/month"})"), "{} 200");
    EXPECT_EQ(member_of(d + "/settings", "cdr_time"), "8:30 5pm/friday 0:00/month");
    EXPECT_EQ(post(d + "/user_settings/73", R"({"rate_trigger":"1 2","gap_time":"20 30"})"), "{} 200");
    EXPECT_EQ(member_of(d + "/user_settings/73", "rate_trigger"), "1 2");
    EXPECT_EQ(member_of(d + "/user_settings/73", "gap_time"), "20 30");
    // A number for a column is refused with its member, the stored value kept.
    EXPECT_EQ(post(d + "/user_settings/73", R"({"display":"Changed","gap_time":20})"),
              vf_refusal("not_text", "gap_time"));
    EXPECT_EQ(member_of(d + "/user_settings/73", "gap_time"), "20 30");
    EXPECT_NE(member_of(d + "/user_settings/73", "display"), "Changed");
    EXPECT_EQ(post(d + "/locations", R"({"name":"Head office","latitude":"52.52","longitude":"-13.4"})"), "true 200");
    EXPECT_NE(get(d + "/locations").find(R"("latitude":"52.52","longitude":"-13.4")"), std::string::npos)
        << get(d + "/locations");
}

// An agent group's caller key takes the form its action gives it, judged
// in the row as it will be stored: a number to dial for no action, a web
// address for "http", words for "text"; an action changed alone judges the
// stored key.  A refusal names the key and stores nothing of the request;
// a CSV line and SOAP are judged alike.
TEST_F(value_forms_paths, caller_keys_are_judged_by_their_action) {
    const std::string d = "/rest/domain/pbx.example", group = d + "/user_settings/73";
    EXPECT_EQ(post(group, R"({"display":"Changed","act1":"","key1":"abc!"})"), vf_refusal("not_phone_number", "key1"));
    EXPECT_EQ(post(group, R"({"display":"Changed","act2":"http","key2":"not a url"})"), vf_refusal("not_url", "key2"));
    EXPECT_EQ(member_of(group, "display"), "");
    EXPECT_EQ(member_of(group, "key1"), "");
    EXPECT_EQ(member_of(group, "act2"), "");
    EXPECT_EQ(member_of(group, "key2"), "");
    EXPECT_EQ(post(group, R"({"act3":"text","key3":"Thanks, we call you back!"})"), "{} 200");
    EXPECT_EQ(post(group, R"({"act0":"","key0":"201"})"), "{} 200");
    EXPECT_EQ(post(group, R"({"act4":"http","key4":"https://crm.example/hit?from={from}&to={to/none}"})"), "{} 200");
    EXPECT_EQ(member_of(group, "key3"), "Thanks, we call you back!");
    EXPECT_EQ(member_of(group, "key0"), "201");
    EXPECT_EQ(member_of(group, "key4"), "https://crm.example/hit?from={from}&to={to/none}");
    EXPECT_EQ(post(group, R"({"act3":""})"), vf_refusal("not_phone_number", "key3"));
    EXPECT_EQ(member_of(group, "act3"), "text");
    EXPECT_EQ(member_of(group, "key3"), "Thanks, we call you back!");
    EXPECT_EQ(post(group, R"({"key4":"not a url"})"), vf_refusal("not_url", "key4"));
    EXPECT_EQ(member_of(group, "key4"), "https://crm.example/hit?from={from}&to={to/none}");

    const std::string csv = post(d + "/addacc", R"({"type":"","csv":"type,alias,act5,key5\nacds,111,,abc!\n"})");
    EXPECT_NE(csv.find(R"("error":"not_phone_number","column":"key5")"), std::string::npos) << csv;
    EXPECT_EQ(get(d + "/users").find("\"111\""), std::string::npos) << "the line was not carried out";
    const std::string made = post(d + "/addacc", R"({"type":"","csv":"type,alias,act5,key5\nacds,112,text,abc!\n"})");
    EXPECT_EQ(made.find("error"), std::string::npos) << made;
    EXPECT_EQ(member_of(d + "/user_settings/112", "key5"), "abc!");

    // SOAP: the key judged by the stored action, then with the new one.
    const std::string modify = "<ModifyAccount><Domain>pbx.example</Domain><Type>acds</Type><Name>73</Name>";
    soap(modify + "<key0>abc!</key0></ModifyAccount>");
    EXPECT_EQ(server.log_count_within("Refused key0: not_phone_number", 10), 1) << server.lines_with("Refused");
    EXPECT_EQ(member_of(group, "key0"), "201");
    soap(modify + "<act0>text</act0><key0>abc!</key0></ModifyAccount>");
    EXPECT_EQ(member_of(group, "key0"), "abc!");
    EXPECT_EQ(member_of(group, "act0"), "text");
}

// The classic forms, a CSV line and SOAP refuse the same values: the page
// answers as before, the CSV line is not carried out and names its column,
// the SOAP action makes nothing; nothing is stored.
TEST_F(value_forms_paths, classic_forms_csv_and_soap_refuse_alike) {
    const std::string d = "/rest/domain/pbx.example";
    const std::string sip_port = setting("ip_sip_udp_port"), system_name = setting("sys_name");
    const std::string thread_level = setting("thread_level"), c2d_root = setting("c2d_root");
    EXPECT_EQ(form("reg_index.htm", "save=1&sys_name=Classic&ip_sip_udp_port=99999"), "200");
    EXPECT_EQ(form("reg_index.htm", "save=1&sys_name=Classic&tos_rtp=fast"), "200");
    EXPECT_EQ(setting("ip_sip_udp_port"), sip_port);
    EXPECT_NE(setting("tos_rtp"), "fast");
    EXPECT_EQ(setting("sys_name"), system_name);
    EXPECT_EQ(server.log_count_within("Settings form: ip_sip_udp_port refused (not_port), nothing stored", 10), 1)
        << server.lines_with("refused");
    EXPECT_EQ(form("reg_index.htm", "save=1&sys_name=Classic&tos_rtp=cs5"), "200");
    EXPECT_EQ(setting("tos_rtp"), "cs5");
    EXPECT_EQ(form("reg_index.htm", "save=1&sys_name=Classic&thread_level=ctrl%3Dhigh"), "200");
    EXPECT_EQ(form("reg_index.htm", "save=1&sys_name=Classic&c2d_root=not+a+url"), "200");
    EXPECT_EQ(setting("thread_level"), thread_level);
    EXPECT_EQ(setting("c2d_root"), c2d_root);
    EXPECT_EQ(server.log_count_within("Settings form: thread_level refused (not_levels), nothing stored", 10), 1)
        << server.lines_with("refused");

    const std::string csv = post(d + "/addacc", R"({"type":"","csv":"type,alias,door_url\nextensions,105,not a url\n"})");
    EXPECT_NE(csv.find(R"("error":"not_url","column":"door_url")"), std::string::npos) << csv;
    EXPECT_EQ(get(d + "/users").find("\"105\""), std::string::npos) << "the line was not carried out";
    const std::string csv_mac = post(d + "/addacc", R"({"type":"","csv":"type,alias,mac\nextensions,106,zz\n"})");
    EXPECT_NE(csv_mac.find(R"("error":"not_mac","column":"mac")"), std::string::npos) << csv_mac;
    const std::string csv_time =
        post(d + "/addacc", R"({"type":"","csv":"type,alias,cdr_time\nextensions,109,yesterday\n"})");
    EXPECT_NE(csv_time.find(R"("error":"not_schedule","column":"cdr_time")"), std::string::npos) << csv_time;
    EXPECT_EQ(get(d + "/users").find("\"109\""), std::string::npos) << "the line was not carried out";

    const std::string refused = soap("<CreateExtension><Extension>107</Extension><Domain>pbx.example</Domain>"
                                     "<door_url>not a url</door_url></CreateExtension>");
    EXPECT_EQ(get(d + "/users").find("\"107\""), std::string::npos) << refused;
    EXPECT_EQ(server.log_count_within("Refused door_url: not_url", 10), 1) << server.lines_with("Refused");
    soap("<CreateExtension><Extension>110</Extension><Domain>pbx.example</Domain>"
         "<cdr_time>yesterday</cdr_time></CreateExtension>");
    EXPECT_EQ(get(d + "/users").find("\"110\""), std::string::npos);
    EXPECT_EQ(server.log_count_within("Refused cdr_time: not_schedule", 10), 1) << server.lines_with("Refused");
    const std::string made = soap("<CreateExtension><Extension>108</Extension><Domain>pbx.example</Domain>"
                                  "<door_url>https://door.example/</door_url></CreateExtension>");
    EXPECT_NE(get(d + "/users").find("\"108\""), std::string::npos) << made;
}

// A domain backup restored with a column of the wrong form: the column is
// dropped (logged with its name), the rest of the domain's row restored;
// a number and a schedule.
TEST_F(value_forms_paths, a_restored_backup_drops_the_column_of_the_wrong_form) {
    const std::string d = "/rest/domain/pbx.example";
    const struct {
        const char* column;
        std::string kept, broken, later;
        const char* word;
    } cases[] = {
        {"country_code", "49", "abc", "1", "not_number"},
        {"cdr_time", "8:30", "yesterday", "6pm", "not_schedule"},
    };
    for (const auto& k : cases) {
        const std::string column = k.column;
        ASSERT_EQ(post(d + "/settings", "{\"" + column + "\":\"" + k.kept + "\",\"area_code\":\"30\"}"), "{} 200");
        std::string backup = get("/rest/system/domains/pbx.example");
        const size_t at = backup.find(">" + k.kept + "<");
        ASSERT_NE(at, std::string::npos) << backup.substr(0, 600);
        backup.replace(at, k.kept.size() + 2, ">" + k.broken + "<");
        ASSERT_EQ(post(d + "/settings", "{\"" + column + "\":\"" + k.later + "\",\"area_code\":\"212\"}"),
                  "{} 200");
        EXPECT_EQ(post("/rest/system/domains/pbx.example", backup, "PUT"), "true 200");
        EXPECT_EQ(member_of(d + "/settings", k.column), k.later) << "the broken column is not restored";
        EXPECT_EQ(member_of(d + "/settings", "area_code"), "30") << "the rest of the row is";
        EXPECT_EQ(server.log_count_within(
                  "Domain import: " + column + " refused (" + k.word + "), nothing stored", 10),
                  1)
            << server.lines_with("Domain import");
    }
}

// A restored backup whose agent group holds a caller key its action
// refuses: the key is left out (logged with its name), the rest of the
// group's row restored.
TEST_F(value_forms_paths, a_restored_backup_drops_a_caller_key_its_action_refuses) {
    const std::string d = "/rest/domain/pbx.example", group = d + "/user_settings/73";
    ASSERT_EQ(post(group, R"({"act1":"","key1":"2019876","cuma":"3"})"), "{} 200");
    std::string backup = get("/rest/system/domains/pbx.example");
    const size_t at = backup.find(">2019876<");
    ASSERT_NE(at, std::string::npos) << backup.substr(0, 600);
    backup.replace(at, 9, ">abc!<");
    // The group deleted, the backup brings it back.
    ASSERT_EQ(post(d + "/addacc/73", "", "DELETE"), "true 200");
    for (int n = 0; n < 100 && get(d + "/users").find("\"73\"") != std::string::npos; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(get(d + "/users").find("\"73\""), std::string::npos) << "73 is not deleted";
    EXPECT_EQ(post("/rest/system/domains/pbx.example", backup, "PUT"), "true 200");
    EXPECT_NE(member_of(group, "key1"), "abc!") << "the refused key is not restored";
    EXPECT_EQ(member_of(group, "cuma"), "3") << "the rest of the row is";
    EXPECT_EQ(server.log_count_within("Domain import: key1 refused (not_phone_number), nothing stored", 10), 1)
        << server.lines_with("Domain import");
}

// The plug-and-play parameters that declare their form (data/web/pnp.xml):
// a value of another form refused on REST at the system, the domain and an
// account with the parameter named, and on the classic form, nothing
// stored; a value of the form stored.
TEST_F(value_forms_paths, pnp_parameters_refuse_values_of_another_form) {
    const std::string d = "/rest/domain/pbx.example";
    const std::string listed = get("/rest/system/parameters");
    ASSERT_NE(listed.find(R"("name":"grandstream_lcd_contrast")"), std::string::npos) << listed;
    EXPECT_NE(listed.find(R"("form":"number","min":"0")"), std::string::npos) << listed;
    for (const std::string& level : {std::string("/rest/system/parameters"), d + "/parameters",
                                    std::string("/rest/user/40@pbx.example/parameters")}) {
        EXPECT_EQ(post(level, R"({"name":"grandstream_lcd_contrast","value":"abc"})"),
                  vf_refusal("not_number", "grandstream_lcd_contrast"))
            << level;
        EXPECT_EQ(post(level, R"({"name":"yealink_backlight","value":"-1"})"),
                  vf_refusal("too_small", "yealink_backlight"))
            << level;
    }
    const std::string after = get(d + "/parameters");
    EXPECT_EQ(after.find("abc"), std::string::npos) << after;
    EXPECT_EQ(get("/rest/user/40@pbx.example/parameters").find("\"override\":true"), std::string::npos);
    EXPECT_EQ(form("reg_index.htm", "savepnp=1&grandstream_lcd_contrast=abc"), "200");
    EXPECT_EQ(server.log_count_within(
              "Parameters form: grandstream_lcd_contrast refused (not_number), nothing stored", 10),
              1)
        << server.lines_with("refused");
    EXPECT_EQ(get("/rest/system/parameters").find("abc"), std::string::npos);
    EXPECT_EQ(post(d + "/parameters", R"({"name":"grandstream_lcd_contrast","value":"9"})"), "true 200");
    EXPECT_NE(get(d + "/parameters").find(R"("name":"grandstream_lcd_contrast","override":true,"value":"9")"),
              std::string::npos);
}

// The front desk's room commands judge their parameters by their
// descriptors: a credit or e-mail address of the wrong form refuses the
// whole check-in with the parameter named, nothing done; an incomplete
// wake-up time sets nothing and says so.
TEST_F(value_forms_paths, room_commands_refuse_parameters_of_the_wrong_form) {
    const std::string d = "/rest/domain/pbx.example";
    const std::string credit = member_of(d + "/user_settings/40", "credit");
    EXPECT_EQ(post(d + "/room/40/checkin",
                   R"({"parameters":[{"name":"name","value":"Roe,Rick"},{"name":"credit","value":"abc"}]})"),
              vf_refusal("not_amount", "credit"));
    EXPECT_EQ(post(d + "/room/40/checkout",
                   R"({"parameters":[{"name":"name","value":"Roe,Rick"},{"name":"email","value":"rick@"}]})"),
              vf_refusal("not_email", "email"));
    EXPECT_EQ(member_of(d + "/user_settings/40", "credit"), credit);
    EXPECT_NE(member_of(d + "/user_settings/40", "first_name"), "Rick");
    EXPECT_EQ(post(d + "/room/40/setwakeup", R"({"wakeuptime":"07:"})"),
              R"({"status":"failed","errors":[{"reason":"Could not find wakeuptime."}]} 200)");
    EXPECT_EQ(member_of(d + "/user_settings/40", "wakeup"), "");
    EXPECT_EQ(post(d + "/room/40/checkin",
                   R"({"parameters":[{"name":"name","value":"Roe,Rick"},{"name":"credit","value":"12.50"}]})"),
              R"({"status":"ok"} 200)");
    EXPECT_EQ(member_of(d + "/user_settings/40", "first_name"), "Rick");
    EXPECT_EQ(post(d + "/room/40/setwakeup", R"({"wakeuptime":"7:15"})"), R"({"status":"ok"} 200)");
    EXPECT_EQ(member_of(d + "/user_settings/40", "wakeup"), "7:15");
}
