// Phones fetching their plug-and-play files from the web listeners, played
// by curl with the phones' User-Agents: the shipped description and phone
// templates, a Yealink device bound to extension 40 that must answer a
// Digest challenge with its device credentials, the same over a verified
// HTTPS connection, a Grandstream XML file checked by xmllint, the pairing
// window of extension 40 on the hand clock, requests that end without an
// account, the request history of extension 40, unknown devices entering
// the list of new devices, query credentials that bind a device, and the
// copies of generated files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../hand_clock.h"
#include "../run_command.h"
#include "../test_sources.h"
#include "served_accounts.h"
#include "web_certificates.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/file.h"
#include "provisioning/device_models.h"
#include "provisioning/new_devices.h"
#include "provisioning/pnp_loading.h"
#include "provisioning/pnp_definitions.h"
#include "provisioning/pnp_files.h"
#include "provisioning/pnp_history.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {

const char* const yealink_agent = "Yealink SIP-T46S 66.85.0.5 00:15:65:12:34:56";
const char* const grandstream_agent = "Grandstream GXP2170 1.0.11.3";
const char* const sip_password = "Sip-Pass-40x";
const char* const device_password = "devpass9k2m4q7w1";

std::map<std::string, std::string>& shipped_files() {
    static std::map<std::string, std::string> f;
    return f;
}

str shipped_file(const str& name, int32_t, int32_t) {
    auto f = shipped_files().find(std::string(name.view()));
    return f == shipped_files().end() ? str() : str(f->second.data(), static_cast<int>(f->second.size()));
}

std::string source_file(const std::string& name) {
    std::ifstream in(test_source_file("../data/web/" + name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct provisioning_interop : served_accounts {
    void SetUp() override {
        served_accounts::SetUp();
        init_settings();  // the shipped defaults (app_product, pnp_after, ...)
        use_hand_clock();
        reset_pnp_history_for_test();
        blacklist_reset_for_test();
        ASSERT_NO_FATAL_FAILURE(install_web_test_certificates());
        tls_port = open_web_listener(true);
        ASSERT_NE(tls_port, 0);
        shipped_files().clear();
        for (const char* name : {"pnp.xml", "yealink-phone.cfg", "grandstream-phone.xml"})
            shipped_files()[name] = source_file(name);
        // A file that only HTTPS serves.
        std::string& pnp = shipped_files()["pnp.xml"];
        pnp.insert(pnp.find("</plug-and-play>"), "<file name=\"secure.cfg\"><pattern>secure-only.cfg</pattern>"
                                                 "<protocol>https</protocol></file>\n");
        // A file whose phone names its MAC in the User-Agent and may bring
        // account credentials in the query.
        pnp.insert(pnp.find("</plug-and-play>"),
                   "<file name=\"query.cfg\" encoding=\"text\"><pattern>query.cfg</pattern>"
                   "<user-agent>^Yealink</user-agent><uamac>1</uamac><uri-username>user</uri-username>"
                   "<uri-password>pass</uri-password><protocol>http</protocol></file>\n");
        shipped_files()["query.cfg"] = "provisioned\n";
        reset_new_devices_for_test();
        device_model_services_to_install().js_get_vendor_model_http = [](const str&, const str& agent,
                                                                         device_model& out) {
            if (agent.left(7) != "Yealink") return false;
            out = device_model{str("Yealink"), str("SIP-T46S"), str("66.85.0.5")};
            return true;
        };
        pnp_file_services_to_install().get_file_nobom = shipped_file;
        ctrl_write_setting(setting_pnp_description, str("pnp.xml"));
        reload_pnp_descriptions(0, [](const str&, int32_t) { return false; });
        set_ext(a40, "password", sip_password);
        set_ext(a41, "password", "Sip-Pass-41y");
        for (const char* mac : {"001565123456", "001565123457"})
            row(table_id::macs, {{"adr", mac},
                                 {"pass", device_password},
                                 {"user", std::to_string(a40)},
                                 {"domain", std::to_string(domain)}});
    }
    void TearDown() override {
        device_model_services_to_install() = device_model_services();
        reset_new_devices_for_test();
        pnp_file_services_to_install().get_file_nobom = nullptr;
        reset_pnp_definitions_for_test();
        served_accounts::TearDown();
    }
    // curl as a phone; the status code follows the body on a line of its own.
    std::string fetch(const char* agent, const std::string& options, bool tls = false,
                      const std::string& path = "/001565123456.cfg") const {
        std::string base = tls ? "https://localhost:" + std::to_string(tls_port)
                               : "http://127.0.0.1:" + std::to_string(port);
        return serve_while("timeout 60 curl -s -H 'Host: pbx.example' -A '" + std::string(agent) +
                           "' --resolve localhost:" + std::to_string(tls_port) +
                           ":127.0.0.1 --cacert root.pem -w '\\n%{http_code}' " + options + " '" + base + path + "'");
    }
    static std::string status(const std::string& out) { return out.substr(out.rfind('\n') + 1); }
    static bool has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }
    // Extension 40's pairing window ends that many seconds from now.
    void open_window(int64_t seconds) const {
        set_account_settings(a40, str("pnp_open"),
                             u64_to_hex(hand_clock_ns.load() + static_cast<uint64_t>(seconds * 1000000000)));
    }
    static bool allowed(ipfilter_transport t) {
        return ipfilter_check(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), t) ==
               ipfilter_verdict::white;
    }
    int tls_port = 0;
};

}  // namespace

// The Yealink phone is challenged with Digest in the realm of the product;
// its device credentials get account 40's SIP user, domain and password,
// over HTTP and over verified HTTPS (whose URLs then say "https").
TEST_F(provisioning_interop, a_yealink_phone_answers_the_digest_challenge_with_its_device_credentials) {
    std::string out = fetch(yealink_agent, "-D -");
    EXPECT_EQ(status(out), "401");
    EXPECT_TRUE(has(out, "WWW-Authenticate: Digest realm=\"calvorn\"")) << out;
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        out = fetch(yealink_agent, std::string("--digest -u 001565123456:") + device_password, tls);
        EXPECT_EQ(status(out), "200") << out;
        EXPECT_TRUE(has(out, "account.1.user_name = 40\n")) << out;
        EXPECT_TRUE(has(out, "account.1.sip_server.1.address = pbx.example\n")) << out;
        EXPECT_TRUE(has(out, std::string("account.1.password = ") + sip_password + "\n")) << out;
        EXPECT_FALSE(has(out, "account.2.")) << out;
        EXPECT_TRUE(has(out, tls ? "auto_provision.server.url = https://" : "auto_provision.server.url = http://"))
            << out;
    }
    // A wrong device password is challenged again.
    EXPECT_EQ(status(fetch(yealink_agent, "--digest -u 001565123456:wrong")), "401");
}

// The Grandstream file is XML that xmllint accepts, with the account's
// values; made from stored templates, it runs nothing in a browser that
// opens its address (sandboxed, a download).
TEST_F(provisioning_interop, a_grandstream_phone_gets_well_formed_xml) {
    std::string out = fetch(grandstream_agent,
                            "-D gs.head -o gs.xml --basic -u 001565123457:" + std::string(device_password), false,
                            "/cfg001565123457.xml");
    EXPECT_EQ(status(out), "200");
    const std::string head = run_command("cat gs.head");
    EXPECT_TRUE(has(head, "\r\nContent-Security-Policy: sandbox; default-src 'none'\r\n")) << head;
    EXPECT_TRUE(has(head, "\r\nContent-Disposition: attachment\r\n")) << head;
    int code = -1;
    std::string lint = run_command("xmllint --noout gs.xml 2>&1", &code);
    EXPECT_EQ(code, 0) << lint;
    std::string xml = run_command("cat gs.xml");
    EXPECT_TRUE(has(xml, sip_password)) << xml;
    EXPECT_TRUE(has(xml, "pbx.example")) << xml;
}

// An open pairing window of extension 40 gives the file without
// credentials, moves the window to pnp_after minutes from now and lets
// the address through for HTTP, UDP and TCP.
TEST_F(provisioning_interop, a_device_pairs_while_the_window_is_open) {
    open_window(60);
    std::string out = fetch(yealink_agent, "");
    EXPECT_EQ(status(out), "200");
    EXPECT_TRUE(has(out, std::string("account.1.password = ") + sip_password)) << out;
    EXPECT_EQ(hex_to_u64(get_account_setting(a40, str("pnp_open"))), hand_clock_ns.load() + 5ULL * 60 * 1000000000);
    for (ipfilter_transport t : {ipfilter_transport::http, ipfilter_transport::sip_udp, ipfilter_transport::sip_stream})
        EXPECT_TRUE(allowed(t)) << ipfilter_transport_name(t);
}

// A closed window (its end two seconds past) means a challenge.
TEST_F(provisioning_interop, a_closed_window_means_a_challenge) {
    open_window(-2);
    EXPECT_EQ(status(fetch(yealink_agent, "")), "401");
    EXPECT_FALSE(allowed(ipfilter_transport::sip_udp));
}

// Extension 41 proves its web password, but the device is not bound to it:
// the file comes without any account, and the peer has a failure counted.
TEST_F(provisioning_interop, credentials_of_an_account_not_bound_to_the_device_give_no_account) {
    set_account_settings(a41, str("web_pass"), str("Web-Pass-41z"));
    std::string out = fetch(grandstream_agent, "--basic -u 41:Web-Pass-41z", false, "/cfg001565123457.xml");
    EXPECT_EQ(status(out), "200") << out;
    EXPECT_FALSE(has(out, sip_password)) << out;
    EXPECT_FALSE(has(out, "Sip-Pass-41y")) << out;
}

// A file that this transport does not serve is not found, and the request
// counts a failed authentication of the peer.
TEST_F(provisioning_interop, an_undefined_file_is_not_found_and_counts_a_failure) {
    EXPECT_EQ(auth_failure_count(), 0);
    std::string out = fetch(yealink_agent, "", false, "/secure-only.cfg");
    EXPECT_EQ(status(out), "404");
    EXPECT_TRUE(has(out, "File secure-only.cfg not found")) << out;
    EXPECT_EQ(auth_failure_count(), 1);
    // Over HTTPS the file exists and asks for credentials.
    EXPECT_EQ(status(fetch(yealink_agent, "", true, "/secure-only.cfg")), "401");
}

// 25 fetches on one connection of a paired device: extension 40's history
// counts 25 and keeps the entries 6 to 25, none showing the password.
TEST_F(provisioning_interop, the_history_keeps_the_last_twenty_requests_without_secrets) {
    open_window(60);
    std::string urls;
    for (int i = 0; i < 25; ++i) urls += " -o /dev/null http://127.0.0.1:" + std::to_string(port) + "/001565123456.cfg";
    serve_while("timeout 60 curl -s -H 'Host: pbx.example' -A '" + std::string(yealink_agent) + "'" + urls);
    std::string json = text_of(pnp_history_json(a40));
    EXPECT_EQ(json.rfind("{\"count\":25,\"history\":[{\"id\":6,\"from\":\"127.0.0.1\",", 0), 0u) << json;
    EXPECT_TRUE(has(json, "{\"id\":25,")) << json;
    EXPECT_FALSE(has(json, "{\"id\":5,")) << json;
    EXPECT_FALSE(has(json, sip_password)) << json;
    for (int id = 6; id <= 25; ++id) {
        std::string content = text_of(pnp_history_content(a40, id));
        EXPECT_TRUE(has(content, "account.1.password = ************\n")) << content;
        EXPECT_FALSE(has(content, sip_password));
    }
    EXPECT_EQ(text_of(pnp_history_mime_type(a40, 25)), "text/plain");
    EXPECT_TRUE(pnp_history_content(a40, 5).empty());
}

// A Yealink phone without a "macs" row is listed as a new device (the
// model script names its vendor) and challenged; the MAC of zeros is not.
TEST_F(provisioning_interop, an_unknown_phone_is_listed_as_a_new_device) {
    const char* agent = "Yealink SIP-T46S 66.85.0.5 00:15:65:ab:cd:ef";
    EXPECT_EQ(status(fetch(agent, "", false, "/001565abcdef.cfg")), "401");
    EXPECT_EQ(status(fetch(agent, "", false, "/000000000000.cfg")), "401");
    ASSERT_EQ(new_devices().size(), 1u);
    const new_device& e = new_devices().begin()->second;
    EXPECT_EQ(e.mac, hex_decode(str("001565ABCDEF")));
    EXPECT_EQ(text_of(e.vendor), "Yealink");
    EXPECT_EQ(text_of(ip_bytes_to_string(e.ip, false)), "127.0.0.1");
    EXPECT_EQ(seconds_until_timeout(e.expiry), 604800);
    // A device that has its row is not listed.
    EXPECT_EQ(status(fetch(yealink_agent, "")), "401");
    EXPECT_EQ(new_devices().size(), 1u);
}

// Extension 41's name and web password in the query bind the phone of the
// User-Agent's MAC: its "macs" row is made with a random device password
// and the file comes for 41.
TEST_F(provisioning_interop, query_credentials_bind_the_phone) {
    set_account_settings(a41, str("web_pass"), str("Web-Pass-41z"));
    const char* agent = "Yealink SIP-T46S 66.85.0.5 00:15:65:11:22:33";
    EXPECT_EQ(status(fetch(agent, "", false, "/query.cfg?user=41&pass=wrong")), "401");
    EXPECT_EQ(memory_table(table_id::macs).find(str("adr"), str("001565112233")), 0);
    std::string out = fetch(agent, "", false, "/query.cfg?user=41&pass=Web-Pass-41z");
    EXPECT_EQ(status(out), "200") << out;
    EXPECT_TRUE(has(out, "provisioned")) << out;
    const db_table& macs = memory_table(table_id::macs);
    int row = macs.find(str("adr"), str("001565112233"));
    ASSERT_NE(row, 0);
    EXPECT_EQ(text_of(macs.get(row, str("user"))), std::to_string(a41));
    EXPECT_EQ(text_of(macs.get(row, str("domain"))), std::to_string(domain));
    EXPECT_EQ(macs.get(row, str("pass")).length(), 16);
    // The device's vendor, model and version come from the model script.
    EXPECT_EQ(text_of(macs.get(row, str("model"))), "SIP-T46S");
}

// With tftp_log "true" a paired fetch leaves the file, its password
// masked, under the extension's folder and a line in its history.txt; a
// file name that would leave the folder writes nothing.
TEST_F(provisioning_interop, generated_copies_hold_no_secret) {
    ctrl_write_setting(setting_tftp_log, str("true"));
    open_window(60);
    EXPECT_EQ(status(fetch(yealink_agent, "")), "200");
    std::string copy = text_of(read_file(str("generated/pbx.example/40/001565123456.cfg"), true));
    EXPECT_TRUE(has(copy, "account.1.password = ************\n")) << copy;
    EXPECT_FALSE(has(copy, sip_password));
    std::string history = text_of(read_file(str("generated/pbx.example/40/history.txt"), true));
    EXPECT_TRUE(has(history, ": 127.0.0.1 yealink-phone.cfg 001565123456.cfg\r\n")) << history;
    device_parameters parameters;
    parameters[str("mac")] = str("001565123456");
    parameters[str("user-agent")] = str(yealink_agent);
    parameters[str("filename")] = str("../../escape.cfg");
    EXPECT_FALSE(pnp_load_file(domain, a40, {a40}, str("yealink-phone.cfg"), parameters).empty());
    EXPECT_FALSE(path_exists(str("generated/escape.cfg")));
    EXPECT_EQ(text_of(read_file(str("generated/pbx.example/40/history.txt"), true)), history);
}
