// The callouts of the model, upgrade, redirection, check-sync, time-zone and
// ACME scripts, and the provisioning native pnpFile, against small scripts
// stored as the administrator's files.
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../test_sources.h"

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "core/time_zone.h"
#include "net/ip_adr.h"
#include "provisioning/rps_registration.h"
#include "script/acme_scripts.h"
#include "script/device_model_scripts.h"
#include "script/js_call_frame.h"
#include "script/phone_scripts.h"
#include "script_fixture.h"

namespace {

// Turns the program's string into a std::string, so that gtest can compare and print it.
std::string s(const str& text) { return std::string(text.view()); }

class device_scripts : public script_host {
protected:
    // The last call to lines() empties the collected log, so a test that expects an empty log sees
    // only its own lines.
    void SetUp() override {
        script_host::SetUp();
        js_init();
        lines();
    }
};

// Each answer is stored as a new model script and then asked for. It shows which answers count as
// objects, and how the show flag follows from the response and from the script's own flag.
TEST_F(device_scripts, tftp_answers_and_their_show_flag) {
    struct tftp_case {
        const char* answer;
        bool object;
        bool show;
        const char* response;
    } cases[] = {
        {"{vendor: 'V', mac: '0004F2000001', response: '', show: false}", true, true, ""},
        {"{vendor: 'V', mac: '0004F2000001', response: 'x={get mac}', show: false}", true, false, "x={get mac}"},
        {"{response: 'x', show: true}", true, true, "x"},
        {"{response: 'x', show: 'yes'}", true, false, "x"},
        {"42", false, false, ""},
    };
    for (const tftp_case& c : cases) {
        store("model.js", std::string("system.getVendorModelTftp = function (name, user) { return ") + c.answer + "; };");
        tftp_script_answer out;
        // Set beforehand, so that an expected false proves that the call wrote the flag.
        out.show = true;
        EXPECT_EQ(js_get_vendor_model_tftp(str("cfg0004f2000001.xml"), str(), out), c.object) << c.answer;
        EXPECT_EQ(out.show, c.show) << c.answer;
        EXPECT_EQ(s(out.answer), c.response) << c.answer;
    }
    EXPECT_EQ(lines(), "");
}

TEST_F(device_scripts, sip_answers_keep_only_sendable_urls) {
    // The script returns its arguments in other fields: the version argument comes back as the URL
    // and the MAC as the version. The cases below can thus choose the URL by passing it as the
    // version.
    store("model.js",
          "system.getVendorModelSip = function (v, m, ver, mac) {\n"
          "  if (v == 'str') return 'http://x/';\n"
          "  return {vendor: v + 'x'.repeat(100), model: m, version: mac, url: ver, notify: true, contact: 1};\n"
          "};");
    sip_device_model out;
    // A plain string isn't accepted as an answer, even if it looks like a URL, and the fields stay
    // at their defaults.
    EXPECT_FALSE(js_get_vendor_model_sip(str("str"), str("m"), str("1"), str("ABC"), out));
    EXPECT_FALSE(out.notify);
    EXPECT_FALSE(out.contact);
    EXPECT_TRUE(out.url.empty());
    // Kept are URLs with http, https or tftp and without blanks or line breaks. For the others
    // only the URL is emptied; the call still succeeds with the rest of the answer.
    struct url_case {
        const char* url;
        const char* kept;
    } cases[] = {
        {"http://pbx/{mac}.cfg", "http://pbx/{mac}.cfg"},
        {"https://pbx/p", "https://pbx/p"},
        {"tftp://pbx/p", "tftp://pbx/p"},
        {"ftp://pbx/p", ""},
        {"http://pbx/a b", ""},
        {"http://pbx/a\r\nX: y", ""},
        {"javascript:alert(1)", ""},
    };
    for (const url_case& c : cases) {
        EXPECT_TRUE(js_get_vendor_model_sip(str("yealink"), str("T46"), str(c.url), str("0015651234AB"), out));
        EXPECT_EQ(s(out.url), c.kept) << c.url;
    }
    // The script returned "yealink" and 100 more characters, 107 in all, which are cut to 64.
    EXPECT_EQ(out.device.vendor.length(), 64);
    EXPECT_EQ(s(out.device.version), "0015651234AB");
    EXPECT_TRUE(out.notify);
    EXPECT_FALSE(out.contact) << "only a boolean counts";
}

TEST_F(device_scripts, dhcp_and_http_answers_and_a_missing_function) {
    store("model.js", "system.getVendorModelHttp = function (mac, ua) { return {vendor: 'Yealink', model: ua, "
                      "version: mac}; };");
    device_model out;
    // A value set beforehand shows that a callout without an answer leaves the caller's model as
    // it was.
    out.vendor = str("kept");
    EXPECT_FALSE(js_get_vendor_model_dhcp(str("001565000001"), str("yealink"), str("phone1"), str("10.0.0.5"), out));
    EXPECT_EQ(s(out.vendor), "kept");
    std::string logged = lines();
    EXPECT_NE(logged.find("Model DHCP yealink phone1"), std::string::npos) << logged;
    // The first newline is also the last character, so exactly one line was logged.
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line: " << logged;
    // Device texts are data, never code.
    EXPECT_TRUE(js_get_vendor_model_http(str("001565000001"), str("'); throw 1; ('"), out));
    EXPECT_EQ(s(out.model), "'); throw 1; ('");
    EXPECT_EQ(s(out.version), "001565000001");
    // The function itself returns normally; the exception comes when the answer's vendor is read.
    // That too must end in a false result and one log line, not in an exception for the caller.
    store("model.js", "system.getVendorModelHttp = function () { return {get vendor() { throw new Error('x'); }}; };");
    EXPECT_FALSE(js_get_vendor_model_http(str("001565000001"), str("ua"), out));
    EXPECT_EQ(lines(), "JavaScript threw error for HTTP(001565000001 ua)\n");
}

// No model script ships: without one the four vendor and model questions
// ask nobody and log nothing (a provisioning fetch of a bound phone asks
// one), while a stored script without the function is a script error.
TEST_F(device_scripts, without_a_model_script_nothing_is_asked_or_logged) {
    device_model out;
    sip_device_model sip;
    tftp_script_answer tftp;
    // The four calls run before this test stores a model script. The check for an empty log below
    // covers them together with the question for the old model name.
    EXPECT_FALSE(js_get_vendor_model_http(str("001565000001"), str("Yealink SIP-T46S 66.85.0.5"), out));
    EXPECT_FALSE(js_get_vendor_model_dhcp(str("001565000001"), str("yealink"), str("phone1"), str("10.0.0.5"), out));
    EXPECT_FALSE(js_get_vendor_model_tftp(str("001565000001.cfg"), str(), tftp));
    EXPECT_FALSE(js_get_vendor_model_sip(str("Yealink"), str("T46S"), str("66"), str("001565000001"), sip));
    // No upgrade script either: a phone's keys ask for an old model name
    // and get none, without a script error.
    store("upgrade.js", "delete system.oldModelName;");
    EXPECT_EQ(s(js_old_model_name(str("polycom"), str("VVX411"))), "");
    EXPECT_EQ(lines(), "");
    // The engine's context lives as long as the process, which earlier cases
    // of this suite may share: their functions go with the script that
    // defined them.
    store("model.js", "delete system.getVendorModelHttp; system.other = 1;");
    // Now a script is stored but lacks the function. The result is the same false, but the log
    // names the callout and the device's MAC.
    EXPECT_FALSE(js_get_vendor_model_http(str("001565000001"), str("Yealink SIP-T46S 66.85.0.5"), out));
    EXPECT_NE(lines().find("Script error Model HTTP 001565000001"), std::string::npos);
}

// An exception that escapes the engine (here a getter of the function on
// "system" that throws, read outside the protected call) is logged with
// the callout's arguments, so that the line tells which device it was.
TEST_F(device_scripts, the_catch_all_lines_name_the_callouts_arguments) {
    // configurable has two uses: the same definitions can be run again when the next of the three
    // scripts loads, and the properties can be deleted at the end.
    const std::string throwing =
        "['getVendorModelDhcp', 'getVendorModelHttp', 'getVendorModelTftp', 'getVendorModelSip', 'rps',"
        " 'checksync'].forEach(function (name) {\n"
        "  Object.defineProperty(system, name, {get: function () { throw new Error(name); }, configurable: true});\n"
        "});";
    // The callouts belong to three different scripts, so each file gets the same text. Whichever
    // is loaded, the getter it meets throws.
    for (const char* script : {"model.js", "rps.js", "checksync.js"}) store(script, throwing);
    device_model device;
    tftp_script_answer tftp;
    sip_device_model sip;
    // The expected lines don't hold every argument: the SIP line omits the MAC, the RPS line the
    // two ports and the check-sync line the reboot flag.
    const struct {
        std::function<void()> call;
        const char* line;
    } cases[] = {
        {[&] { js_get_vendor_model_dhcp(str("001565000001"), str("yealink"), str("phone1"), str("10.0.0.5"), device); },
         "JavaScript threw error for DHCP(001565000001 yealink phone1 10.0.0.5)"},
        {[&] { js_get_vendor_model_http(str("001565000001"), str("Yealink SIP-T46S"), device); },
         "JavaScript threw error for HTTP(001565000001 Yealink SIP-T46S)"},
        {[&] { js_get_vendor_model_tftp(str("cfg001565000001.xml"), str("guest"), tftp); },
         "JavaScript threw error for TFTP(cfg001565000001.xml guest)"},
        {[&] { js_get_vendor_model_sip(str("yealink"), str("T46S"), str("66.85"), str("001565000001"), sip); },
         "JavaScript threw error for SIP(yealink T46S 66.85)"},
        {[&] { js_rps(str("add"), str("001565000001"), str("pbx.example"), 80, 443); },
         "JavaScript threw error for RPS(add 001565000001 pbx.example)"},
        {[&] { js_check_sync(str("Yealink SIP-T46S"), false); }, "JavaScript threw error for check-sync Yealink SIP-T46S"},
    };
    // Clears what storing the scripts may have logged, so that each comparison in the loop sees
    // the output of one call.
    lines();
    for (const auto& c : cases) {
        c.call();
        EXPECT_EQ(lines(), std::string(c.line) + "\n");
    }
    // The context outlives the case: the next cases define these methods
    // by assignment, which a getter without a setter would ignore.
    EXPECT_EQ(value("['getVendorModelDhcp', 'getVendorModelHttp', 'getVendorModelTftp', 'getVendorModelSip', 'rps',"
                    " 'checksync'].every(function (name) { return delete system[name]; })"),
              "true");
}

TEST_F(device_scripts, buttons_upgrades_and_vendor_lists) {
    // getButtons returns its arguments as JSON, which makes visible that the C++ side adds true as
    // the third one. The variable modelLoaded is read at the end of the test.
    store("model.js", "system.getButtons = function (v, m, all) { return JSON.stringify([v, m, all]); };\n"
                      "system.getVendorAndModels = function () { return '{\"yealink\":[\"T46\"]}'; };\n"
                      "var modelLoaded = true;");
    EXPECT_EQ(s(js_get_buttons(str("yealink"), str("T46"))), "[\"yealink\",\"T46\",true]");
    EXPECT_EQ(s(js_get_vendor_and_models()), "{\"yealink\":[\"T46\"]}");
    // The number 7 stands for a wrong answer type, which must count as no old name. For the model
    // 'buffer' the script returns bytes instead of a string, and both must be accepted as text.
    store("upgrade.js",
          "system.oldModelName = function (v, m) { return m == 'old' ? 'T46' : 7; };\n"
          "system.upgradeButtons = function (v, m, b, a) {\n"
          "  var text = JSON.stringify({buttons: b, accounts: a});\n"
          "  return m == 'buffer' ? new Uint8Array([111, 107]) : text;\n"
          "};");
    EXPECT_EQ(s(js_old_model_name(str("yealink"), str("old"))), "T46");
    EXPECT_EQ(s(js_old_model_name(str("yealink"), str("new"))), "");
    // The account tables must exist before a domain is created, and the user needs the domain's
    // row number.
    install_accounts();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    create_user(domain, 0, {str("41")}, str("extensions"), true, false);
    // The values are given by position: button number, type, parameter, pickup, label, identity
    // and mode, as the expected JSON below names them.
    button_list keys{{str("1"), str("line"), str("41"), str("p"), str("Me"), str("i"), str("m")}};
    // The script gets the buttons as an object keyed by button number, and the accounts as a map
    // from name to kind, here "41" to "extensions".
    EXPECT_EQ(s(js_upgrade_buttons(domain, keys, str("yealink"), str("T46"))),
              "{\"buttons\":{\"1\":{\"type\":\"line\",\"parameter\":\"41\",\"pickup\":\"p\",\"label\":\"Me\","
              "\"identity\":\"i\",\"mode\":\"m\"}},\"accounts\":{\"41\":\"extensions\"}}");
    EXPECT_EQ(s(js_upgrade_buttons(domain, keys, str("yealink"), str("buffer"))), "ok");
    // Loading upgrade.js didn't discard the globals of model.js: both scripts run in one context.
    EXPECT_EQ(value("modelLoaded"), "true");
}

TEST_F(device_scripts, check_sync_rps_and_time_zones) {
    // This script lacks the checksync function. Unlike a model script without its function, that
    // logs nothing and gives an empty text.
    store("checksync.js", "system.subscribe = function () { return true; };");
    EXPECT_EQ(s(js_check_sync(str("Yealink"), true)), "");
    store("checksync.js", "system.checksync = function (ua, reboot) { return ua + (reboot ? ';reboot' : ''); };");
    EXPECT_EQ(s(js_check_sync(str("Yealink"), true)), "Yealink;reboot");
    // The result has no ";reboot", so check_sync_event asks without a reboot.
    EXPECT_EQ(s(check_sync_event(str("Snom"))), "Snom");
    EXPECT_EQ(lines(), "");

    // The counter goes up each time the script is loaded, and rpsSeen, assigned without var,
    // becomes a global that can be read back.
    store("rps.js", "var rpsCalls = (typeof rpsCalls == 'number' ? rpsCalls : 0) + 1;\n"
                    "system.rps = function (op, mac, d, http, https) { rpsSeen = [op, mac, d, http, https].join(); };");
    // Without a configured service the script must not even be loaded, so the counter doesn't
    // exist yet.
    rps_register_macs(0, str("0004f2000001"), false);
    EXPECT_EQ(value("typeof rpsCalls"), "undefined") << "no redirection service configured";
    EXPECT_EQ(lines(), "");
    // The direct call doesn't depend on that configuration, and the ports arrive after the domain
    // in the order http, https.
    js_rps(str("add"), str("0004F2000001"), str("pbx.example"), 80, 443);
    EXPECT_EQ(value("rpsSeen"), "add,0004F2000001,pbx.example,80,443");

    std::ifstream file(test_source_file("../data/web/timezones.xml"));
    std::string zones((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The skip leaves the test at this point; the checks above have already run.
    if (zones.empty()) GTEST_SKIP() << "data/web/timezones.xml is missing";
    read_time_zone_text(str(zones.data(), static_cast<int>(zones.size())));
    // The script packs into one text the parameter, the offset with its type, and the number of
    // properties of the zone object.
    store("timezones.js", "system.timezones = function (p, v) { return p + ':' + v['gmt-offset'] + ':' + "
                          "typeof v['gmt-offset'] + ':' + Object.keys(v).length; };");
    std::string berlin = s(js_timezones(str("offset"), parse_ip_address(str("10.0.0.1")), str("Europe/Berlin")));
    // The 19 characters compared are "offset:3600:number:". What follows is the number of
    // properties, which depends on the data file and is left open.
    EXPECT_EQ(berlin.substr(0, 19), "offset:3600:number:") << berlin;
    // An unknown zone doesn't stop the call: the function gets an object without properties.
    EXPECT_EQ(s(js_timezones(str("offset"), str(), str("Nowhere/Else"))), "offset:undefined:undefined:0");
}

TEST_F(device_scripts, acme_challenges_and_operations) {
    // Here the script exists without an acme function: the challenge gets an empty answer and the
    // log says so.
    store("acme.js", "var seen = [];\n");
    EXPECT_EQ(s(js_acme_challenge(str("/.well-known/acme-challenge/abc"))), "");
    std::string logged = lines();
    EXPECT_NE(logged.find("ACME Challenge"), std::string::npos) << logged;
    // The second version answers challenges with the token it was given and notes the other
    // operations with the number of names. The answer below shows that the token is the whole
    // request path.
    store("acme.js", "var seen = [];\n"
                     "system.acme = function (r) {\n"
                     "  if (r.operation == 'challenge') return 'answer ' + r.token;\n"
                     "  seen.push(r.operation + ':' + r.names.length + ':' + r.names.join('|'));\n"
                     "};");
    EXPECT_EQ(s(js_acme_challenge(str("/.well-known/acme-challenge/abc"))),
              "answer /.well-known/acme-challenge/abc");
    js_acme_create({str("a.example"), str("b.example"), str("c.example")});
    EXPECT_EQ(value("seen.join()"), "") << "nothing is ordered while acme_url is empty";
    ctrl_write_setting(setting_acme_url, str("https://localhost:14000/dir"));
    // Three names lead to three separate create calls of one name each, as the expected list
    // shows.
    js_acme_create({str("a.example"), str("b.example"), str("c.example")});
    // An empty name is dropped from the list, but the operation still reaches the script, with 0
    // names.
    js_acme_delete({str()});
    js_acme_renew(str("d.example"));
    js_acme_refresh({str("e.example")});
    EXPECT_EQ(value("seen.join()"),
              "create:1:a.example,create:1:b.example,create:1:c.example,delete:0:,renew:1:d.example,"
              "refresh:1:e.example");
    // Emptied again, so that later tests in this process start without an ACME service.
    ctrl_write_setting(setting_acme_url, str());
    EXPECT_EQ(lines(), "");
}

TEST_F(device_scripts, pnp_file_renders_templates_for_devices) {
    install_accounts();
    create_domain({str("pbx.example")});
    int32_t domain = find_domain_exact(str("pbx.example"));
    create_user(domain, 0, {str("41")}, str("extensions"), true, false);
    // The row ties a MAC address to a redirection token. The template cases below reach it through
    // the mac attribute.
    db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.new_row(false);
    macs.set(row, str("adr"), str("0004F2000001"), db_write::none);
    macs.set(row, str("rps"), str("rps-token"), db_write::none);
    // The template shows the model, the rps value and each account in brackets, so one line of
    // output tells all three apart. Absent values leave their place empty.
    store("t.xml", "<a>{get model}|{get rps}|{loop-start}[{get account}]{loop-end}</a>");
    store("ip.txt", "{get ip}");
    struct pnp_case {
        const char* request;
        const char* result;
    } cases[] = {
        {"{filename: 't.xml', attributes: {model: 'A&B'}}", "<a>A&B||</a>"},
        {"{filename: 't.xml', encoding: 'xml', attributes: {model: 'A&B'}}", "<a>A&amp;B||</a>"},
        {"{filename: 't.xml', encoding: 5, attributes: {model: 'A&B', n: 5}}", "<a>A&B||</a>"},
        {"{filename: 't.xml', domain: 'pbx.example', users: ['41', '41', 'nobody']}", "<a>||[41]</a>"},
        {"{filename: 't.xml', attributes: {mac: '0004F2000001'}}", "<a>|1|</a>"},
        {"{filename: 't.xml', attributes: {mac: '0004F2000001', rps: ''}}", "<a>||</a>"},
        {"{filename: 't.xml', attributes: {mac: '0004F2000002'}}", "<a>||</a>"},
        {"{filename: '../x'}", ""},
        {"{encoding: 'xml'}", ""},
        {"'t.xml'", ""},
    };
    // As an administrator's posted script calls it.
    for (const pnp_case& c : cases) {
        // The result goes into a global, since the call below only reports whether the script ran.
        std::string script = std::string("var rendered = system.pnpFile(") + c.request + ");";
        // This must be true for the refused requests as well: pnpFile answers them with an empty
        // text and doesn't throw.
        ASSERT_TRUE(js_run_rest_script(str(script.c_str()))) << c.request;
        EXPECT_EQ(value("rendered"), c.result) << c.request;
    }
    // The renderer prints only address bytes (4 or 16) as an address.
    EXPECT_EQ(value("system.pnpFile({filename: 'ip.txt', attributes: {ip: '10.0.0.1'}})"), "10.0.0.1");
}

}  // namespace
