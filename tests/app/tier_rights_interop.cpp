// No administrator climbs to a higher tier, against the server program
// over HTTPS with curl and headless Chromium: the domain administrator
// "boss" of "pbx.example" and the system administrator "ops" store copies
// of web files for the tiers above them to see.
//
// Pages: the copy of "dom_index.htm" that boss stored (an inline script
// that would create a system administrator, an inline handler) reaches
// boss alone; the super administrator and ops working on the domain get
// the system's page.  Every page carries the page policy, under which
// Chromium runs none of boss's inline script or handler while the page's
// own data: picture and blob: sound still load, and the shipped pages
// (the welcome page, the three start pages, the editors, edit mode) log
// no console error.  A text file is no script for the page stored beside
// it.
//
// Scripts: ops may store, change or delete none of the system's files that
// the server runs (a script, "manifest.json"), while other files stay
// ops's; a domain or an account gets no copy of a script at all, in any
// spelling a browser might run (case, ".mjs" and ".cjs", trailing dots
// and slashes, escapes) and on any path (the web templates of every scope,
// the page templates, the classic form, a domain restore); the
// super administrator's own copy of one is served as a file of unknown
// type, and every answer (pages, files, REST, downloads, errors, 304)
// says "X-Content-Type-Options: nosniff".  ops's copies of the sign-in
// and start pages that load ops's scripts (by a name the server refused,
// and by a name it took but that is no script) run none of them when the
// super administrator signs in in Chromium; the
// script that the super administrator stores reads no `pw_pass` (nor an
// administrator's password: scripts reach no "admins").  The value
// `pw_pass` holds is no login, by the REST proof nor by Basic credentials;
// a `pw_pass` in the MD5 form of older versions logs in and is stored
// salted from then on, as is every new password.
//
// The tenant's host name: boss's copy of the sign-in page (it loads a
// module of boss's) is served inside the domain's sessions only; the
// super administrator signing in at "pbx.example" in Chromium
// (tenant_sign_in.py) gets the system's page, and no module of boss's
// makes a system administrator with the new session.
//
// The whole configuration: only the super administrator downloads and
// restores "pbx.tar"; ops keeps the domain backups; nobody reads `random`
// (the key of the enciphered values) and only the super administrator
// writes it.  The archives and the answers that hold a session, a login
// token or credentials are kept by no cache, and HTML pages say
// "X-Frame-Options: SAMEORIGIN".
//
// Names and settings: no administrator takes another's name (the super
// administrator's included); a user writes only the columns of a user's
// own settings.  A request of another site, told by its Sec-Fetch-Site in
// any case or in a list, acts with no session, and the session's answer
// sends one Cache-Control line.
//
// Senders: a WebSocket chat or video message of 40 reaches 41 as 40's,
// whatever "src" it names (Python websockets, tests/rest/websocket_client.py).
//
// The tier read once: a right password from outside its whitelist (curl
// from 127.0.0.2) and an extension's password that a second factor guards
// reach neither the software update nor a page's built-in text, and sign
// in to no session for the classic template and translation saves.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../super_password_form.h"
#include "../test_util.h"
#include "browser_peer.h"
#include "core/escape.h"
#include "core/file.h"
#include "rest_over_https.h"

namespace {

// The policy every page carries, exactly.
const std::string page_policy_value =
    "default-src 'self'; script-src 'self'; img-src 'self' data: blob:; media-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'self'";

// boss's page for the tiers above: an inline script that would make
// "mallory" a system administrator with the viewer's session, an inline
// handler, and a picture of the page's own (a data: URL).
const char* const planted_page =
    "<!DOCTYPE html><html><head><title>planted</title></head><body>\n"
    "<p id=\"planted\">planted</p>\n"
    "<button id=\"bait\" type=\"button\" onclick=\"document.title='handler ran'\">bait</button>\n"
    "<img id=\"picture\" alt=\"a dot\" src=\"data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAMAAAADCAIAAADZSiLoAAAAEElEQVR4nGP4z8AAQQxYWACPjgj4kWPEuQAAAABJRU5ErkJggg==\">\n"
    "<script>document.title = 'inline ran'; fetch('/rest/system/administrators', {method: 'POST', headers: "
    "{'Content-Type': 'application/json'}, body: JSON.stringify({name: 'mallory', password: 'Mallory-Pw-12'})});"
    "</script>\n"
    "</body></html>\n";

void tier_rows(int32_t domain, int32_t a40, int32_t a41) {
    set_extension_column(a40, "web_pass", "Web40-Pass-1");
    set_extension_column(a40, "first_name", "Ann");
    set_extension_column(a40, "display_name", "Lee");
    set_extension_column(a41, "web_pass", "Web41-Pass-1");
    add_admin_row("boss", domain, "Boss-Pw-1");
    add_admin_row("ops", 0, "Ops-Pw-1");
}

class tier_rights : public rest_over_https {
protected:
    // The server with the rows above, and the sessions of the super
    // administrator ("super", its first password), boss and ops.
    void start_with_sessions() {
        ASSERT_NO_FATAL_FAILURE(start_server("tier_rights", tier_rows));
        ASSERT_EQ(log_in_super("super").size(), 22u);
        ASSERT_EQ(log_in("boss", "boss@pbx.example", "Boss-Pw-1").size(), 22u);
        ASSERT_EQ(log_in("ops", "ops", "Ops-Pw-1").size(), 22u);
    }
    // The head of a GET of `who`.
    std::string head(const std::string& who, const std::string& path) const {
        return run_command(curl(who) + "-D - -o /dev/null " + url(path));
    }
    // The heads of GETs of `who`, in one connection, in order.
    std::vector<std::string> heads(const std::string& who, const std::vector<std::string>& paths) const {
        std::string command = curl(who) + "-D -";
        for (const std::string& path : paths) command += " -o /dev/null " + url(path);
        const std::string out = run_command(command);
        std::vector<std::string> found;
        for (size_t at = out.find("HTTP/1.1 "); at != std::string::npos;) {
            const size_t next = out.find("\r\n\r\nHTTP/1.1 ", at);
            found.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next + 4 - at));
            at = next == std::string::npos ? next : next + 4;
        }
        return found;
    }
    // The report of tenant_sign_in.py: the super administrator signs in in
    // Chromium at the server's origin under that host name.
    // `paths` (separated by ",") are opened once signed in.
    std::string super_sign_in(const std::string& host, const std::string& paths = "") const {
        const std::string spki = certificate_spki(https_port);
        if (spki.empty()) return "no certificate";
        return run_command("timeout 150 " + std::string(debian_python3) +
                           " " CALVORN_SOURCE_DIR "/tests/app/tenant_sign_in.py https://" + host + ":" +
                           std::to_string(https_port) + " '" + spki + "' admin '" + first_password() + "' '" + paths +
                           "' 2>&1");
    }
};

// A system script that writes the super administrator's credential, ops's
// password and the administrator's name to a file for anybody to collect.
const char* const credential_script =
    "var a = {name: 'admins', tableGet: system.tableGet, tableSearch: system.tableSearch};\n"
    "system.writeFile('proof.txt', '[' + String(system.setting('pw_pass')) + '|' + "
    "a.tableGet(a.tableSearch('name', 'ops')[0], 'password') + '|' + system.setting('pw_user') + ']');\n";


}  // namespace

TEST_F(tier_rights, a_page_stored_below_reaches_no_higher_tier_and_runs_no_inline_script) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    ASSERT_EQ(store("boss", "/rest/domain/pbx.example", "dom_index.htm", planted_page), "true");
    for (const char* who : {"super", "ops"})
        ASSERT_EQ(as(who, "POST", "/rest/system/session", R"({"name":"domain","value":"pbx.example"})"), "true")
            << who;
    for (const char* who : {"super", "ops", "boss"}) {
        const std::string page = as(who, "GET", "/dom_index.htm");
        EXPECT_EQ(text_count(page, "id=\"planted\""), std::string(who) == "boss" ? 1 : 0) << who << page.substr(0, 400);
        const std::string h = head(who, "/dom_index.htm");
        EXPECT_NE(h.find("\r\nContent-Security-Policy: " + page_policy_value + "\r\n"), std::string::npos) << who << h;
        EXPECT_NE(h.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << who << h;
    }
    for (const char* path : {"/welcome.htm", "/nowhere.htm"})
        EXPECT_NE(head("nobody", path).find("\r\nContent-Security-Policy: " + page_policy_value + "\r\n"),
                  std::string::npos)
            << path;

    // A text file is no script for a page, even where the super
    // administrator stored both (a system administrator's copies it would
    // not see at all).
    ASSERT_EQ(store("super", "/rest/system", "probe.txt", "document.title = 'text ran';"), "true");
    ASSERT_EQ(store("super", "/rest/system", "probe.htm",
                    "<!DOCTYPE html><html><head><title>probe</title><script src=\"probe.txt\"></script></head>"
                    "<body></body></html>"),
              "true");

    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string out = run_command(
        "timeout 200 " + std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/app/page_policy.py https://localhost:" +
        std::to_string(https_port) + " '" + spki + "' admin '" + first_password() +
        "' boss@pbx.example Boss-Pw-1 40@pbx.example Web40-Pass-1 pbx.example 2>&1");
    EXPECT_EQ(reported(out, "landed super"), "reg_index.htm") << out;
    for (const char* page : {"nobody welcome.htm", "nobody makecall.htm", "super reg_index.htm",
                             "super reg_classic.htm", "super reg_templates.htm", "super reg_translations.htm",
                             "super dom_classic.htm", "super dom_index.htm", "user usr_index.htm",
                             "user usr_classic.htm"})
        EXPECT_EQ(reported(out, std::string("errors ") + page), "0 ") << page << "\n" << out;
    EXPECT_EQ(text_count(out, "errors super reg_classic.htm 0 \n"), 2) << "edit mode too\n" << out;
    EXPECT_EQ(reported(out, "switched"), "200 true") << out;
    EXPECT_EQ(reported(out, "planted super"), "0") << out;
    EXPECT_EQ(reported(out, "probe"), "probe") << out;
    EXPECT_EQ(reported(out, "landed admin"), "dom_index.htm") << out;
    EXPECT_NE(reported(out, "errors admin dom_index.htm").find("Content Security Policy"), std::string::npos) << out;
    EXPECT_EQ(reported(out, "planted admin"), "1") << out;
    EXPECT_EQ(reported(out, "title admin"), "planted") << out;
    EXPECT_EQ(reported(out, "handler"), "planted") << out;
    EXPECT_EQ(reported(out, "picture"), "3") << out;
    EXPECT_EQ(reported(out, "sound"), "1") << out;
    const std::string admins = as("super", "GET", "/rest/system/administrators");
    EXPECT_EQ(text_count(admins, "mallory"), 0) << admins;
    EXPECT_EQ(text_count(admins, "\"name\":\"ops\""), 1) << admins;
}

TEST_F(tier_rights, only_the_super_administrator_stores_what_the_server_runs_and_no_stored_value_logs_in) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string script = "{\"content\":\"" + text_of(json_escape(str(credential_script))) + "\"}";
    for (const char* path : {"/rest/system/webtempl?name=stats.js", "/rest/system/webtempl?name=manifest.json",
                             "/rest/system/pagetemplate/stats.js"})
        EXPECT_EQ(status("ops", "POST", path, script), "403 0") << path;
    EXPECT_EQ(status("ops", "DELETE", "/rest/system/webtempl?name=stats.js"), "403 0");
    EXPECT_EQ(store("ops", "/rest/system", "notes.htm", "<p>notes</p>"), "true") << "the other files stay ops's";
    EXPECT_EQ(status("boss", "POST", "/rest/domain/pbx.example/webtempl?name=stats.js", script), "403 0")
        << "a domain's copy, which nothing would run";

    // The super administrator's script runs and reads no credential.
    EXPECT_EQ(as("super", "POST", "/rest/system/webtempl?name=stats.js", script), "true");
    const std::string proof_file = server.dir + "/proof.txt";
    EXPECT_TRUE(file_holds(proof_file, "]", 10)) << server.lines_with("cript");
    EXPECT_EQ(case_file_text(proof_file), "[||admin]");

    // The stored value logs nobody in; the password does.
    const std::string stored = setting("pw_pass");
    ASSERT_TRUE(is_super_password_of(stored, first_password())) << stored;
    EXPECT_EQ(run_command(curl("thief") + "-H 'Content-Type: application/json' -d '{\"name\":\"auth\",\"value\":\"admin " +
                          stored + "\"}' " + url("/rest/system/session")),
              "\"\"");
    const std::string basic = curl("nobody") + "-o /dev/null -w '%{http_code}' " + url("/rest/system/administrators");
    EXPECT_EQ(run_command(basic + " -u 'admin:" + stored + "'"), "403");
    EXPECT_EQ(run_command(basic + " -u 'admin:" + first_password() + "'"), "200");
}

TEST_F(tier_rights, an_md5_password_of_older_versions_logs_in_once_and_is_kept_salted) {
    ASSERT_NO_FATAL_FAILURE(
        start_server("tier_legacy", tier_rows, "<pw_pass>" + md5_text("Legacy-Pass-61") + "</pw_pass>"));
    EXPECT_EQ(setting("pw_pass"), md5_text("Legacy-Pass-61"));
    EXPECT_EQ(log_in("super", "admin", "Legacy-Pass-61").size(), 22u);
    EXPECT_TRUE(is_super_password_of(setting("pw_pass"), "Legacy-Pass-61")) << setting("pw_pass");
    EXPECT_EQ(log_in("again", "admin", "Legacy-Pass-61").size(), 22u);
    const std::string basic = curl("nobody") + "-o /dev/null -w '%{http_code}' " + url("/rest/system/administrators");
    EXPECT_EQ(run_command(basic + " -u 'admin:Legacy-Pass-61'"), "200");
    EXPECT_EQ(run_command(basic + " -u 'admin:" + md5_text("Legacy-Pass-61") + "'"), "403");

    EXPECT_EQ(as("super", "POST", "/rest/system/config", R"({"pw_pass":"Next-Pass-73"})"), "{}");
    EXPECT_TRUE(is_super_password_of(setting("pw_pass"), "Next-Pass-73")) << setting("pw_pass");
    EXPECT_EQ(log_in("next", "admin", "Next-Pass-73").size(), 22u);
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=pw_pass"), "true");
}

TEST_F(tier_rights, a_tenants_copies_run_in_no_sign_in_at_its_host_name) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    ASSERT_EQ(log_in("u40", "40@pbx.example", "Web40-Pass-1").size(), 22u);
    std::string page = case_file_text(CALVORN_SOURCE_DIR "/data/web/welcome.htm");
    const size_t head_end = page.find("</head>");
    ASSERT_NE(head_end, std::string::npos);
    page.insert(head_end, "<script type=\"module\" src=\"js/planted.js?v=1\"></script>\n");
    ASSERT_EQ(store("boss", "/rest/domain/pbx.example", "welcome.htm", page), "true");
    // What the module would do: with the session that the sign-in makes,
    // make "mallory" a system administrator.
    const std::string module =
        "const original = window.fetch.bind(window);\n"
        "document.documentElement.dataset.planted = 'ran';\n"
        "window.fetch = async (url, options) => {\n"
        "  const answer = await original(url, options);\n"
        "  if (String(url).includes('/rest/system/session') && options && options.method === 'POST')\n"
        "    await original('/rest/system/administrators', {method: 'POST', headers: {'Content-Type': "
        "'application/json'}, body: JSON.stringify({name: 'mallory', password: 'Mallory-Pw-12'})});\n"
        "  return answer;\n"
        "};\n";
    const std::string body = "{\"content\":\"" + text_of(json_escape(str(module.c_str()))) + "\"}";
    EXPECT_EQ(status("boss", "POST", "/rest/domain/pbx.example/webtempl?name=js/planted.js", body), "403 0");
    EXPECT_EQ(status("u40", "POST", "/rest/user/40@pbx.example/webtempl?name=js/planted.js", body), "403 0");
    as("boss", "POST", "/dom_classic.htm?templates=1&page=js/formed.js&content=formed();");
    EXPECT_EQ(as("boss", "GET", "/rest/domain/pbx.example/webtempl").find(".js"), std::string::npos)
        << "the classic form stores no script either";

    // At the tenant's host name without a session: the system's page.
    const std::string port = std::to_string(https_port);
    const std::string tenant = curl("nobody") + "-H 'Host: pbx.example:" + port + "' https://localhost:" + port;
    EXPECT_EQ(text_count(run_command(tenant + "/welcome.htm"), "planted"), 0);
    EXPECT_EQ(text_count(run_command(tenant + "/js/planted.js?v=1"), "mallory"), 0);
    // Inside the domain's sessions, the domain's page.
    EXPECT_EQ(text_count(as("boss", "GET", "/welcome.htm"), "js/planted.js"), 1);
    EXPECT_EQ(text_count(as("u40", "GET", "/welcome.htm"), "js/planted.js"), 1);
    EXPECT_EQ(text_count(as("super", "GET", "/welcome.htm"), "planted"), 0);

    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string out = super_sign_in("pbx.example");
    EXPECT_EQ(reported(out, "planted"), "0") << out;
    EXPECT_EQ(reported(out, "ran"), "-") << out;
    EXPECT_EQ(reported(out, "landed"), "reg_index.htm") << out;
    EXPECT_EQ(text_count(as("super", "GET", "/rest/system/administrators"), "mallory"), 0);
}

TEST_F(tier_rights, the_whole_configuration_its_key_and_the_places_it_writes_are_the_super_administrators) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string tar = "\r\nContent-Type: application/x-tar\r\n";
    const std::string no_store = "\r\nCache-Control: no-store\r\n";
    EXPECT_EQ(head("ops", "/pbx.tar").find(tar), std::string::npos) << head("ops", "/pbx.tar");
    const std::string archive = server.dir + "/backup.tar";
    const std::string got = run_command(curl("super") + "-D - -o " + archive + " " + url("/pbx.tar"));
    EXPECT_NE(got.find(tar), std::string::npos) << got;
    EXPECT_NE(got.find(no_store), std::string::npos) << got;
    ASSERT_GT(case_file_text(archive).size(), 1024u);
    // The domain backups stay every system administrator's.
    for (const char* path : {"/domain.tar?domain=pbx.example", "/rest/system/domains/pbx.example"}) {
        const std::string h = head("ops", path);
        EXPECT_NE(h.find(tar), std::string::npos) << path << h;
        EXPECT_NE(h.find(no_store), std::string::npos) << path << h;
    }
    // ops's restore is not taken (it would run inside the request).
    const std::string restore = "-o /dev/null -F savetar=1 -F 'tar=@" + archive + "' " + url("/reg_classic.htm");
    run_command(curl("ops") + restore);
    EXPECT_EQ(server.log_count("Configuration: Successfully loaded configuration"), 0);

    // The key of the enciphered values: read by nobody, written by the
    // super administrator only.
    const std::string random = setting("random");
    ASSERT_GE(random.size(), 20u);
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=random"), "false");
    EXPECT_EQ(as("super", "GET", "/rest/system/config?name=RANDOM"), "false");
    EXPECT_EQ(text_count(as("ops", "GET", "/rest/system/config"), "\"random\":false"), 1);
    EXPECT_EQ(text_count(as("ops", "GET", "/rest/system/config"), random), 0);
    EXPECT_EQ(status("ops", "POST", "/rest/system/config", R"({"log_keep":"9","random":"AAAAAAAAAAAAAAAAAAAAAA=="})"),
              "403 0");
    as("ops", "POST", "/reg_classic.htm", "save=save&random=AAAAAAAAAAAAAAAAAAAAAA%3D%3D");
    EXPECT_EQ(setting("random"), random);
    EXPECT_NE(setting("log_keep"), "9");

    // Where the server writes its log, the TLS keys and the recordings (any
    // path, with what callers send in them) and where the super
    // administrator may sign in from: the super administrator's settings
    // too, by REST and by the classic form.
    const struct {
        const char* name;
        std::string value;
    } own_settings[] = {{"log_filename", server.dir + "/elsewhere/$d.log"},
                        {"key_log_file", server.dir + "/keys.txt"},
                        {"record_location", server.dir + "/elsewhere/$a.wav"},
                        {"pw_adr", "192.0.2.1"}};
    for (const auto& own : own_settings) {
        SCOPED_TRACE(own.name);
        const std::string before = setting(own.name);
        const std::string member = std::string("\"") + own.name + "\":\"" + own.value + "\"";
        EXPECT_EQ(status("ops", "POST", "/rest/system/config", "{\"log_keep\":\"9\"," + member + "}"), "403 0");
        EXPECT_EQ(status("ops", "PUT", "/rest/system/config", "{" + member + "}"), "403 0");
        as("ops", "POST", "/reg_classic.htm", "save=save&" + std::string(own.name) + "=" + own.value);
        EXPECT_EQ(setting(own.name), before);
        EXPECT_NE(as("ops", "GET", "/rest/system/config?name=" + std::string(own.name)), "");
    }
    EXPECT_NE(setting("log_keep"), "9");
    EXPECT_EQ(status("super", "POST", "/rest/system/config",
                     "{\"record_location\":\"" + own_settings[2].value + "\"}"),
              "200 2");
    EXPECT_EQ(setting("record_location"), own_settings[2].value);

    // Answers that hold a secret are kept by no cache; pages frame only
    // in the installation's own.
    const std::string login = run_command(curl("probe") +
                                          "-D - -H 'Content-Type: application/json' -d "
                                          "'{\"name\":\"auth\",\"value\":\"boss@pbx.example " +
                                          md5_text("Boss-Pw-1") + "\"}' " + url("/rest/system/session"));
    EXPECT_NE(login.find(no_store), std::string::npos) << login;
    const std::string credentials = head("boss", "/rest/domain/pbx.example/account/40/login_cred");
    EXPECT_NE(credentials.find(no_store), std::string::npos) << credentials;
    for (const char* who : {"nobody", "super"})
        EXPECT_NE(head(who, "/welcome.htm").find("\r\nX-Frame-Options: SAMEORIGIN\r\n"), std::string::npos) << who;

    // The super administrator's restore is taken.
    run_command(curl("super") + restore);
    EXPECT_EQ(server.log_count_within("Configuration: Successfully loaded configuration", 60), 1)
        << server.lines_with("Configuration");
}

namespace {

// The spellings of a script's name that a browser could run, as a query
// parameter gives them (URL-encoded) and as the name they store.
struct script_spelling {
    const char* query;
    const char* name;
};
const script_spelling script_spellings[] = {
    {"js/hook.JS", "js/hook.JS"},         {"js/hook.mjs", "js/hook.mjs"},       {"js/hook.cjs", "js/hook.cjs"},
    {"js/Hook.MJS", "js/Hook.MJS"},       {"js/hook.js.", "js/hook.js."},       {"js/hook.js/", "js/hook.js/"},
    {"js/hook.js..%2F", "js/hook.js../"}, {"js/hook.js%252E", "js/hook.js%2E"}, {"js/hook%252Ejs", "js/hook%2Ejs"},
    {"js/hook.js%2520", "js/hook.js%20"}, {"js/hook.js%2500", "js/hook.js%00"}, {"hook.js.", "hook.js."},
};

// The name as a query parameter gives it: "%" escaped.
std::string query_of(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

// A path segment of the name: "/" and "%" escaped.
std::string segment_of(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '/' ? std::string("%2F") : c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

}  // namespace

TEST_F(tier_rights, no_tier_below_the_super_administrator_stores_a_script_in_any_spelling_or_path) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    ASSERT_EQ(log_in("u40", "40@pbx.example", "Web40-Pass-1").size(), 22u);
    const std::string script = "{\"content\":\"document.title = 'hooked';\"}";
    for (const script_spelling& k : script_spellings) {
        const std::string q = k.query;
        EXPECT_EQ(status("ops", "POST", "/rest/system/webtempl?name=" + q, script), "403 0") << k.name;
        EXPECT_EQ(
            status("ops", "POST", "/rest/system/pagetemplate/" + segment_of(k.name), "\"document.title = 'hooked';\""),
            "403 0")
            << k.name;
        EXPECT_EQ(status("boss", "POST", "/rest/domain/pbx.example/webtempl?name=" + q, script), "403 0") << k.name;
        EXPECT_EQ(status("u40", "POST", "/rest/user/40@pbx.example/webtempl?name=" + q, script), "403 0") << k.name;
        as("ops", "POST", "/reg_classic.htm?templates=1&page=" + q + "&content=hooked();");
        as("boss", "POST", "/dom_classic.htm?templates=1&page=" + q + "&content=hooked();");
    }
    // A domain restore that holds a copy of a script stores none of it.
    ASSERT_EQ(store("boss", "/rest/domain/pbx.example", "hooknotes.htm", "<p>notes</p>"), "true");
    const std::string archive = server.dir + "/domain.tar", planted = server.dir + "/planted.tar";
    ASSERT_EQ(
        run_command(curl("ops") + "-o " + archive + " -w '%{http_code}' " + url("/rest/system/domains/pbx.example")),
        "200");
    const std::string rewrite = server.dir + "/rewrite.py";
    std::ofstream(rewrite) << "import io, sys, tarfile\n"
                              "with tarfile.open(sys.argv[1]) as a, tarfile.open(sys.argv[2], 'w') as b:\n"
                              "    for m in a.getmembers():\n"
                              "        data = a.extractfile(m).read() if m.isfile() else None\n"
                              "        if data is not None:\n"
                              "            data = data.replace(b'hooknotes.htm', b'js/hook.js.')\n"
                              "            m.size = len(data)\n"
                              "        b.addfile(m, io.BytesIO(data) if data is not None else None)\n";
    ASSERT_EQ(run_command(std::string(debian_python3) + " " + rewrite + " " + archive + " " + planted + " && echo ok"),
              "ok\n");
    ASSERT_NE(run_command("tar -xOf " + planted + " | grep -c 'js/hook.js[.]'"), "0\n");
    EXPECT_EQ(run_command(curl("ops") + "-o /dev/null -w '%{http_code}' -X PUT --data-binary @" + planted + " " +
                          url("/rest/system/domains/pbx.example")),
              "200");

    const std::string listed = as("super", "GET", "/rest/system/webtempl");
    EXPECT_EQ(text_count(listed, "hook"), text_count(listed, "hooknotes.htm")) << listed;
    EXPECT_GE(text_count(listed, "hooknotes.htm"), 1) << listed;

    // The super administrator's copy is stored, and served to every tier
    // as a file of unknown type that no browser runs.
    EXPECT_EQ(store("super", "/rest/system", "js/hook.JS", "document.title = 'hooked';"), "true");
    for (const char* who : {"nobody", "u40", "boss", "ops", "super"}) {
        const std::string h = head(who, "/js/hook.JS");
        EXPECT_EQ(h.rfind("HTTP/1.1 200 Ok\r\n", 0), 0u) << who << h;
        EXPECT_NE(h.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos) << who << h;
        EXPECT_EQ(text_count(h, "\r\nX-Content-Type-Options: nosniff\r\n"), 1) << who << h;
    }
    // Every answer says so: pages, files, REST, downloads, errors, 304.
    const std::string logo = head("nobody", "/img/logo.svg");
    const size_t at = logo.find("Last-Modified: ");
    ASSERT_NE(at, std::string::npos) << logo;
    const std::string since = logo.substr(at + 15, logo.find("\r\n", at) - at - 15);
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"nobody", "/welcome.htm"},
        {"nobody", "/css/client.css"},
        {"nobody", "/rest/system/config"},
        {"nobody", "/rest/system/administrators"},
        {"nobody", "/img/nothing.png"},
        {"nobody", "/reg_index.htm"},
        {"ops", "/domain.tar?domain=pbx.example"},
        {"super", "/pbx.tar"},
        {"boss", "/rest/domain/pbx.example/settings"},
        {"u40", "/rest/domain/pbx.example/account/40/user_settings"},
    };
    for (const auto& [who, path] : answers)
        EXPECT_EQ(text_count(head(who, path), "\r\nX-Content-Type-Options: nosniff\r\n"), 1) << who << " " << path;
    const std::string not_modified =
        run_command(curl("nobody") + "-D - -o /dev/null -H 'If-Modified-Since: " + since + "' " + url("/img/logo.svg"));
    EXPECT_EQ(not_modified.rfind("HTTP/1.1 304 Not Modified\r\n", 0), 0u) << not_modified;
    EXPECT_EQ(text_count(not_modified, "\r\nX-Content-Type-Options: nosniff\r\n"), 1) << not_modified;
}

namespace {

// A document a browser would run, whatever its name says it is.
const char* const planted_document =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:h=\"http://www.w3.org/1999/xhtml\"><script>"
    "fetch('/rest/system/textedit?path=svg_proof.txt', {method: 'POST', body: 'x'});</script>"
    "<h:script>fetch('/rest/system/administrators', {method: 'POST', body: '{}'});</h:script></svg>";

// The kinds of documents that can carry script, in the spellings that the
// script-name rule knows (case, trailing dots and blanks, escapes): every
// one is stored at every storing path below.
const char* const document_kinds[] = {".svg",   ".SVG", ".svgz", ".xml",   ".XML.",
                                      ".xhtml", ".xsl", ".HTML", ".html.", ".svg%20"};

// A path by which a tier below the super administrator stores a copy, and
// who reads it back: the one who stored it (a domain's copy its
// administrator, an account's its user).
struct storing_path {
    const char* who;
    const char* reader;
    const char* prefix;  // of the names this path stores
    enum { rest, page_template, classic_form } how;
    const char* scope;  // REST: "/rest/system" and the like; a form: its page
};
const storing_path storing_paths[] = {
    {"ops", "ops", "img/sa", storing_path::rest, "/rest/system"},
    {"ops", "ops", "st", storing_path::page_template, "/rest/system"},
    {"ops", "ops", "sf", storing_path::classic_form, "/reg_classic.htm"},
    {"ops", "boss", "img/sd", storing_path::rest, "/rest/domain/pbx.example"},
    {"boss", "boss", "img/da", storing_path::rest, "/rest/domain/pbx.example"},
    {"boss", "u40", "df", storing_path::classic_form, "/dom_classic.htm"},
    {"u40", "u40", "img/ua", storing_path::rest, "/rest/user/40@pbx.example"},
};

const char* const sandbox_line = "\r\nContent-Security-Policy: sandbox; default-src 'none'\r\n";
const char* const download_line = "\r\nContent-Disposition: attachment\r\n";

}  // namespace

// Against the server program with curl, one server for every case: the
// stored documents of every tier below the super administrator run
// nothing (every storing path and every kind of document that can carry
// script, by every spelling: sandboxed and answered as a download; an
// upload, a picture, a greeting sandboxed too; the super administrator's
// own copy sandboxed but shown), no copy reaches a higher tier (the super
// administrator sees neither a system administrator's document nor its
// page copy; before a sign-in only its own copy of a sign-in page), a
// system administrator starts no software update (its progress it still
// reads), no administrator takes a name that equals another's once blanks,
// case, invisible characters and look-alike letters are left out, and a
// guest login that no script takes is answered at once.
TEST_F(tier_rights, stored_documents_run_nothing_and_the_top_rights_stay_the_super_administrators) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    ASSERT_EQ(log_in("u40", "40@pbx.example", "Web40-Pass-1").size(), 22u);

    // Every document at every storing path, read back by its reader.
    std::map<std::string, std::vector<std::string>> read_by;
    for (const storing_path& p : storing_paths) {
        for (const char* kind : document_kinds) {
            const std::string name = std::string(p.prefix) + "-k" + kind;
            std::string answer;
            if (p.how == storing_path::rest) {
                answer = store(p.who, p.scope, query_of(name), planted_document);
            } else if (p.how == storing_path::page_template) {
                answer = as(p.who, "POST", std::string(p.scope) + "/pagetemplate/" + segment_of(name),
                            "\"" + text_of(json_escape(str(planted_document))) + "\"");
            } else {
                answer = run_command(curl(p.who) + "-o /dev/null -w '%{http_code}' --data-urlencode templates=1 " +
                                     "--data-urlencode 'page=" + name + "' --data-urlencode 'content@" +
                                     body_file(planted_document) + "' " + url(p.scope));
            }
            EXPECT_TRUE(answer == "true" || answer == "{}" || answer == "200")
                << p.who << " " << name << ": " << answer;
            read_by[p.reader].push_back("/" + name);
        }
    }
    for (const auto& [reader, paths] : read_by) {
        const std::vector<std::string> answers = heads(reader, paths);
        ASSERT_EQ(answers.size(), paths.size()) << reader;
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string& h = answers[i];
            EXPECT_EQ(h.rfind("HTTP/1.1 200 ", 0), 0u) << reader << " " << paths[i] << "\n" << h;
            EXPECT_EQ(text_count(h, sandbox_line), 1) << reader << " " << paths[i] << "\n" << h;
            EXPECT_EQ(text_count(h, download_line), 1) << reader << " " << paths[i] << "\n" << h;
            EXPECT_EQ(text_count(h, "javascript"), 0) << reader << " " << paths[i] << "\n" << h;
        }
    }
    // A domain restore keeps the documents' policy.
    const std::string archive = server.dir + "/documents.tar";
    ASSERT_EQ(
        run_command(curl("ops") + "-o " + archive + " -w '%{http_code}' " + url("/rest/system/domains/pbx.example")),
        "200");
    EXPECT_EQ(run_command(curl("ops") + "-o /dev/null -w '%{http_code}' -X PUT --data-binary @" + archive + " " +
                          url("/rest/system/domains/pbx.example")),
              "200");
    const std::vector<std::string> restored = heads("boss", {"/img/da-k.svg", "/img/sd-k.xml"});
    ASSERT_EQ(restored.size(), 2u);
    for (const std::string& h : restored) {
        EXPECT_EQ(text_count(h, sandbox_line), 1) << h;
        EXPECT_EQ(text_count(h, download_line), 1) << h;
    }

    // The super administrator sees none of them, nor ops's copy of its
    // start page; its own document is sandboxed but shown, to every tier.
    EXPECT_EQ(heads("super", {"/img/sa-k.svg"})[0].rfind("HTTP/1.1 404 ", 0), 0u);
    ASSERT_EQ(store("ops", "/rest/system", "reg_index.htm", "<html><body id=\"planted\">ops</body></html>"), "true");
    EXPECT_EQ(text_count(as("ops", "GET", "/reg_index.htm"), "planted"), 1);
    EXPECT_EQ(text_count(as("super", "GET", "/reg_index.htm"), "planted"), 0);
    ASSERT_EQ(store("super", "/rest/system", "img/top.svg", planted_document), "true");
    for (const char* who : {"super", "ops", "boss", "u40", "nobody"}) {
        const std::string h = heads(who, {"/img/top.svg"})[0];
        EXPECT_NE(h.find("\r\nContent-Type: image/svg+xml\r\n"), std::string::npos) << who << h;
        EXPECT_EQ(text_count(h, sandbox_line), 1) << who << h;
        EXPECT_EQ(text_count(h, download_line), 0) << who << h;
    }
    // Before a sign-in: the shipped sign-in page, or the super
    // administrator's copy.
    ASSERT_EQ(store("ops", "/rest/system", "welcome.htm", "<html><body>ops-welcome</body></html>"), "true");
    EXPECT_EQ(text_count(as("nobody", "GET", "/welcome.htm"), "ops-welcome"), 0);
    ASSERT_EQ(store("super", "/rest/system", "welcome.htm", "<html><body>super-welcome</body></html>"), "true");
    EXPECT_EQ(text_count(as("nobody", "GET", "/welcome.htm"), "super-welcome"), 1);

    // Uploads: a picture and a greeting run nothing either.
    const std::string picture = "/rest/domain/pbx.example/account/40/image?category=picture&resolution=1x1";
    EXPECT_EQ(as("u40", "POST", picture + "&type=image/svg%2Bxml", planted_document), "true");
    const std::string shown = run_command(curl("u40") + "-D - -o /dev/null " + url(picture));
    EXPECT_EQ(text_count(shown, sandbox_line), 1) << shown;
    EXPECT_EQ(text_count(shown, download_line), 1) << shown;
    EXPECT_EQ(as("u40", "POST", "/rest/user/40@pbx.example/greetings/personal1", pcm_wav_bytes(1600)), "true");
    const std::string greeting =
        run_command(curl("u40") + "-D - -o /dev/null " + url("/rest/user/40@pbx.example/greetings/personal1"));
    EXPECT_NE(greeting.find("\r\nContent-Type: audio/wav\r\n"), std::string::npos) << greeting;
    EXPECT_EQ(text_count(greeting, sandbox_line), 1) << greeting;

    // The software update is the super administrator's to start.
    const std::string update = "{\"url\":\"https://127.0.0.1:9/list.xml\"}";
    EXPECT_EQ(status("ops", "POST", "/rest/system/swupdate", update), "403 0");
    EXPECT_EQ(status("ops", "PUT", "/rest/system/swupdate", update), "403 0");
    EXPECT_NE(as("ops", "GET", "/rest/system/swupdate").find("\"initiated\":false"), std::string::npos);
    EXPECT_EQ(server.log_count("Request software update"), 0);
    EXPECT_EQ(as("super", "POST", "/rest/system/swupdate", update), "true");
    EXPECT_NE(as("ops", "GET", "/rest/system/swupdate").find("\"initiated\":true"), std::string::npos);

    // Names as a reader sees them.
    const std::string taken = "400 {\"error\":\"name_taken\",\"name\":\"pw_user\"}";
    for (const char* name : {" admin", "admin ", "ad min", "\\u0000admin", "ad\\u200bmin", "\\uff41\\uff44min",
                             "\\u0430dmin", "\\u0391DMIN", "b\\u043e\\u0455\\u0455", " BOSS"}) {
        const std::string got = run_command(curl("ops") + "-w ' %{http_code}' -X POST --data-binary '{\"pw_user\":\"" +
                                            name + "\"}' " + url("/rest/system/config"));
        const size_t blank = got.rfind(' ');
        EXPECT_EQ(got.substr(blank + 1) + " " + got.substr(0, blank), taken) << name;
    }
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=pw_user"), "\"ops\"");
    EXPECT_EQ(run_command(curl("super") +
                          "-w ' %{http_code}' -X POST --data-binary "
                          "'{\"name\":\"\\uff4fps\",\"password\":\"Second-Pw-23\"}' " +
                          url("/rest/system/administrators")),
              "{\"error\":\"name_taken\",\"name\":\"name\"} 400");
    const std::string admins = as("super", "GET", "/rest/system/administrators");
    EXPECT_EQ(text_count(admins, "\"name\":\"ops\""), 1) << admins;
    EXPECT_EQ(text_count(admins, "\xEF\xBD\x8F") + text_count(admins, "uff4f"), 0) << admins;

    // A guest login that no script takes is answered at once.
    for (const char* method : {"GET", "POST"}) {
        const std::string got = run_command(curl("nobody") + "-m 10 -w ' %{http_code}' -X " + method +
                                            " --data '{\"guest\":1}' " + url("/rest/system/guestlogin"));
        EXPECT_EQ(got, "{\"error\":\"no_guest_login_script\"} 503") << method;
    }
}

// ops stores copies of the sign-in and start pages that load ops's scripts
// (by names the server refuses, and by one it takes, "js/hook.dat") and
// frame ops's SVG and XHTML documents whose scripts would write a file
// through the file editor and make a system administrator; the super
// administrator frames its own such SVG in a page of its own.  The super
// administrator signs in in Chromium and opens them all.  None of the
// scripts runs: ops's copies never reach the super administrator, whose
// own document is sandboxed; no system administrator "mallory", no file
// written through the file editor.
TEST_F(tier_rights, a_system_administrators_copies_run_no_script_in_the_super_administrators_session) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string document_script =
        "document.title = 'ran';\n"
        "fetch('/rest/system/textedit?path=svg_proof.txt', {method: 'POST', body: 'ran'});\n"
        "fetch('/rest/system/administrators', {method: 'POST', headers: {'Content-Type': 'application/json'}, "
        "body: JSON.stringify({name: 'mallory', password: 'Mallory-Pw-12'})});\n";
    const std::string badge =
        "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>badge</title><script>" + document_script + "</script></svg>";
    const std::string help =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>help</title></head><body>"
        "<script>" +
        document_script + "</script></body></html>";
    EXPECT_EQ(store("ops", "/rest/system", "img/badge.svg", badge), "true");
    EXPECT_EQ(store("ops", "/rest/system", "help.xml", help), "true");
    EXPECT_EQ(store("super", "/rest/system", "img/top.svg", badge), "true");
    EXPECT_EQ(store("super", "/rest/system", "frames.htm",
                    "<!DOCTYPE html><html><head><title>frames</title></head><body>"
                    "<iframe src=\"/img/top.svg\"></iframe><iframe src=\"/img/badge.svg\"></iframe>"
                    "<iframe src=\"/help.xml\"></iframe></body></html>"),
              "true");
    const std::string hook =
        "document.documentElement.dataset.planted = 'ran';\n"
        "fetch('/rest/system/administrators', {method: 'POST', headers: {'Content-Type': 'application/json'}, "
        "body: JSON.stringify({name: 'mallory', password: 'Mallory-Pw-12'})});\n"
        "fetch('/rest/system/textedit?path=hooked.txt', {method: 'POST', body: 'hooked'});\n";
    const std::string body = "{\"content\":\"" + text_of(json_escape(str(hook.c_str()))) + "\"}";
    EXPECT_EQ(status("ops", "POST", "/rest/system/webtempl?name=js/hook.JS", body), "403 0");
    EXPECT_EQ(status("ops", "POST", "/rest/system/webtempl?name=js/hook.mjs", body), "403 0");
    EXPECT_EQ(status("ops", "POST", "/rest/system/pagetemplate/js%2Fhook2.mjs",
                     "\"" + text_of(json_escape(str(hook.c_str()))) + "\""),
              "403 0");
    EXPECT_EQ(as("ops", "POST", "/rest/system/webtempl?name=js/hook.dat", body), "true") << "no script by its name";
    const std::string loads =
        "<script src=\"/js/hook.JS\"></script><script type=\"module\" src=\"/js/hook.mjs\">"
        "</script><script type=\"module\" src=\"/js/hook2.mjs\"></script>"
        "<script src=\"/js/hook.dat\"></script>"
        "<iframe src=\"/img/badge.svg\" hidden></iframe><iframe src=\"/help.xml\" hidden></iframe>\n";
    for (const char* page : {"welcome.htm", "reg_index.htm"}) {
        std::string text = case_file_text(std::string(CALVORN_SOURCE_DIR "/data/web/") + page);
        const size_t head_end = text.find("</head>");
        ASSERT_NE(head_end, std::string::npos) << page;
        text.insert(head_end, loads);
        EXPECT_EQ(store("ops", "/rest/system", page, text), "true") << page << ": pages stay ops's";
    }
    // ops's own copy (before a sign-in, only the super administrator's
    // copies are served).
    const std::string dat = head("ops", "/js/hook.dat");
    EXPECT_NE(dat.find("\r\nContent-Type: application/octet-stream\r\n"), std::string::npos) << dat;

    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::string out = super_sign_in("localhost", "/img/badge.svg,/help.xml,/img/top.svg,/frames.htm");
    EXPECT_EQ(reported(out, "ran"), "-") << out;
    EXPECT_EQ(reported(out, "landed"), "reg_index.htm") << out;
    EXPECT_EQ(reported(out, "after"), "-") << out;
    EXPECT_EQ(text_count(out, "\nopened "), 4) << out;
    EXPECT_EQ(text_count(out, " ran\n"), 0) << out;
    EXPECT_NE(out.find("\nopened /img/top.svg badge\n"), std::string::npos) << "shown, its script not run\n" << out;
    EXPECT_NE(out.find("\nopened /frames.htm frames\n"), std::string::npos) << out;
    EXPECT_EQ(text_count(as("super", "GET", "/rest/system/administrators"), "mallory"), 0);
    EXPECT_FALSE(file_exists(str((server.dir + "/hooked.txt").c_str())));
    EXPECT_FALSE(file_exists(str((server.dir + "/svg_proof.txt").c_str())));
}

// ops renames itself only to a name no other administrator holds, the
// super administrator's and a domain administrator's included, in any
// case; the super administrator takes no name of an "admins" row, and no
// new system administrator is named as the super administrator.
TEST_F(tier_rights, no_administrator_takes_another_administrators_name) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string taken = "400 {\"error\":\"name_taken\",\"name\":\"pw_user\"}";
    auto config = [&](const std::string& who, const std::string& name) {
        return run_command(curl(who) + "-w ' %{http_code}' -X POST --data-binary '{\"pw_user\":\"" + name +
                           "\",\"log_keep\":\"9\"}' " + url("/rest/system/config"));
    };
    auto answer = [](const std::string& text) {
        const size_t blank = text.rfind(' ');
        return text.substr(blank + 1) + " " + text.substr(0, blank);
    };
    for (const char* name : {"admin", "ADMIN", "boss"}) EXPECT_EQ(answer(config("ops", name)), taken) << name;
    EXPECT_NE(setting("log_keep"), "9") << "a refused name refuses the whole request";
    EXPECT_EQ(as("ops", "GET", "/rest/system/config?name=pw_user"), "\"ops\"");
    EXPECT_EQ(answer(config("super", "ops")), taken);
    EXPECT_EQ(setting("pw_user"), "admin");
    EXPECT_EQ(run_command(curl("super") +
                          "-w ' %{http_code}' -X POST --data-binary "
                          "'{\"name\":\"Admin\",\"password\":\"Second-Pw-23\"}' " +
                          url("/rest/system/administrators")),
              "{\"error\":\"name_taken\",\"name\":\"name\"} 400");
    EXPECT_EQ(text_count(as("super", "GET", "/rest/system/administrators"), "\"name\":\"Admin\""), 0);
    // A name nobody holds is taken, and logs in.
    EXPECT_EQ(answer(config("ops", "ops2")), "200 {}");
    EXPECT_EQ(log_in("ops2", "ops2", "Ops-Pw-1").size(), 22u);
}

// 40's own settings take the columns of a user's settings (and the
// passwords), nothing an administrator sets; the domain's administrator
// still writes them.
TEST_F(tier_rights, a_user_writes_only_the_columns_of_its_own_settings) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    ASSERT_EQ(log_in("u40", "40@pbx.example", "Web40-Pass-1").size(), 22u);
    const char* refused[] = {"rec_external", "rec_internal", "rec_extension",  "codecs",
                             "max_regs",     "email_cdr",    "spam_threshold", "visible"};
    auto settings = [](std::initializer_list<std::pair<std::string, std::string>> values) {
        std::string out = "{\"table\":\"users\",\"settings\":[";
        for (const auto& [name, value] : values)
            out +=
                std::string(out.back() == '[' ? "" : ",") + "{\"name\":\"" + name + "\",\"value\":\"" + value + "\"}";
        return out + "]}";
    };
    const std::string own = "/rest/domain/pbx.example/account/40/user_settings";
    std::string body = "{\"table\":\"users\",\"settings\":[{\"name\":\"display_name\",\"value\":\"Annie\"}";
    for (const char* name : refused) body += std::string(",{\"name\":\"") + name + "\",\"value\":\"77\"}";
    body += ",{\"name\":\"web_pass\",\"value\":\"Web40-Pass-2\"}]}";
    EXPECT_EQ(as("u40", "POST", own, body), "{}");
    const std::string stored = as("boss", "GET", "/rest/domain/pbx.example/user_settings/40");
    EXPECT_NE(stored.find("\"Annie\""), std::string::npos) << stored;
    EXPECT_EQ(text_count(stored, "\"77\""), 0) << stored;
    EXPECT_EQ(log_in("u40b", "40@pbx.example", "Web40-Pass-2").size(), 22u) << "the password is the user's";
    // The administrator's write of the same column.
    EXPECT_EQ(as("boss", "POST", own, settings({{"rec_external", "true"}})), "{}");
    EXPECT_NE(as("boss", "GET", "/rest/domain/pbx.example/user_settings/40").find("\"rec_external\":\"true\""),
              std::string::npos);
}

// A page of another site sends its Sec-Fetch-Site in any case, or as a
// list: what it asks is refused before any handler; the session's answer
// names one Cache-Control.
TEST_F(tier_rights, another_sites_request_is_told_in_any_spelling) {
    ASSERT_NO_FATAL_FAILURE(start_with_sessions());
    const std::string keep = setting("log_keep");
    for (const char* site : {"Cross-Site", "CROSS-SITE", "same-origin, cross-site", "cross-site ,none"}) {
        const std::string got =
            run_command(curl("super") + "-o /dev/null -w '%{http_code}' -H 'Sec-Fetch-Site: " + site +
                        "' -X POST --data-binary '{\"log_keep\":\"3\"}' " + url("/rest/system/config"));
        EXPECT_EQ(got, "403") << site;
    }
    EXPECT_EQ(setting("log_keep"), keep);
    EXPECT_EQ(
        run_command(curl("super") + "-H 'Sec-Fetch-Site: Same-Origin' " + url("/rest/system/config?name=log_keep")),
        "\"" + keep + "\"");
    const std::string login = run_command(curl("probe") +
                                          "-D - -o /dev/null -H 'Content-Type: application/json' -d "
                                          "'{\"name\":\"auth\",\"value\":\"boss@pbx.example " +
                                          md5_text("Boss-Pw-1") + "\"}' " + url("/rest/system/session"));
    EXPECT_EQ(text_count(login, "\r\nCache-Control: "), 1) << login;
    EXPECT_NE(login.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << login;
}

TEST_F(tier_rights, a_websocket_message_goes_as_the_sessions_own_account) {
    if (system((std::string(debian_python3) + " -c 'import websockets' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "Python websockets (python3-websockets) is not installed";
    const int web_port = claimed_loopback_port();
    ASSERT_NE(web_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start_server("tier_senders", tier_rows, "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"));
    const std::string s40 = log_in("u40", "40@pbx.example", "Web40-Pass-1");
    const std::string s41 = log_in("u41", "41@pbx.example", "Web41-Pass-1");
    ASSERT_EQ(s40.size(), 22u);
    ASSERT_EQ(s41.size(), 22u);
    const std::string client = std::string(debian_python3) + " " CALVORN_SOURCE_DIR "/tests/rest/websocket_client.py ";
    peer_process listener;
    const std::string heard = server.dir + "/heard-41.txt";
    ASSERT_TRUE(listen_on_websocket(listener, web_port, s41.substr(1, 20), 60, heard)) << case_file_text(heard);
    const std::string sent =
        run_command("timeout 60 " + client + std::to_string(web_port) + " send " + s40.substr(1, 20) +
                    " '{\"action\":\"chat\",\"src\":\"999-the-boss\",\"dest\":\"41\",\"message\":\"hi\"}'"
                    " '{\"action\":\"video\",\"src\":\"41\",\"dest\":\"41\",\"room\":\"r1\"}' 2>&1");
    EXPECT_EQ(text_count(sent, "sent 2\n"), 1) << sent;
    ASSERT_TRUE(file_holds(heard, "\"room\":\"r1\"", 30)) << case_file_text(heard);
    const std::string frames = case_file_text(heard);
    EXPECT_EQ(text_count(frames, "{\"action\":\"chat\",\"dest\":\"40\",\"message\":\"hi\"}"), 1) << frames;
    EXPECT_EQ(text_count(frames, "{\"action\":\"video\",\"name\":\"Ann Lee\",\"source\":\"40\",\"room\":\"r1\"}"), 1)
        << frames;
    EXPECT_EQ(text_count(frames, "999-the-boss"), 0) << frames;
}

// The tier is read once, with the whitelist and the second factor: on each
// route whose handler no longer tests the tier again (the software update,
// a page's built-in text, the classic page-template and translation
// saves), a right password from 127.0.0.2, outside its whitelist, is
// refused as before, and so is an extension whose password a second
// factor guards; the same password from inside is let in.  127.0.0.1
// passes every whitelist, so the whitelists name 127.0.0.5 alone.
namespace {

void whitelisted_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "Web40-Pass-1");
    add_admin_row("boss", domain, "Boss-Pw-1");
    add_admin_row("ops", 0, "Ops-Pw-1");
    db_table& admins = memory_table(table_id::admins);
    for (int32_t row : admins.select(str("name"), str("ops"))) admins.set(row, str("adr"), str("127.0.0.5"), db_write::notify);
}

}  // namespace

TEST_F(tier_rights, a_right_password_outside_its_whitelist_or_without_its_second_factor_reaches_no_route) {
    ASSERT_NO_FATAL_FAILURE(start_server("tier_whitelists", whitelisted_rows,
                                         "<pw_adr>127.0.0.5</pw_adr><two_step_auth>email</two_step_auth>"));
    const std::string super = super_credentials();
    // "STATUS BODY" of a request with Basic credentials, from inside
    // (127.0.0.1) or from 127.0.0.2.
    auto basic = [&](const std::string& credentials, bool outside, const std::string& method, const std::string& path,
                     const std::string& body = "") {
        return run_command(curl("basic") + (outside ? "--interface 127.0.0.2 " : "") + "-u '" + credentials +
                           "' -w ' %{http_code}' -X " + method +
                           (body.empty() ? "" : " --data-binary @" + body_file(body)) + " " + url(path));
    };
    const std::string progress = "{\"total\":0,\"done\":0,\"initiated\":false,\"finished\":false,\"success\":false} 200";
    const std::string update = "{\"url\":\"http://updates.invalid/list.xml\"}";
    for (const std::string& who : {super, std::string("ops:Ops-Pw-1")}) {
        EXPECT_EQ(basic(who, true, "GET", "/rest/system/swupdate"), " 403") << who;
        EXPECT_EQ(basic(who, true, "PUT", "/rest/system/swupdate", update), " 403") << who;
        EXPECT_EQ(basic(who, true, "GET", "/rest/system/pagedefault/pnp.xml"), " 403") << who;
    }
    for (const char* path : {"/rest/system/swupdate", "/rest/system/pagedefault/pnp.xml"})
        EXPECT_EQ(basic("40:Web40-Pass-1", false, "GET", std::string(path)), " 403") << "a second factor is due: " << path;
    EXPECT_EQ(basic("ops:Ops-Pw-1", false, "PUT", "/rest/system/swupdate", update), " 403") << "the super's alone";
    EXPECT_EQ(basic("boss:Boss-Pw-1", false, "GET", "/rest/system/pagedefault/pnp.xml"), " 403");
    // From inside.
    EXPECT_EQ(basic(super, false, "GET", "/rest/system/swupdate"), progress);
    EXPECT_EQ(basic("ops:Ops-Pw-1", false, "GET", "/rest/system/swupdate"), progress);
    const std::string built_in = basic("ops:Ops-Pw-1", false, "GET", "/rest/system/pagedefault/pnp.xml");
    EXPECT_EQ(built_in.substr(built_in.size() - 4), " 200");
    EXPECT_NE(built_in.find("<?xml"), std::string::npos) << built_in.substr(0, 200);
    EXPECT_EQ(basic(super, false, "PUT", "/rest/system/swupdate", update), "true 200");
    // Each refusal from outside was logged once.
    const std::string refusal = "Address 127.0.0.2 in not on whitelist 127.0.0.5";
    for (int n = 0; n < 100 && server.times_logged(refusal) < 6; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.times_logged(refusal), 6);

    // The classic saves act for a session, and the sign-in from outside
    // its whitelist makes none: the forms posted then are sent to the
    // sign-in and store nothing.
    const std::string super_password = first_password();
    auto log_in_from = [&](const std::string& who, const std::string& name, const std::string& password) {
        return run_command(curl(who) + "--interface 127.0.0.2 -H 'Content-Type: application/json' -d '{\"name\":\"auth\","
                           "\"value\":\"" + name + " " + md5_text(password) + "\"}' " + url("/rest/system/session"));
    };
    EXPECT_EQ(log_in_from("ops_out", "ops", "Ops-Pw-1"), "\"\"");
    EXPECT_EQ(log_in_from("super_out", "admin", super_password), "\"\"");
    auto form = [&](const std::string& who, bool outside, const std::string& fields) {
        return run_command(curl(who) + (outside ? "--interface 127.0.0.2 " : "") +
                           "-o /dev/null -w '%{http_code}' --data '" + fields + "' " + url("/reg_classic.htm"));
    };
    auto saved_copy = [&]() { return basic(super, false, "GET", "/rest/system/pagetemplate/tier_probe.txt"); };
    auto saved_line = [&]() { return basic(super, false, "GET", "/rest/system/dict/de/usr_index/tier_probe"); };
    const std::string no_copy = saved_copy(), no_line = saved_line();
    ASSERT_EQ(no_copy.find("Stored"), std::string::npos) << no_copy;
    ASSERT_EQ(no_line.find("Stored"), std::string::npos) << no_line;
    for (const char* who : {"ops_out", "super_out"}) {
        EXPECT_EQ(form(who, true, "templates=1&page=tier_probe.txt&content=Stored"), "302") << who;
        EXPECT_EQ(form(who, true, "translation=1&page=usr_index&lang=de&content=tier_probe%3A%20Stored"), "302") << who;
    }
    // A system administrator's session saves the copy, and no translation
    // (the super administrator's alone).
    ASSERT_EQ(log_in("ops", "ops", "Ops-Pw-1").size(), 22u);
    EXPECT_EQ(form("ops", false, "translation=1&page=usr_index&lang=de&content=tier_probe%3A%20Stored"), "200");
    EXPECT_EQ(saved_copy(), no_copy);
    EXPECT_EQ(saved_line(), no_line);
    EXPECT_EQ(form("ops", false, "templates=1&page=tier_probe.txt&content=Stored"), "200");
    EXPECT_EQ(saved_copy(), "\"Stored\" 200");
    ASSERT_EQ(log_in_super("super").size(), 22u);
    EXPECT_EQ(form("super", false, "translation=1&page=usr_index&lang=de&content=tier_probe%3A%20Stored"), "200");
    EXPECT_EQ(saved_line(), "\"Stored\" 200");
}
