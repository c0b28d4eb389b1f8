// The ACME and model scripts in the running server program, reached by
// curl: the challenge route answers 404 without asking acme.js while no
// ACME service is set, and only for a GET of at most 256 bytes once one is;
// setting the service orders the domains' names; a renew of the
// certificate resource orders again; the button templates resource answers
// getButtons' and getVendorAndModels' texts; a phone that curl plays is
// named by the model script and listed among the new devices; tftp-hpa
// gets the file the script's response renders; sipp subscribing for its
// profile gets the script's URL in the NOTIFY; a bound phone's file in a
// domain in Berlin carries the time-zone script's text; a DHCP request (scapy) that
// the script has no function for logs one script error; phones without a
// button profile get in their files the keys that the upgrade script made
// of the old key files, answered as JSON text or as a buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../web/sipp_messages.h"
#include "db/schema.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

const char* const zone_phone_mac = "001565123457";
const char* const zone_phone_password = "devpass9k2m4q7w1";

// A phone bound to 40 of "pbx.example" (a domain in Berlin) whose file
// "zone-MAC.cfg" carries the "timezone" tag.
void zone_phone_rows(int32_t domain, int32_t a40) {
    memory_table(table_id::domains).set(domain, str("tz"), str("Europe/Berlin"), db_write::notify);
    db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.new_row(false);
    macs.set(row, str("adr"), str(zone_phone_mac), db_write::none);
    macs.set(row, str("pass"), str(zone_phone_password), db_write::none);
    macs.set(row, str("user"), str(a40, 0), db_write::none);
    macs.set(row, str("domain"), str(domain, 0), db_write::notify);
    std::string description = case_file_text(std::string(CALVORN_SOURCE_DIR) + "/data/web/pnp.xml");
    description.insert(description.find("</plug-and-play>"), "<include>zone.xml</include>\n");
    store_system_file(str("pnp.xml"), str(description.c_str()), access_tier::super_admin);
    store_system_file(str("zone.xml"),
                      str("<plug-and-play><file name=\"zone.cfg\" encoding=\"text\"><pattern mac=\"5\">zone-"
                          "############.cfg</pattern><vendor>Yealink</vendor><user-agent>^Yealink</user-agent>"
                          "<authenticate>digest</authenticate><protocol>http</protocol></file></plug-and-play>"),
                      access_tier::super_admin);
    store_system_file(str("zone.cfg"), str("tz={timezone offset}\n"), access_tier::super_admin);
    store_system_file(str("timezones.js"),
                      str("system.timezones = function (p, v) { return p + '=' + v['gmt-offset']; };\n"),
                      access_tier::super_admin);
}

// Two phones without a button profile, of 40 (a "T46S") and of 41 (a
// "T48S"), whose files "keys-MAC.cfg" carry their keys; the old key files
// give 40 an extension key and 41 a speed dial; upgrade.js converts them,
// answering the T48S with a buffer.
const char* const key_phone_macs[] = {"001565123460", "001565123461"};
const char* const key_phone_password = "keypass7h3n5r2x8";

void key_phone_rows(int32_t domain, int32_t a40, int32_t a41) {
    db_table& macs = memory_table(table_id::macs);
    const int32_t owners[] = {a40, a41};
    const char* const models[] = {"SIP-T46S", "SIP-T48S"};
    for (int n = 0; n < 2; ++n) {
        int32_t row = macs.new_row(false);
        macs.set(row, str("adr"), str(key_phone_macs[n]), db_write::none);
        macs.set(row, str("pass"), str(key_phone_password), db_write::none);
        macs.set(row, str("vendor"), str("Yealink"), db_write::none);
        macs.set(row, str("model"), str(models[n]), db_write::none);
        macs.set(row, str("user"), str(owners[n], 0), db_write::none);
        macs.set(row, str("domain"), str(domain, 0), db_write::notify);
    }
    str description = get_file_text(str("pnp.xml"), 0);
    const int end = description.find(str("</plug-and-play>"));
    store_system_file(str("pnp.xml"),
                      description.left(end) + str("<include>keys.xml</include>\n") + description.mid(end),
                      access_tier::super_admin);
    store_system_file(str("keys.xml"),
                      str("<plug-and-play><file name=\"keys.cfg\" encoding=\"text\"><pattern mac=\"5\">keys-"
                          "############.cfg</pattern><vendor>Yealink</vendor><user-agent>^Yealink</user-agent>"
                          "<authenticate>digest</authenticate><protocol>http</protocol></file></plug-and-play>"),
                      access_tier::super_admin);
    store_system_file(str("keys.cfg"), str("{yealink-buttons}\n"), access_tier::super_admin);
    std::filesystem::create_directories("buttons");
    std::filesystem::create_directories("button_lists");
    std::ofstream("buttons/1.xml") << "<row><profile>3</profile><number>1</number><type>extension</type>"
                                      "<parameter>41</parameter></row>";
    std::ofstream("buttons/2.xml") << "<row><profile>4</profile><number>2</number><type>speed</type>"
                                      "<parameter>5551234</parameter></row>";
    std::ofstream("button_lists/3.xml") << "<row><name>desk</name><domain>" << domain << "</domain><user>" << a40
                                        << "</user></row>";
    std::ofstream("button_lists/4.xml") << "<row><name>side</name><domain>" << domain << "</domain><user>" << a41
                                        << "</user></row>";
    store_system_file(str("upgrade.js"),
                      str("system.upgradeButtons = function (v, m, b, a) {\n"
                          "  var keys = [];\n"
                          "  for (var n in b) keys.push({number: n, type: b[n].type, parameter: b[n].parameter,\n"
                          "                              label: 'Up' + n});\n"
                          "  var text = JSON.stringify({buttons: keys});\n"
                          "  var buffer = m.indexOf('T48S') >= 0;\n"
                          "  console.log(1, 'upgrade ' + m + (buffer ? ' as buffer' : ' as text'));\n"
                          "  if (!buffer) return text;\n"
                          "  var bytes = new Uint8Array(text.length);\n"
                          "  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);\n"
                          "  return bytes;\n"
                          "};\n"),
                      access_tier::super_admin);
}

void script_rows(int32_t domain, int32_t a40, int32_t a41) {
    zone_phone_rows(domain, a40);
    key_phone_rows(domain, a40, a41);
    store_system_file(str("acme.js"),
                      str("system.acme = function (r) {\n"
                          "  console.log(1, 'acme asked ' + r.operation);\n"
                          "  if (r.operation == 'challenge') return 'key-authorization ' + r.token;\n"
                          "  console.log(1, 'acme ' + r.operation + ' ' + r.names.join());\n"
                          "};\n"),
                      access_tier::super_admin);
    store_system_file(str("model.js"),
                      str("system.getButtons = function (v, m, all) {\n"
                          "  return JSON.stringify({buttons: [{number: '1', type: 'line', label: v + ' ' + m}]});\n"
                          "};\n"
                          "system.getVendorAndModels = function () { return '{\"yealink\":[\"T46S\"]}'; };\n"
                          "system.getVendorModelTftp = function (name, user) {\n"
                          "  if (name != 'known.cfg') return {response: ''};\n"
                          "  return {vendor: 'V', model: 'M', mac: '001565AABBCD', response: 'mac={get mac}'};\n"
                          "};\n"
                          "system.getVendorModelSip = function (vendor, model, version, mac) {\n"
                          "  return {vendor: vendor, model: model, version: version,\n"
                          "          url: 'http://{ip}/prov/{mac}.cfg', notify: true};\n"
                          "};\n"
                          "system.getVendorModelHttp = function (mac, ua) {\n"
                          "  return {vendor: 'ScriptVendor', model: ua.split(' ')[1], version: mac};\n"
                          "};\n"),
                      access_tier::super_admin);
}

// A desk phone's ua-profile subscription; it stays a few seconds for the
// NOTIFY, which sipp answers by itself and notes in its message log.
std::string profile_subscription() {
    return sipp_scenario("subscribe",
                         sipp_profile_subscribe("000c29ab12ef", "Expires: 60\n") +
                             "  <recv request=\"NOTIFY\" timeout=\"5000\" ontimeout=\"1\" optional=\"true\"/>\n"
                             "  <recv response=\"200\" timeout=\"5000\" ontimeout=\"1\"/>\n"
                             "  <pause milliseconds=\"3000\"/>\n  <label id=\"1\"/>\n");
}

class acme_and_button_scripts : public rest_over_https {
protected:
    // tftp-hpa's fetch of the file: what it printed, then the file.
    std::string tftp_get(const std::string& name) const {
        std::string printed = run_command("cd " + server.dir + " && rm -f got && timeout 30 tftp -m binary 127.0.0.1 " +
                                          std::to_string(tftp_port) + " -c get " + name + " got 2>&1");
        return printed + "|" + case_file_text(server.dir + "/got");
    }
    int http_port = 0;
    int tftp_port = 0;
    int dhcp_port = 0;
};

}  // namespace

TEST_F(acme_and_button_scripts, challenges_orders_and_button_templates) {
    if (run_command("command -v tftp").empty()) GTEST_FAIL() << "tftp-hpa is not installed";
    http_port = claimed_loopback_port();
    tftp_port = claimed_loopback_port();
    dhcp_port = claimed_loopback_port();
    ASSERT_NE(http_port, 0);
    ASSERT_NE(tftp_port, 0);
    ASSERT_NE(dhcp_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("acme-scripts", script_rows,
                                         "<ip_http_port>" + std::to_string(http_port) + "</ip_http_port>" +
                                             "<ip_tftp_port>" + std::to_string(tftp_port) + "</ip_tftp_port>" +
                                             "<ip_dhcp_monitor>" + std::to_string(dhcp_port) +
                                             "</ip_dhcp_monitor>"));
    ASSERT_TRUE(wait_for_listener(server.pid, server.dir, http_port));
    ASSERT_EQ(log_in_super("sys").size(), 22u);

    // A phone that no device row knows asks for its file: the model script
    // names it, and it is listed among the new devices.
    run_command("timeout 60 curl -s -o /dev/null -H 'Host: pbx.example' -A 'Yealink SIP-T46S 66.85.0.5 "
                "00:15:65:aa:bb:cc' http://127.0.0.1:" + std::to_string(http_port) + "/001565aabbcc.cfg");
    std::string listed = as("sys", "GET", "/rest/system/prov_phones");

    // A bound phone's file in a domain in Berlin: the time-zone script's
    // text from the zone's values.
    std::string zone_file = run_command(
        "timeout 60 curl -s -H 'Host: pbx.example' -A 'Yealink SIP-T46S 66.85.0.5 00:15:65:12:34:57' --digest -u " +
        std::string(zone_phone_mac) + ":" + zone_phone_password + " http://127.0.0.1:" + std::to_string(http_port) +
        "/zone-" + zone_phone_mac + ".cfg");
    EXPECT_EQ(zone_file, "tz=offset=3600\n") << server.lines_with("zone");

    // Phones without a button profile fetch their files: the keys that
    // upgradeButtons made of the old key files, from a JSON text for the
    // T46S and from a buffer for the T48S.
    const char* const key_models[] = {"T46S", "T48S"};
    std::string key_files[2];
    for (int n = 0; n < 2; ++n)
        key_files[n] = run_command("timeout 60 curl -s -H 'Host: pbx.example' -A 'Yealink SIP-" +
                                   std::string(key_models[n]) + " 66.85.0.5' --digest -u " + key_phone_macs[n] + ":" +
                                   key_phone_password + " http://127.0.0.1:" + std::to_string(http_port) + "/keys-" +
                                   key_phone_macs[n] + ".cfg");
    EXPECT_NE(key_files[0].find("1.value = 41\n"), std::string::npos) << key_files[0] << server.lines_with("utton");
    EXPECT_NE(key_files[0].find("1.label = Up1\n"), std::string::npos) << key_files[0];
    EXPECT_EQ(key_files[0].find("2.value"), std::string::npos) << key_files[0];
    EXPECT_NE(key_files[1].find("2.value = 5551234\n"), std::string::npos) << key_files[1] << server.lines_with("utton");
    EXPECT_NE(key_files[1].find("2.label = Up2\n"), std::string::npos) << key_files[1];
    EXPECT_EQ(key_files[1].find("1.value"), std::string::npos) << key_files[1];
    // The log is written by its own thread: the lines may follow the files.
    EXPECT_GE(server.log_count_within("upgrade SIP-T46S as text", 10), 1) << server.lines_with("upgrade");
    EXPECT_GE(server.log_count_within("upgrade SIP-T48S as buffer", 10), 1) << server.lines_with("upgrade");

    // A phone subscribing for its profile gets the script's URL, filled.
    if (!run_command("command -v sipp").empty()) {
        const int phone_port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(phone_port, 0);
        sipp_finished(start_sipp("subscribe", "phone", "sip:pbx.example", profile_subscription(), "", phone_port));
        std::string messages = case_file_text(server.dir + "/subscribe_messages.log");
        EXPECT_NE(messages.find("http://127.0.0.1/prov/000C29AB12EF.cfg"), std::string::npos) << sipp_log("subscribe");
    } else {
        ADD_FAILURE() << "sipp is not installed";
    }

    // A DHCP request (scapy) while model.js has no getVendorModelDhcp: one
    // script error, and the device is listed without a vendor.
    if (run_command(std::string(debian_python3) + " -c 'import scapy.layers.dhcp' 2>/dev/null && echo ok") == "ok\n") {
        EXPECT_EQ(run_command("timeout 60 " + std::string(debian_python3) + " " + CALVORN_SOURCE_DIR +
                              "/tests/provisioning/dhcp_request.py " + std::to_string(dhcp_port) + " request 2>&1"),
                  "sent 1\n");
        EXPECT_GE(server.log_count_within("Script error Model DHCP", 10), 1);
        EXPECT_EQ(server.log_count_within("Script error Model DHCP", 10, 1), 1) << server.lines_with("Model DHCP");
    } else {
        ADD_FAILURE() << "python3-scapy is not installed";
    }

    // Over TFTP the script's response is rendered for the device; without
    // one the request fails with error 1.
    EXPECT_EQ(tftp_get("known.cfg"), "|mac=001565AABBCD");
    std::string refused = tftp_get("unknown.cfg");
    EXPECT_NE(refused.find("Error code 1"), std::string::npos) << refused;
    EXPECT_NE(listed.find(R"("vendor":"ScriptVendor","model":"SIP-T46S","version":"001565AABBCC")"), std::string::npos)
        << listed;
    const std::string challenge = "/.well-known/acme-challenge/token-1";
    EXPECT_EQ(status("anon", "GET", challenge).substr(0, 4), "404 ") << "no ACME service set";

    EXPECT_EQ(as("sys", "POST", "/rest/system/config", "{\"acme_url\":\"https://127.0.0.1:9/dir\"}").empty(), false);
    EXPECT_GE(server.log_count_within("acme create pbx.example", 10), 1) << case_file_text(server.dir + "/server.log");
    EXPECT_EQ(as("anon", "GET", challenge), "key-authorization " + challenge);
    EXPECT_EQ(status("anon", "POST", challenge, "x").substr(0, 4), "404 ");
    EXPECT_EQ(status("anon", "GET", challenge + std::string(240, 'a')).substr(0, 4), "404 ");
    EXPECT_EQ(server.log_count_within("acme asked challenge", 10), 1) << "refused requests never reach the script";

    EXPECT_EQ(as("sys", "POST", "/rest/system/certs", "{\"type\":\"renew\",\"name\":\"pbx.example\"}"), "true");
    EXPECT_GE(server.log_count_within("acme renew pbx.example", 10), 1) << case_file_text(server.dir + "/server.log");

    EXPECT_EQ(as("sys", "GET", "/rest/domain/pbx.example/button_templates?vendor=yealink&model=T46S"),
              "{\"buttons\":[{\"number\":\"1\",\"type\":\"line\",\"label\":\"yealink T46S\"}]}");
    EXPECT_EQ(as("sys", "GET", "/rest/domain/pbx.example/button_templates?id=all"), "{\"yealink\":[\"T46S\"]}");
}
