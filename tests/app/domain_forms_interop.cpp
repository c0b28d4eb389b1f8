// The domain forms of the classic pages against the server program.
//
// curl, with sessions of each level: the domain settings form keeps the
// limits, stores a prefixed country code and renormalises the address
// book, skips a domain administrator's "ani"; an extension made with a
// phone opens for plug-and-play in its creator's name; a user's creation
// forms change nothing, an administrator of one domain deletes no dial-plan
// rule and re-registers no trunk of another, a domain administrator
// cannot switch domains; a form of another site (Sec-Fetch-Site) takes no
// action, as a GET or as a multipart upload; "post.htm" with the system
// administrator's credentials creates accounts.  What changed is read back
// from the domain download (GET /rest/system/domains/NAME).
//
// Headless Chromium (domain_forms.py), with baresip: the administrator of
// "pbx.test" (both made over REST) signs in, creates extension 42 without a password (baresip
// then registers with the generated password, read over REST), a dial
// plan after a refused name, its rules from a CSV file, and a trunk.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "browser_peer.h"
#include "rest_over_https.h"

namespace {

// Ids of the rows that the checks name.
struct form_ids {
    int32_t other = 0, their_plan = 0, their_rule = 0, their_trunk = 0, own_plan = 0, own_trunk = 0;
};
form_ids ids;

int32_t add_row(table_id t, std::initializer_list<std::pair<const char*, const char*>> cells) {
    db_table& table = memory_table(t);
    const int32_t id = table.new_row(false);
    for (const auto& [column, value] : cells) table.set(id, str(column), str(value), db_write::none);
    table.write_row(id, true);
    return id;
}

// 40 ("web40") a user of "pbx.example", its administrator "boss", its
// limit of 5 calls and an address-book number; "other.example" with its
// administrator "bob", a dial plan with one rule and a trunk kept to it.
void form_rows(int32_t domain, int32_t a40, int32_t) {
    set_extension_column(a40, "web_pass", "web40");
    add_admin_row("boss", domain, "boss-pw");
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("max_calls"), str("5"), db_write::notify);
    const std::string d = std::to_string(domain);
    add_row(table_id::adrbook, {{"domain", d.c_str()}, {"first", "Ann"}, {"name", "Berg"}, {"display_number", "0301234"}});
    ids.own_plan = add_row(table_id::dial_plan, {{"domain", d.c_str()}, {"name", "Own"}});
    ids.own_trunk = add_row(table_id::trunks, {{"domain", d.c_str()}, {"name", "OwnTrunk"}});
    create_domain({str("other.example")});
    ids.other = find_domain_exact(str("other.example"));
    const std::string o = std::to_string(ids.other);
    add_admin_row("bob", ids.other, "bob-pw");
    ids.their_plan = add_row(table_id::dial_plan, {{"domain", o.c_str()}, {"name", "Theirs"}});
    const std::string p = std::to_string(ids.their_plan);
    ids.their_rule = add_row(table_id::dial_plan_entry,
                             {{"id", p.c_str()}, {"preference", "1"}, {"trunk", "*"}, {"pattern", "777"}});
    ids.their_trunk = add_row(table_id::trunks, {{"domain", o.c_str()}, {"name", "TheirTrunk"}, {"global", "false"}});
}

class domain_forms : public rest_over_https {
protected:
    // A form of `who` posted to the page (URL-encoded fields, further curl
    // options); the HTTP status.
    std::string form(const std::string& who, const std::string& page, const std::string& fields,
                     const std::string& options = "") const {
        return run_command(curl(who) + "-o /dev/null -w '%{http_code}' " + options + " --data '" + fields + "' " +
                           url("/" + page));
    }
    std::string download(const std::string& domain) const {
        return run_command(curl("super") + url("/rest/system/domains/" + domain));
    }
};

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(domain_forms, forms_over_curl_with_a_session_of_each_level) {
    ASSERT_NO_FATAL_FAILURE(start_server("domain_forms", form_rows,
                                         "<log_event_webserver>5</log_event_webserver><ani_dom_admin>false"
                                         "</ani_dom_admin>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    ASSERT_EQ(log_in("user", "40@pbx.example", "web40").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@pbx.example", "boss-pw").size(), 22u);
    ASSERT_EQ(log_in("bob", "bob@other.example", "bob-pw").size(), 22u);
    const std::string before = download("pbx.example");
    ASSERT_NE(before.find("<max_calls>5</max_calls>"), std::string::npos) << before.substr(0, 3000);

    // A user's creation forms change nothing.
    EXPECT_EQ(form("user", "dom_index.htm", "addtrunk=1&name=UserTrunk"), "200");
    EXPECT_EQ(form("user", "dom_index.htm", "adddialplan=1&name=UserPlan"), "200");
    EXPECT_EQ(form("user", "dom_index.htm", "editdomain=1&area_code=99"), "200");
    EXPECT_EQ(form("user", "dom_index.htm",
                   "savetrunk=1&trunk=" + std::to_string(ids.own_trunk) + "&text=tname%3A%20UserRenamed"),
              "200");
    std::string now = download("pbx.example");
    EXPECT_EQ(now.find("UserTrunk"), std::string::npos);
    EXPECT_EQ(now.find("UserPlan"), std::string::npos);
    EXPECT_EQ(now.find("<area_code>99</area_code>"), std::string::npos);
    EXPECT_EQ(now.find("UserRenamed"), std::string::npos);
    EXPECT_NE(now.find("<name>OwnTrunk</name>"), std::string::npos);

    // The domain administrator's settings: the limits stay, a prefixed
    // country code is stored and renormalises the address book, "ani" is
    // skipped while the other columns are stored.
    EXPECT_EQ(form("boss", "dom_index.htm", "editdomain=1&max_calls=9&x:max_calls=9&x:country_code=49&ani=555&"
                                            "area_code=30"),
              "200");
    now = download("pbx.example");
    EXPECT_NE(now.find("<max_calls>5</max_calls>"), std::string::npos);
    EXPECT_NE(now.find("<country_code>49</country_code>"), std::string::npos);
    EXPECT_NE(now.find("<area_code>30</area_code>"), std::string::npos);
    EXPECT_EQ(now.find("<ani>555</ani>"), std::string::npos);
    EXPECT_NE(now.find("<number>+49301234</number>"), std::string::npos) << now.substr(0, 4000);
    EXPECT_EQ(form("boss", "dom_index.htm", "editdomain=1&country_code=49"), "200");
    EXPECT_EQ(occurrences(download("pbx.example"), "+49301234"), 1);

    // An extension with a phone made by the account form opens for plug and
    // play in the change log's name of the administrator who made it.
    EXPECT_EQ(form("boss", "dom_index.htm", "addacc=1&type=extensions&account_ext=78&mac=00:15:65:00:00:78"), "200");
    const std::string made = run_command(curl("super") + url("/rest/user/78@pbx.example/log"));
    EXPECT_NE(made.find(R"("who":"[boss@pbx.example]","src":"127.0.0.1","msg":"Open for plug and play")"), std::string::npos)
        << made;

    // The administrator saves the domain's trunk from its settings text.
    EXPECT_EQ(form("boss", "dom_index.htm",
                   "savetrunk=1&trunk=" + std::to_string(ids.own_trunk) + "&text=tname%3A%20BossRenamed"),
              "200");
    EXPECT_NE(download("pbx.example").find("<name>BossRenamed</name>"), std::string::npos);

    // Another domain's rule and trunk, and switching domains.
    const std::string their_rule = std::to_string(ids.their_rule);
    EXPECT_EQ(form("boss", "dom_index.htm", "dialentrydel=" + their_rule), "200");
    EXPECT_EQ(server.log_count_within("Wrong domain: Trying to delete the dialplan entry", 5), 1);
    EXPECT_EQ(form("boss", "dom_index.htm", "trunkreg=" + std::to_string(ids.their_trunk)), "200");
    EXPECT_EQ(form("boss", "dom_index.htm", "gotodomain=other.example"), "200");
    EXPECT_EQ(form("boss", "dom_index.htm", "domainedit=" + std::to_string(ids.other)), "200");
    EXPECT_EQ(form("boss", "dom_index.htm", "adddialplan=1&name=BossPlan"), "200");
    EXPECT_EQ(server.log_count("Web interface triggered reregistration"), 0);
    const std::string theirs = download("other.example");
    EXPECT_NE(theirs.find("<pattern>777</pattern>"), std::string::npos) << theirs.substr(0, 3000);
    EXPECT_EQ(theirs.find("BossPlan"), std::string::npos) << "the session stayed in its own domain";
    EXPECT_NE(download("pbx.example").find("BossPlan"), std::string::npos);

    // Forms of another site take no action; the own site's do.
    const std::string plan = std::to_string(ids.own_plan);
    const std::string cross = "-H 'Sec-Fetch-Site: cross-site'";
    std::string status = run_command(curl("boss") + "-o /dev/null -w '%{http_code}' " + cross + " " +
                                     url("/dom_index.htm?dialplandel=" + plan));
    EXPECT_EQ(status, "200");
    EXPECT_NE(download("pbx.example").find("<name>Own</name>"), std::string::npos);
    EXPECT_EQ(server.log_count_within("Form action from another site ignored (dom_index.htm)", 5), 1);
    status = run_command(curl("boss") + "-o /dev/null -w '%{http_code}' " + cross +
                         " -F adddialplan=1 -F name=CrossPlan " + url("/dom_index.htm"));
    EXPECT_EQ(status, "200");
    EXPECT_EQ(download("pbx.example").find("CrossPlan"), std::string::npos);
    status = run_command(curl("boss") + "-o /dev/null -w '%{http_code}' -H 'Sec-Fetch-Site: same-origin' " +
                         url("/dom_index.htm?dialplandel=" + plan));
    EXPECT_EQ(status, "200");
    EXPECT_EQ(download("pbx.example").find("<name>Own</name>"), std::string::npos);
    // A multipart body without its closing delimiter.
    status = run_command(curl("boss") + "-o /dev/null -w '%{http_code}' -H 'Content-Type: multipart/form-data; "
                                        "boundary=B' --data-binary $'--B\\r\\nContent-Disposition: form-data; "
                                        "name=\"adddialplan\"\\r\\n\\r\\n1\\r\\n--B\\r\\n' " +
                         url("/dom_index.htm"));
    EXPECT_EQ(status, "400");

    // "post.htm" with the system administrator's credentials.
    const std::string password = case_file_text(server.dir + "/admin_password.txt");
    const std::string first = password.substr(6, password.find_last_not_of("\r\n") - 5);
    status = run_command(curl("none") + "-o /dev/null -w '%{http_code}' --data 'user=admin&pass=" + first +
                         "&file=dom_index.htm&domain=pbx.example&addacc=1&type=extensions&account_ext=77' " +
                         url("/post.htm"));
    EXPECT_EQ(status, "200");
    EXPECT_NE(run_command(curl("super") + url("/rest/domain/pbx.example/users")).find("\"name\":\"77\""),
              std::string::npos);
}

namespace {

// A trunk of "other.example" kept to that domain.
void browser_rows(int32_t, int32_t, int32_t) {
    create_domain({str("other.example")});
    const std::string o = std::to_string(find_domain_exact(str("other.example")));
    add_row(table_id::trunks, {{"domain", o.c_str()}, {"name", "Kept"}, {"global", "false"}});
}

// The text of a JSON string member (no escapes) of the answer.
std::string member(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const size_t at = json.find(key);
    if (at == std::string::npos) return "";
    return json.substr(at + key.size(), json.find('"', at + key.size()) - at - key.size());
}

std::string line_of(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    return at == std::string::npos ? "" : out.substr(at + start.size(), out.find('\n', at) - at - start.size());
}

}  // namespace

TEST_F(domain_forms, the_domain_administrator_builds_the_domain_in_chromium) {
    if (const std::string missing = browser_peer_missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("domain_browser", browser_rows,
                                         "<rest_show_passwords>true</rest_show_passwords>"));
    ASSERT_EQ(log_in_super("super").size(), 22u);
    // The domain and its administrator, made over REST.
    const std::string boss_password = "Boss-Pw-7391-xyz";
    ASSERT_EQ(as("super", "POST", "/rest/system/domains", "[\"pbx.test\"]"), "\"ok\"");
    as("super", "POST", "/rest/domain/pbx.test/config",
       "{\"admins\":[{\"name\":\"boss\",\"password\":\"" + boss_password + "\"}]}");
    const std::string spki = certificate_spki(https_port);
    ASSERT_FALSE(spki.empty());
    const std::string csv = server.dir + "/plan.csv";
    std::ofstream(csv) << "10;Provider;;0;;;\r\n20;*;p;1;;;\r\n30;Kept;;2;;;\r\n";
    const std::string out = run_command("timeout 150 " + std::string(debian_python3) +
                                        " " CALVORN_SOURCE_DIR "/tests/app/domain_forms.py https://localhost:" +
                                        std::to_string(https_port) + " '" + spki + "' boss@pbx.test " + boss_password + " " + csv +
                                        " 2>&1");
    const std::string failure = out + "\n" + server.lines_with("Web Server");
    EXPECT_EQ(line_of(out, "landed "), "dom_index.htm") << failure;
    EXPECT_NE(line_of(out, "accounts ").find("42"), std::string::npos) << failure;
    EXPECT_EQ(line_of(out, "refused True "), "The name \xe2\x80\x9c" "bad;name\xe2\x80\x9d cannot be used: names take "
                                             "letters, digits, blanks and & + - . / _ only.")
        << failure;
    EXPECT_EQ(line_of(out, "after "), "False") << failure;
    EXPECT_FALSE(line_of(out, "editing ").empty()) << failure;
    EXPECT_EQ(line_of(out, "uploaded "), "dom_classic.htm") << failure;

    // The download holds the trunk, the plan and its two usable rules.
    const std::string domain = run_command(curl("super") + url("/rest/system/domains/pbx.test"));
    EXPECT_NE(domain.find("<name>Provider</name>"), std::string::npos) << domain.substr(0, 4000);
    EXPECT_NE(domain.find("<name>Main</name>"), std::string::npos) << domain.substr(0, 4000);
    const size_t main = domain.find("<name>Main</name>");
    const std::string rules = main == std::string::npos ? "" : domain.substr(main, domain.find("</dial_plan>", main) - main);
    EXPECT_EQ(occurrences(rules, "<dial_plan_entry>"), 2) << rules;
    EXPECT_NE(rules.find("<pattern>0</pattern><preference>10</preference><trunk>Provider</trunk>"),
              std::string::npos)
        << rules;
    EXPECT_NE(rules.find("<pattern>1</pattern>"), std::string::npos) << rules;
    EXPECT_EQ(rules.find("<pattern>2</pattern>"), std::string::npos) << "the other domain's kept trunk";

    // baresip registers as 42 with the password that was made for it.
    const std::string settings = run_command(curl("super") + url("/rest/domain/pbx.test/user_settings/42"));
    const std::string password = member(settings, "password");
    ASSERT_EQ(password.size(), 16u) << settings;
    const int ports = free_port_block(phone_ports_start(), 12, 12);
    ASSERT_NE(ports, 0) << "no free local ports for the phone";
    const std::string phone = server.dir + "/phone_42";
    std::string account = baresip_extension_account("42", server.port, true, "manual", "pbx.test");
    account.replace(account.find("auth_pass=secret42"), 18, "auth_pass=" + password);
    ASSERT_TRUE(write_baresip_phone(phone, ports, ports + 2, account, 440, 10));
    peer_process baresip;
    ASSERT_TRUE(baresip.start(baresip_command(phone, {"-s", "-t", "20"}), phone + ".log"));
    EXPECT_TRUE(file_holds(phone + ".log", "} 200 ", 10)) << case_file_text(phone + ".log");
}
