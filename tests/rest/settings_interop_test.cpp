// The settings resources against curl on loopback, with the sessions of a
// system administrator ("sys"), of the domain administrator "boss" ("dom")
// and of the users 40 and 41: what each may read and write of a domain's
// settings, an account's settings and a user's own settings, the side
// effects of a change (number normalisation, trunks set up again, aliases,
// service flags, do-not-disturb, change-log lines), and the user's contact
// list and caller-ID choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "accounts/user_creation.h"
#include "db/disk_table.h"
#include "provisioning/installs.h"
#include "provisioning/number_display.h"
#include "rest_curl_fixture.h"

namespace {

int& trunk_setups() {
    static int n = 0;
    return n;
}

class settings_interop : public rest_curl_world {
protected:
    void SetUp() override {
        rest_curl_world::SetUp();
        install_provisioning();
        add_session("sys", session_level_system_admin, 0, 0, "");
        add_session("dom", session_level_domain_admin, 0, domain, "boss");
        add_user_session("u40", a40, domain, "");
        add_user_session("u41", a41, domain, "");
        row(table_id::admins, {{"name", "boss"},
                               {"domain", std::to_string(domain)},
                               {"email", "boss@pbx.example"},
                               {"phone", "555"},
                               {"adr", "10.0.0.0/8"}});
        trunk_setups() = 0;
        user_creation_services_to_install().setup_trunk = [](int32_t) { ++trunk_setups(); };
    }
    void TearDown() override {
        user_creation_services_to_install() = user_creation_services();
        number_form_services_to_install() = number_form_services();
        rest_curl_world::TearDown();
    }
    static void add_session(const char* id, int32_t level, int32_t account, int32_t in, const char* admin) {
        add_user_session(id, account, in, "");
        session_map()[str(id)].level = level;
        if (*admin) session_map()[str(id)].properties[str("login_admin")] = str(admin);
    }
    // The answer's body to a request of the session; `body` is sent as is.
    std::string as(const char* session, const char* method, const std::string& path, const std::string& body = "") {
        std::string data = body.empty() ? "" : " --data-binary '" + body + "'";
        return serve_while(curl(std::string("-X ") + method + " -b session=" + session + data, path));
    }
    std::string status(const char* session, const char* method, const std::string& path, const std::string& body = "") {
        std::string data = body.empty() ? "" : " --data-binary '" + body + "'";
        return serve_while(
            curl(std::string("-o /dev/null -w '%{http_code}' -X ") + method + " -b session=" + session + data, path));
    }
    static std::string cell(table_id t, int32_t id, const char* column) {
        return std::string(memory_table(t).get(id, str(column)).view());
    }
    static void set_cell(table_id t, int32_t id, const char* column, const char* value) {
        memory_table(t).set(id, str(column), str(value), db_write::none);
    }
    // The change-log texts of the account, oldest first.
    static std::vector<std::string> change_log(int32_t account) {
        std::vector<std::string> out;
        disk_table& log = disk_table_of(table_id::extlog);
        for (int32_t r : log.select(str("u"), str(account, 0))) out.push_back(std::string(log.get(r, str("m")).view()));
        return out;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

const std::string domain_settings = "/rest/domain/pbx.example/settings";

// A generated provisioning password is shown without its prefix, one an
// administrator set never is; other secrets only to a system administrator
// while rest_show_passwords is "true"; billing columns only to a system
// administrator.  The logged-in administrator's contact details and two
// system settings close the object.
TEST_F(settings_interop, domain_settings_hide_what_the_reader_may_not_see) {
    set_cell(table_id::domains, domain, "prov_pass", "a:gen-secret");
    set_cell(table_id::domains, domain, "prov_pin", "m:4711");
    set_cell(table_id::domains, domain, "email_pass", "mail-secret");
    set_cell(table_id::domains, domain, "bill_plan", "gold");
    setting(setting_rest_show_passwords, "true");
    std::string sys = as("sys", "GET", domain_settings);
    std::string dom = as("dom", "GET", domain_settings);
    for (const std::string* answer : {&sys, &dom}) {
        EXPECT_TRUE(has(*answer, "\"prov_pass\":\"gen-secret\"")) << *answer;
        EXPECT_FALSE(has(*answer, "4711")) << *answer;
    }
    EXPECT_TRUE(has(sys, "\"email_pass\":\"mail-secret\"")) << sys;
    EXPECT_TRUE(has(sys, "\"bill_plan\":\"gold\"")) << sys;
    EXPECT_FALSE(has(dom, "mail-secret")) << dom;
    EXPECT_FALSE(has(dom, "gold")) << dom;
    EXPECT_TRUE(has(dom,
                    ",\"email\":\"boss@pbx.example\",\"phone\":\"555\",\"adr\":\"10.0.0.0/8\","
                    "\"email_global\":"))
        << dom;
    EXPECT_TRUE(dom.ends_with(",\"spam_provider\":\"\"}")) << dom;
    setting(setting_rest_show_passwords, "false");
    EXPECT_FALSE(has(as("sys", "GET", domain_settings), "mail-secret"));
    // Set by an administrator: stored with "m:" and hidden from then on.
    EXPECT_EQ(as("dom", "POST", domain_settings, "{\"prov_pass\":\"chosen\"}"), "{}");
    EXPECT_EQ(cell(table_id::domains, domain, "prov_pass"), "m:chosen");
    EXPECT_FALSE(has(as("sys", "GET", domain_settings), "chosen"));
    // Emptied: stored empty, not as a bare mark.
    EXPECT_EQ(as("dom", "POST", domain_settings, "{\"prov_pass\":\"\",\"prov_pin\":\"\"}"), "{}");
    EXPECT_EQ(cell(table_id::domains, domain, "prov_pass"), "");
    EXPECT_EQ(cell(table_id::domains, domain, "prov_pin"), "");
    EXPECT_EQ(status("u40", "GET", domain_settings), "403");
    EXPECT_EQ(status("dom", "DELETE", domain_settings), "404");
}

// The limits belong to the system administrator; the domain administrator's
// post of them is ignored, its contact details go to its "admins" row.
TEST_F(settings_interop, domain_limits_need_the_system_administrator) {
    set_cell(table_id::domains, domain, "max_extensions", "10");
    EXPECT_EQ(as("dom", "POST", domain_settings, "{\"max_extensions\":\"99\",\"email\":\"new@pbx.example\"}"), "{}");
    EXPECT_EQ(cell(table_id::domains, domain, "max_extensions"), "10");
    EXPECT_EQ(cell(table_id::admins, memory_table(table_id::admins).find(str("name"), str("boss")), "email"),
              "new@pbx.example");
    EXPECT_EQ(as("sys", "PUT", domain_settings, "{\"max_extensions\":\"99\"}"), "{}");
    EXPECT_EQ(cell(table_id::domains, domain, "max_extensions"), "99");
}

// Country and area code posted together: the domain's numbers take the
// global form of both, once, after the row is saved (the trunks are set up
// again once).
TEST_F(settings_interop, country_code_normalises_the_domain_numbers_once) {
    int32_t alias = row(table_id::user_alias, {{"domain", std::to_string(domain)},
                                               {"name", "0301234567"},
                                               {"display", "030 1234567"},
                                               {"type", "did"},
                                               {"user", std::to_string(a41)}});
    row(table_id::trunks, {{"domain", std::to_string(domain)}, {"name", "carrier"}});
    EXPECT_EQ(as("dom", "POST", domain_settings, "{\"area_code\":\"30\",\"country_code\":\"49\"}"), "{}");
    EXPECT_EQ(cell(table_id::user_alias, alias, "name"), "+49301234567");
    EXPECT_EQ(trunk_setups(), 1);
}

// The PMS link is opened with the mode and type stored before the request,
// since "uhll_adr" comes first in name order; an empty address closes it.
TEST_F(settings_interop, pms_link_follows_the_address) {
    static std::vector<std::string> links;
    links.clear();
    rest_services_to_install().pms_connect = [](int32_t, const str& address, const str& mode, const str& type) {
        links.push_back(std::string(address.view()) + " " + std::string(mode.view()) + " " + std::string(type.view()));
    };
    rest_services_to_install().pms_disconnect = [](int32_t) { links.push_back("closed"); };
    set_cell(table_id::domains, domain, "uhll_dmm", "old");
    set_cell(table_id::domains, domain, "uhll_type", "oldtype");
    EXPECT_EQ(
        as("dom", "POST", domain_settings, "{\"uhll_type\":\"t2\",\"uhll_dmm\":\"new\",\"uhll_adr\":\"10.1.1.1\"}"),
        "{}");
    EXPECT_EQ(as("dom", "POST", domain_settings, "{\"uhll_adr\":\"\"}"), "{}");
    EXPECT_EQ(links, (std::vector<std::string>{"10.1.1.1 old oldtype", "closed"}));
}

// A value that is no JSON text for a column refuses the whole request with
// its member (it would have stored the empty text); an extension's
// "dial_plan" goes to its "users" row.
TEST_F(settings_interop, account_member_values_and_the_dial_plan) {
    set_cell(table_id::users, a41, "ani", "030100");
    set_ext(a41, "dial_plan", "7");
    const std::string path = "/rest/domain/pbx.example/user_settings/41";
    EXPECT_EQ(as("dom", "POST", path, "{\"ani\":123,\"dnd\":true,\"dial_plan\":\"5\"}"),
              "{\"error\":\"not_text\",\"name\":\"ani\"}");
    EXPECT_EQ(cell(table_id::users, a41, "ani"), "030100");
    EXPECT_EQ(ext(a41, "dnd"), "");
    EXPECT_EQ(cell(table_id::users, a41, "dial_plan"), "");
    EXPECT_EQ(as("dom", "POST", path, "{\"dial_plan\":\"5\"}"), "{}");
    EXPECT_EQ(cell(table_id::users, a41, "dial_plan"), "5");
    EXPECT_EQ(ext(a41, "dial_plan"), "7");
    EXPECT_EQ(change_log(a41), (std::vector<std::string>{"Change dial_plan: 5"}));
    EXPECT_EQ(status("dom", "DELETE", path), "404");
}

// New aliases are cleaned and typed ("+" numbers and names longer than
// five characters are numbers), the account's unlisted aliases go, the
// primary moves to the first name, and since the domain's "+" numbers
// changed its trunks are set up again; a change of plain names leaves the
// trunks alone.
TEST_F(settings_interop, account_aliases_are_typed_and_replace_the_old_ones) {
    row(table_id::trunks, {{"domain", std::to_string(domain)}, {"name", "carrier"}});
    const std::string path = "/rest/domain/pbx.example/user_settings/41";
    EXPECT_EQ(as("dom", "POST", path, "{\"alias\":[\"+1 212 555 0100\",\"  123456 \",\"ab\"]}"), "{}");
    db_table& aliases = memory_table(table_id::user_alias);
    struct expected {
        const char* name;
        const char* type;
    } rows[] = {{"+12125550100", "did"}, {"123456", "did"}, {"ab", "acc"}};
    for (const expected& e : rows) {
        int32_t a = aliases.find(str("name"), str(e.name));
        ASSERT_GT(a, 0) << e.name;
        EXPECT_EQ(cell(table_id::user_alias, a, "type"), e.type) << e.name;
        EXPECT_EQ(cell(table_id::user_alias, a, "user"), std::to_string(a41)) << e.name;
    }
    EXPECT_EQ(aliases.find2(str("name"), str("41"), str("domain"), str(domain, 0)), 0);
    EXPECT_EQ(cell(table_id::users, a41, "alias"), std::to_string(aliases.find(str("name"), str("+12125550100"))));
    EXPECT_EQ(trunk_setups(), 1);
    EXPECT_EQ(change_log(a41), (std::vector<std::string>{"Change alias: +12125550100 123456 ab"}));
    EXPECT_EQ(as("dom", "POST", "/rest/domain/pbx.example/user_settings/ab", "{\"alias\":[\"+12125550100\",\"cd\"]}"),
              "{}");
    EXPECT_EQ(trunk_setups(), 1);
    // Names of other accounts are dropped; with nothing left, nothing changes.
    EXPECT_EQ(as("dom", "POST", "/rest/domain/pbx.example/user_settings/cd", "{\"alias\":[\"40\"]}"), "{}");
    EXPECT_GT(aliases.find(str("name"), str("cd")), 0);
    std::string got = as("dom", "GET", "/rest/domain/pbx.example/user_settings/cd");
    EXPECT_TRUE(has(got, "\"alias\":[\"+12125550100\",\"cd\"],\"mac\":\"\"}")) << got;
}

// A user holding "acd" on the agent group 73 reads and changes that group,
// and no other account.
TEST_F(settings_interop, agent_group_manager_reaches_its_group_only) {
    int32_t group = row(table_id::groups, {{"domain", std::to_string(domain)}, {"scope", "public"}});
    row(table_id::group_permissions, {{"ref", std::to_string(group)}, {"name", "acd"}});
    row(table_id::group_members, {{"ref", std::to_string(group)}, {"user", std::to_string(a40)}});
    setting(setting_grpdef, "add");
    const std::string path = "/rest/domain/pbx.example/user_settings/73";
    EXPECT_EQ(status("u40", "GET", path), "200");
    EXPECT_EQ(as("u40", "POST", path, "{\"department\":\"Support\"}"), "{}");
    EXPECT_EQ(cell(table_id::users, acd, "department"), "Support");
    EXPECT_EQ(status("u40", "GET", "/rest/domain/pbx.example/user_settings/41"), "403");
    EXPECT_EQ(status("u41", "GET", path), "403");
    EXPECT_EQ(status("dom", "GET", "/rest/domain/pbx.example/user_settings/99"), "404");
}

// A service flag that follows its schedule keeps its state when "state" is
// posted; one switched by hand takes it.
TEST_F(settings_interop, service_flag_state_is_not_set_on_a_clock_flag) {
    int32_t flag = create_user(domain, 0, {str("80")}, str("srvflags"), true, false).to_int();
    int32_t flag_row = memory_table(table_id::srvflags).new_row(false);
    set_cell(table_id::users, flag, "id", std::to_string(flag_row).c_str());
    set_cell(table_id::srvflags, flag_row, "mode", "clock");
    const std::string path = "/rest/domain/pbx.example/user_settings/80";
    // The schedule's state first, then the other one posted.
    EXPECT_EQ(as("dom", "POST", path, "{}"), "{}");
    std::string scheduled = cell(table_id::srvflags, flag_row, "state");
    std::string other = scheduled == "true" ? "false" : "true";
    EXPECT_EQ(as("dom", "POST", path, "{\"state\":\"" + other + "\"}"), "{}");
    EXPECT_EQ(cell(table_id::srvflags, flag_row, "state"), scheduled);
    set_cell(table_id::srvflags, flag_row, "mode", "");
    EXPECT_EQ(as("dom", "POST", path, "{\"state\":\"" + other + "\"}"), "{}");
    EXPECT_EQ(cell(table_id::srvflags, flag_row, "state"), other);
    EXPECT_TRUE(has(as("dom", "GET", path), ",\"time\":\"")) << "a service flag ends with its time";
}

// Every settings answer is JSON, for every kind of account and through both
// resources, the administrators' and the account's own (Python's json
// module reads them all).
TEST_F(settings_interop, settings_answers_of_every_kind_of_account_are_json) {
    std::vector<std::pair<std::string, std::string>> accounts = {
        {"extensions", "41"},  {"attendants", "60"}, {"ivrnodes", "70"}, {"hoots", "71"},
        {"conferences", "72"}, {"acds", "73"},       {"hunts", "74"},
    };
    const char* const more[][2] = {{"orbits", "75"}, {"srvflags", "76"}, {"callingcards", "77"}, {"alerts", "78"}};
    for (const auto& [kind, name] : more) {
        create_user(domain, 0, {str(name)}, str(kind), true, false);
        accounts.emplace_back(kind, name);
    }
    std::string fetch = "mkdir -p answers";
    for (const auto& [kind, name] : accounts) {
        fetch += " && " + curl("-b session=sys -o answers/" + kind + "-domain.json",
                               "/rest/domain/pbx.example/user_settings/" + name);
        fetch += " && " + curl("-b session=sys -o answers/" + kind + "-own.json",
                               "/rest/domain/pbx.example/account/" + name + "/user_settings");
    }
    serve_while(fetch);
    const std::string check =
        "import json, os\n"
        "for name in sorted(os.listdir('answers')):\n"
        "    text = open('answers/' + name).read()\n"
        "    try:\n"
        "        json.loads(text)\n"
        "        print(name, 'json')\n"
        "    except ValueError as e:\n"
        "        print(name, e, text)\n";
    std::ofstream("check_answers.py") << check;
    std::string out = run_command(std::string(debian_python3) + " check_answers.py");
    std::string expected;
    std::vector<std::string> names;
    for (const auto& [kind, name] : accounts) {
        names.push_back(kind + "-domain.json json");
        names.push_back(kind + "-own.json json");
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) expected += n + "\n";
    EXPECT_EQ(out, expected);
}

const std::string own_settings = "/rest/domain/pbx.example/account/41/user_settings";

std::string settings_body(std::initializer_list<std::pair<const char*, const char*>> settings) {
    std::string out = "{\"table\":\"users\",\"settings\":[";
    for (const auto& [name, value] : settings)
        out += std::string(out.back() == '[' ? "" : ",") + "{\"name\":\"" + name + "\",\"value\":\"" + value + "\"}";
    return out + "]}";
}

// The value is trimmed of blanks and line ends, with one change-log line.
TEST_F(settings_interop, user_setting_is_trimmed_and_logged_once) {
    EXPECT_EQ(as("u41", "POST", own_settings, settings_body({{"department", "  Sales \\r\\n"}})), "{}");
    EXPECT_EQ(cell(table_id::users, a41, "department"), "Sales");
    EXPECT_EQ(change_log(a41), (std::vector<std::string>{"Change department: Sales"}));
    // Secrets of "users" and of the extension row are logged masked (the
    // action URL is the administrator's to write).
    EXPECT_EQ(as("dom", "POST", own_settings,
                 settings_body({{"acturl_call", "https://crm.example/?key=k1"}, {"ldap_pass", "p1"}})),
              "{}");
    EXPECT_EQ(cell(table_id::users, a41, "acturl_call"), "https://crm.example/?key=k1");
    EXPECT_EQ(change_log(a41), (std::vector<std::string>{"Change department: Sales", "Change acturl_call: ********",
                                                         "Change ldap_pass: ********"}));
}

// The user cannot move its account or change what the administrator limits,
// nor what the server fetches or presents; the domain administrator sets
// the dial plan.
TEST_F(settings_interop, user_cannot_write_the_administrators_columns) {
    set_cell(table_id::users, a41, "dial_plan", "1");
    set_cell(table_id::users, a41, "max_call_duration", "60");
    std::string before_type = cell(table_id::users, a41, "type");
    EXPECT_EQ(as("u41", "POST", own_settings,
                 settings_body({{"domain", "2"},
                                {"type", "hunts"},
                                {"dial_plan", "2"},
                                {"max_call_duration", "0"},
                                {"access_level", "1"},
                                {"acturl_newcall", "http://192.0.2.9/"},
                                {"from_header", "<sip:boss@pbx.example>"}})),
              "{}");
    EXPECT_EQ(ext(a41, "access_level"), "");
    EXPECT_EQ(ext(a41, "from_header"), "");
    EXPECT_EQ(cell(table_id::users, a41, "acturl_newcall"), "");
    EXPECT_EQ(cell(table_id::users, a41, "domain"), std::to_string(domain));
    EXPECT_EQ(cell(table_id::users, a41, "type"), before_type);
    EXPECT_EQ(cell(table_id::users, a41, "dial_plan"), "1");
    EXPECT_EQ(cell(table_id::users, a41, "max_call_duration"), "60");
    EXPECT_TRUE(change_log(a41).empty());
    EXPECT_EQ(as("dom", "POST", own_settings, settings_body({{"dial_plan", "2"}, {"type", "hunts"}})), "{}");
    EXPECT_EQ(cell(table_id::users, a41, "dial_plan"), "2");
    EXPECT_EQ(cell(table_id::users, a41, "type"), before_type);
    EXPECT_EQ(status("u40", "POST", own_settings, settings_body({{"department", "x"}})), "403");
}

// A user's session saves its own ActiveSync settings, which restart the
// synchronisation with them; another account's answer 403 and start nothing.
TEST_F(settings_interop, activesync_settings_of_the_own_account_only) {
    static std::vector<std::string> starts;
    starts.clear();
    rest_services_to_install().activesync_start = [](int32_t, int32_t account, const str& user, const str& password,
                                                     const str& address, bool check, bool calendar, const str& room,
                                                     const str& interval) {
        starts.push_back(std::to_string(account) + " " + std::string(user.view()) + " " +
                         std::string(password.view()) + " " + std::string(address.view()) + " " +
                         (check ? "check " : "nocheck ") + (calendar ? "calendar " : "contacts ") +
                         std::string(room.view()) + " " + std::string(interval.view()));
    };
    const std::string body = settings_body({{"actsync_username", "user@as.test"},
                                            {"actsync_password", "pw"},
                                            {"actsync_address", "https://mail.as.test"},
                                            {"actsync_calendar", "true"},
                                            {"actsync_room", "801"},
                                            {"actsync_timer", "15"}});
    EXPECT_EQ(as("u41", "POST", own_settings, body), "{}");
    EXPECT_EQ(starts, (std::vector<std::string>{std::to_string(a41) +
                                                " user@as.test pw https://mail.as.test check calendar 801 15"}));
    EXPECT_EQ(status("u40", "POST", own_settings, settings_body({{"actsync_username", "x@as.test"}})), "403");
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(ext(a41, "actsync_username"), "user@as.test");
}

// "dnd" with "dnd_reason" switches do-not-disturb once, after the other
// settings; GET by name answers the one entry, with the domain's value.
TEST_F(settings_interop, dnd_with_reason_and_one_entry_by_name) {
    set_cell(table_id::domains, domain, "fani", "+4930999");
    set_cell(table_id::users, a41, "fani", "+4930111");
    // What the CSTA monitors would be told, with the reason stored then.
    static std::vector<std::string> changes;
    changes.clear();
    account_change_services_to_install().csta_notify_feature_change = [](int32_t, int32_t account, const str& column,
                                                                         const str& value) {
        if (column == "dnd") changes.push_back(std::string(value.view()) + " " + ext(account, "dnd_reason"));
    };
    EXPECT_EQ(as("u41", "POST", own_settings, settings_body({{"dnd", "true"}, {"dnd_reason", "meeting"}})), "{}");
    EXPECT_EQ(changes, (std::vector<std::string>{"true meeting"}));
    EXPECT_EQ(ext(a41, "dnd"), "true");
    EXPECT_EQ(as("u41", "POST", own_settings, settings_body({{"dnd_reason", "lunch"}})), "{}");
    EXPECT_EQ(ext(a41, "dnd_reason"), "meeting") << "a reason alone changes nothing";
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(as("u41", "GET", own_settings + "?name=fani"),
              "{\"table\":\"users\",\"settings\":{\"fani\":{\"name\":\"fani\",\"value\":\"+4930111\","
              "\"domain\":\"+4930999\"}}}");
    EXPECT_EQ(as("u41", "GET", own_settings + "?name=nothing"), "{\"table\":\"users\",\"settings\":{}}");
}

// The caller-ID choice of user 41 in a German domain without area code,
// by policy: what GET shows and what POST accepts and stores.
TEST_F(settings_interop, caller_id_choice_follows_the_policy) {
    set_cell(table_id::domains, domain, "country_code", "49");
    set_cell(table_id::users, a41, "ani", "030100 fax:030190");
    const std::string path = "/rest/user/41@pbx.example/ani";
    set_cell(table_id::domains, domain, "anipolicy", "ani");
    EXPECT_EQ(as("u41", "GET", path), "{\"policy\":\"ani\",\"ani\":\"" +
                                          std::string(format_number_display(domain, str("+4930100")).view()) + "\"}");
    set_cell(table_id::domains, domain, "anipolicy", "own");
    EXPECT_TRUE(has(as("u41", "GET", path), "\"number\":\"+4930190\",\"selected\":false}"));
    EXPECT_EQ(as("u41", "POST", path, "\"030999\""), "false");
    EXPECT_EQ(as("u41", "POST", path, "{\"n\":\"030190\"}"), "false");
    EXPECT_EQ(cell(table_id::users, a41, "ani"), "030100 fax:030190");
    EXPECT_EQ(as("u41", "POST", path, "\"030190\""), "true");
    EXPECT_EQ(cell(table_id::users, a41, "ani"), "030190 030100");
    set_cell(table_id::domains, domain, "anipolicy", "nanpa");
    EXPECT_EQ(as("u41", "POST", path, "\"+4930100\""), "false");
    EXPECT_EQ(as("u41", "POST", path, "\"+1212555010\""), "false");
    EXPECT_EQ(cell(table_id::users, a41, "ani"), "030190 030100");
    EXPECT_EQ(as("u41", "POST", path, "\"+12125550100\""), "true");
    EXPECT_EQ(cell(table_id::users, a41, "ani"), "0012125550100");
    EXPECT_EQ(status("u40", "POST", path, "\"+12125550100\""), "403");
}

class account_lists : public settings_interop {
protected:
    int32_t lists = 0;
    // A domain of extensions with these names; the session "me" is the
    // first of them.
    void make_domain(std::initializer_list<std::string> names) {
        create_domain({str("lists.example")});
        lists = find_domain_exact(str("lists.example"));
        int32_t first = 0;
        for (const std::string& name : names) {
            int32_t a = extension(lists, name.c_str());
            if (first == 0) first = a;
        }
        add_user_session("me", first, lists, "");
    }
    // The names of the accounts in one answer, in order.
    std::vector<std::string> names(const std::string& query) {
        std::string out = as("me", "GET", "/rest/user/self/accounts" + query);
        std::vector<std::string> found;
        const std::string key = "\"name\":\"";
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
            size_t from = at + key.size();
            found.push_back(out.substr(from, out.find('"', from) - from));
        }
        return found;
    }
};

TEST_F(account_lists, numbers_first_then_names) {
    make_domain({"Bob", "100", "20", "sales"});
    EXPECT_EQ(names(""), (std::vector<std::string>{"20", "100", "bob", "sales"}));
}

// "10*" picks every account with an alias beginning with 10, "200" the
// account of that name.
TEST_F(account_lists, list_policy_with_prefix_and_name) {
    make_domain({"300", "100", "105", "200", "20", "310"});
    set_cell(table_id::domains, lists, "appexts", "list:10* 200");
    EXPECT_EQ(names(""), (std::vector<std::string>{"100", "105", "200"}));
}

// "allext" gives every account in one page; any other policy pages by 100.
TEST_F(account_lists, pages_of_one_hundred_unless_allext) {
    std::vector<std::string> all;
    for (int i = 1; i <= 105; ++i) all.push_back(std::to_string(i));
    create_domain({str("lists.example")});
    lists = find_domain_exact(str("lists.example"));
    for (const std::string& name : all) extension(lists, name.c_str());
    add_user_session("me", find_account(lists, str("1")), lists, "");
    setting(setting_appexts, "allext");  // the default of a new installation
    std::vector<std::string> whole = names("");
    EXPECT_EQ(whole.size(), all.size());
    EXPECT_EQ(whole, all);
    set_cell(table_id::domains, lists, "appexts", "everyone");
    std::vector<std::string> first = names("");
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(first.back(), "100");
    EXPECT_EQ(names("?page=2"), (std::vector<std::string>{"101", "102", "103", "104", "105"}));
    EXPECT_TRUE(names("?page=0").empty());
    EXPECT_TRUE(names("?size=0").empty());
}

// A group lists its members by their sort keys, disabled ones too; a "*"
// row stands for the enabled extensions of its domain by name.
TEST_F(account_lists, group_members_in_their_order) {
    make_domain({"100", "200", "300"});
    int32_t picked = row(table_id::groups, {{"domain", std::to_string(lists)}, {"scope", "public"}});
    for (const auto& [name, sort] : {std::pair{"300", "2"}, std::pair{"100", "1"}, std::pair{"200", "3"}})
        row(table_id::group_members, {{"ref", std::to_string(picked)},
                                      {"user", std::to_string(find_account(lists, str(name)))},
                                      {"sort", sort}});
    set_cell(table_id::users, find_account(lists, str("200")), "disabled", "true");
    int32_t everyone = row(table_id::groups, {{"domain", std::to_string(lists)}, {"scope", "public"}});
    row(table_id::group_members, {{"ref", std::to_string(everyone)}, {"user", "*"}});
    EXPECT_EQ(names("?group=" + std::to_string(picked)), (std::vector<std::string>{"100", "300", "200"}));
    EXPECT_EQ(names("?group=" + std::to_string(everyone)), (std::vector<std::string>{"100", "300"}));
    EXPECT_EQ(names(""), (std::vector<std::string>{"100", "300"}));
}

// "department" lists the accounts of the requester's department.
TEST_F(account_lists, department_policy) {
    make_domain({"me", "a", "b"});
    set_cell(table_id::users, find_account(lists, str("me")), "department", "Sales");
    set_cell(table_id::users, find_account(lists, str("a")), "department", "Sales");
    set_cell(table_id::users, find_account(lists, str("b")), "department", "Support");
    set_cell(table_id::domains, lists, "appexts", "department");
    EXPECT_EQ(names(""), (std::vector<std::string>{"a", "me"}));
}

}  // namespace
