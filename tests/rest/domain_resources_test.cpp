// The domains resource and the account resources of a domain, called as
// the dispatcher calls them on the world of rest_fixture.h: who may use
// them, the domain list with hidden domains, creation and its result
// words, the services that are not there yet (501), account creation of
// every shape with its refusals and the domain's limits, the CSV import
// and update, and the account list's members.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../run_command.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "core/file.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/deflate/inflate.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/domain_accounts.h"
#include "rest/kept_pieces.h"
#include "rest/rest_services.h"
#include "rest/system_accounts.h"
#include "rest/system_domains.h"
#include "rest_fixture.h"
#include "system/registry.h"
#include "web/classic/account_forms.h"

namespace {

class domain_resources : public rest_world {
protected:
    void TearDown() override {
        rest_services_to_install() = rest_services();
        rest_world::TearDown();
    }
    // "STATUS BODY" of the answer queued on the connection.
    static std::string answer() {
        std::string s = sent();
        sent().clear();
        size_t line = s.find("\r\n"), body = s.find("\r\n\r\n");
        if (line == std::string::npos || body == std::string::npos) return s;
        std::string status = s.substr(s.find(' ') + 1, 3);
        return status + " " + s.substr(body + 4);
    }
    std::string domains(const char* method, const char* body = "", const char* name = "") {
        rest_system_domains(*c, str(method), str(body), str(name));
        return answer();
    }
    std::string addacc(const std::string& body, const char* method = "POST", const char* name = "") {
        rest_domain_addacc(*c, domain, str(method), str(body.data(), static_cast<int>(body.size())), str(name));
        return answer();
    }
    std::string users(int32_t in) {
        rest_domain_users(*c, in, str("GET"), str());
        return answer();
    }
    static int32_t account_of(int32_t in, const char* name) { return find_account(in, str(name)); }
    static std::string users_cell(int32_t account, const char* column) {
        return std::string(memory_table(table_id::users).get(account, str(column)).view());
    }
};

// Every method needs a system administrator: a domain administrator's
// session, a user's and none at all get 403 with an empty body from the
// route, before the handler.
TEST_F(domain_resources, domains_need_a_system_administrator) {
    for (int32_t level : {session_level_domain_admin, session_level_user, session_level_none}) {
        SCOPED_TRACE(level);
        bind_session(level, level == session_level_user ? a40 : 0, domain);
        for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
            EXPECT_EQ(route("/rest/system/domains", method), "HTTP/1.1 403 Permission Denied") << method;
            EXPECT_EQ(sent().substr(sent().find("\r\n\r\n")), "\r\n\r\n") << "an empty body";
        }
    }
    EXPECT_EQ(find_domain_exact(str("x.test")), 0);
}

TEST_F(domain_resources, domain_creation_and_list) {
    bind_session(session_level_system_admin, 0, 0);
    struct row {
        const char* body;
        const char* answer;
    } rows[] = {
        {"[\"pbx.test\",\"Alias.Test\"]", "200 \"ok\""},
        {"[\"pbx.test\"]", "200 \"exists\""},
        {"[\"ALIAS.test\"]", "200 \"exists\""},
        {"[]", "200 \"empty\""},
        {"[1,true]", "200 \"empty\""},
        {"[\"bad name!\"]", "200 \"name\""},
        {"{\"name\":\"obj.test\"}", "404 "},
        {"not json", "404 "},
        {"[\"two.test\",3,\"second.two.test\"]", "200 \"ok\""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        EXPECT_EQ(domains("POST", r.body), r.answer);
    }
    int32_t created = find_domain_exact(str("alias.test"));
    ASSERT_GT(created, 0);
    EXPECT_EQ(find_domain_exact(str("pbx.test")), created);
    EXPECT_EQ(find_domain_exact(str("second.two.test")), find_domain_exact(str("two.test")));

    memory_table(table_id::domains).set(domain, str("display"), str("Main \"office\""), db_write::none);
    memory_table(table_id::domains).set(domain, str("country_code"), str("1"), db_write::none);
    std::string list = domains("GET");
    ASSERT_EQ(list.substr(0, 4), "200 ");
    json_value v(str(list.substr(4).c_str()));
    ASSERT_EQ(v.type(), json_type::object);
    EXPECT_EQ(v.members().size(), 4u);
    const json_value& main = v.get_object(str(domain, 0));
    EXPECT_EQ(main.get_string(str("name")), str("pbx.example"));
    EXPECT_EQ(main.get_string(str("display")), str("Main \"office\""));
    EXPECT_EQ(main.get_string(str("country")), str("1"));
    const json_value& names = v.get_object(str(created, 0)).get_array(str("alias"));
    ASSERT_EQ(names.items().size(), 2u);
    EXPECT_EQ(names.items()[0].string_ref(), str("pbx.test"));
    EXPECT_EQ(names.items()[1].string_ref(), str("alias.test"));
}

// A hidden domain is listed and named for the super administrator only.
TEST_F(domain_resources, hidden_domain_for_the_super_administrator_only) {
    memory_table(table_id::domains).set(other, str("visible"), str("false"), db_write::none);
    rest_services_to_install().start_domain_import = [](int32_t, const str&, bool,
                                                        void (*report)(int32_t, domain_import_state),
                                                        int32_t tag) { report(tag, domain_import_state::restored); };
    bind_session(session_level_system_admin, 0, 0);
    std::string list = domains("GET");
    EXPECT_EQ(list.find("other.example"), std::string::npos) << list;
    EXPECT_NE(list.find("pbx.example"), std::string::npos) << list;
    EXPECT_EQ(domains("PUT", "<x/>", "other.example"), "404 ");
    EXPECT_EQ(domains("PUT", "<x/>", "PBX.example"), "200 true");
    bind_session(session_level_super_admin, 0, 0);
    EXPECT_NE(domains("GET").find("other.example"), std::string::npos);
    EXPECT_EQ(domains("PUT", "<x/>", "other.example"), "200 true");
}

// Deletion, download and restore wait for their services: 501 until
// installed, then the calls they make.
TEST_F(domain_resources, deletion_and_backup_through_their_services) {
    bind_session(session_level_system_admin, 0, 0);
    EXPECT_EQ(domains("DELETE", "", "pbx.example"), "501 ");
    EXPECT_EQ(domains("GET", "", "pbx.example"), "501 ");
    EXPECT_EQ(domains("PUT", "<x/>", "pbx.example"), "501 ");
    EXPECT_EQ(domains("GET", "", "nowhere.test"), "404 ") << "no domain of that name and no localhost";
    EXPECT_GT(find_domain_exact(str("pbx.example")), 0);

    static std::string calls;
    calls.clear();
    rest_services_to_install().delete_domain = [](int32_t d) { calls += "delete " + std::to_string(d) + ";"; };
    rest_services_to_install().export_domain_xml = [](int32_t d) { return str("<domain id=\"%d\"/>", format_arg_int(d)); };
    // The restore answers when its service reports its end: "true", 404
    // when the domain went meanwhile, 500 when its files did not all reach
    // the disk; nothing while it runs.
    static void (*report)(int32_t, domain_import_state) = nullptr;
    static int32_t waiting = 0;
    rest_services_to_install().start_domain_import = [](int32_t d, const str& doc, bool admin,
                                                        void (*to)(int32_t, domain_import_state), int32_t tag) {
        calls += "import " + std::to_string(d) + " " + std::string(doc.view()) + (admin ? " admin;" : ";");
        report = to;
        waiting = tag;
    };
    EXPECT_EQ(domains("DELETE", "", "PBX.example,,other.example,none.test"), "200 true");
    EXPECT_EQ(domains("PUT", "<d/>", "pbx.example"), "");
    report(waiting, domain_import_state::running);
    EXPECT_EQ(answer(), "");
    report(waiting, domain_import_state::restored);
    EXPECT_EQ(answer(), "200 true");
    EXPECT_EQ(calls, "delete " + std::to_string(domain) + ";delete " + std::to_string(other) + ";import " +
                         std::to_string(domain) + " <d/> admin;");
    EXPECT_EQ(domains("PUT", "<d/>", "pbx.example"), "");
    report(waiting, domain_import_state::abandoned);
    EXPECT_EQ(answer(), "404 ");
    EXPECT_EQ(domains("PUT", "<d/>", "pbx.example"), "");
    report(waiting, domain_import_state::failed);
    EXPECT_EQ(answer(), "500 ");
    // A name that is no alias finds the domain that carries "localhost".
    ASSERT_EQ(set_domain_names(domain, {str("pbx.example"), str("localhost")}), str("ok"));
    rest_system_domains(*c, str("GET"), str(), str("Pbx.Example\"\r\nX: y"));
    std::string s = sent();
    sent().clear();
    EXPECT_NE(s.find("Content-Type: application/x-tar\r\n"), std::string::npos) << s;
    EXPECT_NE(s.find("-Pbx.ExampleXy.tar\"\r\n"), std::string::npos) << "quotes and line ends left out: " << s;
    EXPECT_EQ(s.find("X: y"), std::string::npos) << s;
    std::string document = "\r\n\r\n<domain id=\"" + std::to_string(domain) + "\"/>";
    EXPECT_EQ(s.substr(s.size() - document.size()), document);
}

TEST_F(domain_resources, accounts_of_every_shape) {
    bind_session(session_level_domain_admin, 0, domain);
    EXPECT_EQ(addacc("", "GET"), "200 {}");
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"4001/anna","first_name":"Anna","last_name":"Lind",
                        "password":"sip-4001","web_pass":"web-4001","department":"Sales","email":"a@x.example"})"),
              "200 {}");
    int32_t anna = account_of(domain, "anna");
    ASSERT_GT(anna, 0);
    EXPECT_EQ(account_of(domain, "4001"), anna);
    EXPECT_EQ(ext(anna, "password"), "sip-4001");
    EXPECT_EQ(ext(anna, "web_pass"), "web-4001");
    EXPECT_EQ(ext(anna, "first_name"), "Anna");
    EXPECT_EQ(ext(anna, "display_name"), "Lind");
    EXPECT_EQ(users_cell(anna, "department"), "Sales");
    EXPECT_EQ(users_cell(anna, "epid").size(), 10u);

    struct row {
        const char* body;
        const char* answer;
    } refusals[] = {
        {R"({"type":"extensions","account_ext":"4001"})", "400 {\"error\":\"user_exists\"}"},
        {R"({"type":"extensions","account_ext":""})", "400 {\"error\":\"no_username\"}"},
        {R"({"type":"extensions","account_ext":"///"})", "400 {\"error\":\"no_username\"}"},
        {R"({"type":"nothing","account":"5"})", "400 {\"error\":\"invalid_user_type\"}"},
        {R"({"type":"hunts","account":"  "})", "400 {\"error\":\"no_username\"}"},
        {R"({"type":"hunts","account":"40"})", "400 {\"error\":\"user_exists\"}"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body);
        EXPECT_EQ(addacc(r.body), r.answer);
    }
    // Two hunt groups, the second with two names; a random SIP password
    // where none is given.
    EXPECT_EQ(addacc(R"({"type":"hunts","account":"501 502/sales"})", "PUT"), "200 {}");
    int32_t second = account_of(domain, "sales");
    ASSERT_GT(second, 0);
    EXPECT_EQ(account_of(domain, "502"), second);
    EXPECT_GT(account_of(domain, "501"), 0);
    EXPECT_EQ(users_cell(second, "type"), "hunts");
    EXPECT_TRUE(memory_table(table_id::hunts).exists(row_of(second)));
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"4002"})"), "200 {}");
    EXPECT_EQ(ext(account_of(domain, "4002"), "password").size(), 16u);
    EXPECT_EQ(addacc("", "PATCH"), "404 ");
}

// An extension's phones: the MAC text binds them, their rows take vendor
// and model (found in upper case without colons), a MAC text of 12 or
// more characters opens plug-and-play for the configured minutes, signed
// in the change log with the session's login, and a location is reported
// to the scripts.
TEST_F(domain_resources, extension_phones_and_location) {
    static std::string events;
    events.clear();
    account_form_services_to_install().js_location_change = [](int32_t d, const str& action, int32_t account) {
        events += "location " + std::to_string(d) + " " + std::string(action.view()) + " " + std::to_string(account) +
                  ";";
    };
    bind_session(session_level_domain_admin, 0, domain);
    c->get_session().properties[str("login_admin")] = str("boss");
    // The minutes the account is open for, and its change log's entries
    // with their signers.
    auto opened_for = [](int32_t account) {
        const uint64_t end = hex_to_u64(get_account_setting(account, str("pnp_open")));
        return end == 0 ? 0 : static_cast<int>((end - clock_ns() + 30'000'000'000ull) / 60'000'000'000ull);
    };
    auto signed_log = [](int32_t account) {
        disk_table& log = disk_table_of(table_id::extlog);
        std::string out;
        for (int32_t row : log.select(str("u"), str(account, 0)))
            out += std::string(log.get(row, str("w")).view()) + ": " + std::string(log.get(row, str("m")).view()) + "|";
        return out;
    };
    setting(setting_pnp_open_on_creation, "true");
    setting(setting_pnp_duration, "0");
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"4010","mac":"00:04:13:aa:bb:cc","vendor":"snom",
                        "model":"D785","location":"3"})"),
              "200 {}");
    int32_t account = account_of(domain, "4010");
    db_table& macs = memory_table(table_id::macs);
    int32_t phone = macs.find(str("adr"), str("000413AABBCC"));
    ASSERT_GT(phone, 0);
    EXPECT_EQ(macs.get(phone, str("vendor")), str("snom"));
    EXPECT_EQ(macs.get(phone, str("model")), str("D785"));
    EXPECT_EQ(users_cell(account, "location"), "3");
    EXPECT_EQ(opened_for(account), 10);
    EXPECT_EQ(signed_log(account), "boss: Open for plug and play|");
    EXPECT_EQ(events, "location " + std::to_string(domain) + " assign " + std::to_string(account) + ";");
    setting(setting_pnp_duration, "25");
    // 11 characters are no address: the whole request is refused on its
    // member and nothing is made, rather than an extension without its phone.
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"4011","mac":"000413aabbd"})"),
              "400 {\"error\":\"not_mac\",\"name\":\"mac\"}");
    EXPECT_EQ(account_of(domain, "4011"), 0);
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"4012","mac":"000413aabbdd"})"), "200 {}");
    EXPECT_EQ(opened_for(account_of(domain, "4012")), 25);
    account_form_services_to_install().js_location_change = nullptr;
}

// The domain's limit counts every account of the kind; "ac_dom_admin"
// "false" keeps domain administrators out, not system administrators.
TEST_F(domain_resources, limits_and_rights) {
    bind_session(session_level_domain_admin, 0, domain);
    memory_table(table_id::domains).set(domain, str("max_extensions"), str("3"), db_write::none);
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"42"})"), "200 {}");
    EXPECT_EQ(addacc(R"({"type":"extensions","account_ext":"43"})"), "403 {\"over_limit\":[\"43\"]}");
    EXPECT_EQ(account_of(domain, "43"), 0);
    EXPECT_EQ(addacc(R"({"type":"hunts","account":"43"})"), "200 {}") << "other kinds keep their own limits";
    memory_table(table_id::domains).set(domain, str("max_hunts"), str("1"), db_write::none);
    EXPECT_EQ(addacc(R"({"type":"hunts","account":"44"})"), "403 {\"over_limit\":[\"44\"]}");
    // Each account of a request counts: the first of a list fits, the rest
    // are named; a CSV import is held to the same limits.
    memory_table(table_id::domains).set(domain, str("max_hunts"), str("3"), db_write::none);
    EXPECT_EQ(addacc(R"({"type":"hunts","account":"45 46/47 48"})"), "200 {\"over_limit\":[\"46\",\"48\"]}");
    EXPECT_EQ(addacc(R"({"type":"","csv":"type,alias\nhunts,49\nextensions,50\n"})"),
              "403 {\"over_limit\":[\"49\",\"50\"]}");
    EXPECT_EQ(account_of(domain, "46"), 0);
    EXPECT_EQ(account_of(domain, "49"), 0);

    setting(setting_ac_dom_admin, "false");
    EXPECT_EQ(addacc("", "GET"), "403 ");
    EXPECT_EQ(addacc(R"({"type":"attendants","account":"61"})"), "403 ");
    bind_session(session_level_domain_admin, 0, other);
    setting(setting_ac_dom_admin, "true");
    EXPECT_EQ(addacc(R"({"type":"attendants","account":"61"})"), "403 ") << "another domain's administrator";
    bind_session(session_level_system_admin, 0, 0);
    setting(setting_ac_dom_admin, "false");
    EXPECT_EQ(addacc(R"({"type":"attendants","account":"61"})"), "200 {}");
    EXPECT_EQ(addacc("", "DELETE", "61"), "501 ");
    static int32_t deleted = 0;
    rest_services_to_install().delete_account = [](int32_t a) { deleted = a; };
    EXPECT_EQ(addacc("", "DELETE", "61"), "200 true");
    EXPECT_EQ(deleted, account_of(domain, "61"));
    EXPECT_EQ(addacc("", "DELETE", "nobody"), "200 false");
}

// A CSV import separated by TAB with a quoted first header name and CRLF
// line ends; an update that changes the accounts and logs a missing one.
// The lines that could not be carried out are answered by number, the
// good ones done all the same.
TEST_F(domain_resources, csv_import_and_update) {
    bind_session(session_level_system_admin, 0, 0);
    int32_t plan = memory_table(table_id::dial_plan).new_row(false);
    memory_table(table_id::dial_plan).set(plan, str("name"), str("Local"), db_write::none);
    std::string csv =
        "\"alias\"\ttype\tfirst_name\tdial_plan\tdomain\tpassword \r\n"
        "4101 anne\textensions\tAnne\tLocal\t" + std::to_string(other) + "\tPw-41q9Zx!\r\n"
        "4102\textensions\tBen\tNone\r\n"
        "\thunts\r\n"
        "4103\tnothing\r\n"
        "701\thunts\r\n";
    json_value form;
    form.set_object()[str("csv")].set_string(str(csv.data(), static_cast<int>(csv.size())));
    EXPECT_EQ(addacc(std::string(json_value::print(form).view())),
              "200 {\"errors\":[{\"line\":4,\"error\":\"no_username\"},"
              "{\"line\":5,\"error\":\"invalid_user_type\"}]}");
    int32_t anne = account_of(domain, "anne"), ben = account_of(domain, "4102");
    ASSERT_GT(anne, 0);
    ASSERT_GT(ben, 0);
    EXPECT_EQ(account_of(domain, "4101"), anne);
    EXPECT_EQ(ext(anne, "first_name"), "Anne");
    EXPECT_EQ(ext(anne, "password"), "Pw-41q9Zx!");
    EXPECT_EQ(users_cell(anne, "dial_plan"), std::to_string(plan));
    EXPECT_EQ(users_cell(ben, "dial_plan"), "0");
    EXPECT_EQ(users_cell(anne, "domain"), std::to_string(domain)) << "a line never moves an account";
    EXPECT_EQ(account_of(domain, "4103"), 0);
    EXPECT_GT(account_of(domain, "701"), 0);

    log_capture log(log_category::app, 5);
    std::string update = "alias;type;first_name;department\nanne 4999;extensions;Annie;Support\n4102;hunts;X;Y\n";
    json_value change;
    auto& m = change.set_object();
    m[str("type")].set_string(str("modify"));
    m[str("csv1")].set_string(str(update.data(), static_cast<int>(update.size())));
    EXPECT_EQ(addacc(std::string(json_value::print(change).view())),
              "200 {\"errors\":[{\"line\":2,\"error\":\"user_not_found\"},"
              "{\"line\":3,\"error\":\"invalid_user_type\"}]}");
    EXPECT_EQ(ext(anne, "first_name"), "Annie");
    EXPECT_EQ(users_cell(anne, "department"), "Support");
    EXPECT_EQ(ext(ben, "first_name"), "Ben") << "a line of another kind changes nothing";
    EXPECT_NE(log.text().find("Account 4999 not found in domain pbx.example for the update"), std::string::npos)
        << log.text();
}

// A CSV whose lines all succeed answers "{}"; blank lines are no records,
// and a quoted field's line break counts for the numbers of the lines
// after it.  A body that is no JSON object creates nothing and answers 400.
TEST_F(domain_resources, csv_line_numbers_and_bodies_that_are_no_form) {
    bind_session(session_level_system_admin, 0, 0);
    auto import = [&](const std::string& csv) {
        json_value form;
        form.set_object()[str("csv")].set_string(str(csv.data(), static_cast<int>(csv.size())));
        return addacc(std::string(json_value::print(form).view()));
    };
    EXPECT_EQ(import("alias,type\n801,hunts\n\n802,hunts\n"), "200 {}");
    EXPECT_GT(account_of(domain, "802"), 0);
    EXPECT_EQ(import("alias,type,department\n803,hunts,\"two\nlines\"\n\n801,hunts\n804,hunts\n"),
              "200 {\"errors\":[{\"line\":5,\"error\":\"user_exists\"}]}");
    EXPECT_GT(account_of(domain, "804"), 0);
    const char* const not_forms[] = {"[1,2,3]", "\"csv\"", "7", "not json", ""};
    size_t accounts = memory_table(table_id::users).row_count();
    for (const char* body : not_forms) EXPECT_EQ(addacc(body), "400 {\"error\":\"not_an_object\"}") << body;
    EXPECT_EQ(memory_table(table_id::users).row_count(), accounts);
}

// Who reads the list, and its members: names, numbers in global form,
// flags, kind and the extension's use.
TEST_F(domain_resources, account_list) {
    bind_session(session_level_user, o40, other);
    EXPECT_EQ(users(domain), "403 ");
    bind_session(session_level_user, a40, domain);
    EXPECT_EQ(users(domain).substr(0, 5), "200 [");
    rest_domain_users(*c, domain, str("POST"), str());
    EXPECT_EQ(answer(), "404 ");

    db_table& users_table = memory_table(table_id::users);
    users_table.set(a40, str("ani"), str("0211/123:x  +49-(211)-5 Sip:ME@x"), db_write::none);
    users_table.set(a41, str("disabled"), str("true"), db_write::none);
    users_table.set(a41, str("visible"), str("false"), db_write::none);
    set_ext(a40, "eani", "030-99");
    set_ext(a40, "euse", "hotel");
    create_user(domain, a40, {str("40"), str("desk")}, str("extensions"), true, false);
    std::string list = users(domain);
    ASSERT_EQ(list.substr(0, 4), "200 ");
    json_value v(str(list.substr(4).c_str()));
    ASSERT_EQ(v.type(), json_type::array);
    ASSERT_EQ(v.items().size(), 8u) << list;  // 40, 41, 60 and the five call objects
    const json_value& first = v.items()[0];
    EXPECT_EQ(first.get_string(str("id")), str(a40, 0));
    EXPECT_EQ(first.get_string(str("name")), str("40"));
    EXPECT_EQ(json_value::print(first.get_array(str("alias"))), str("[\"40\",\"desk\"]"));
    EXPECT_EQ(json_value::print(first.get_array(str("ani"))), str("[\"0211123\",\"+492115\",\"sip\"]"));
    EXPECT_EQ(json_value::print(first.get_array(str("eani"))), str("[\"03099\"]"));
    EXPECT_EQ(first.get_string(str("euse")), str("hotel"));
    EXPECT_EQ(first.get_string(str("usertype")), str("extensions"));
    EXPECT_FALSE(first.get_bool(str("disabled")));
    EXPECT_TRUE(first.get_bool(str("visible")));
    const json_value& second = v.items()[1];
    EXPECT_TRUE(second.get_bool(str("disabled")));
    EXPECT_FALSE(second.get_bool(str("visible")));
    EXPECT_EQ(json_value::print(second.get_array(str("eani"))), str("[]"));
    const json_value& attendant_row = v.items()[2];
    EXPECT_EQ(attendant_row.get_string(str("usertype")), str("attendants"));
    EXPECT_FALSE(attendant_row.has_string(str("euse")));
    EXPECT_EQ(json_value::print(attendant_row.get_array(str("eani"))), str("[]"));
}

// The list's bytes against a reference that prints every account from the
// general accessors with the format conversions, one account at a time:
// names and departments that need escaping (quotes, a backslash, a control
// byte, UTF-8 and a byte that is no UTF-8), the domain's name format, the
// pictures of one resolution only, aliases, numbers and other kinds.
TEST_F(domain_resources, account_list_bytes_match_the_accessors) {
    bind_session(session_level_domain_admin, 0, domain);
    db_table& users_table = memory_table(table_id::users);
    users_table.set(a40, str("ani"), str("0211/123:x  +49-(211)-5"), db_write::none);
    users_table.set(a40, str("department"), str("Sales \"East\" \\ \x01 K\xc3\xb6ln"), db_write::none);
    users_table.set(a41, str("building"), str("B\xff" "7"), db_write::none);
    users_table.set(a41, str("disabled"), str("true"), db_write::none);
    set_ext(a40, "first_name", "Ann\"a");
    set_ext(a40, "display_name", "Berg");
    set_ext(a41, "display_name", "Lind");
    set_ext(a40, "eani", "030-99 040");
    set_ext(a41, "euse", "hotel");
    memory_table(table_id::domains).set(domain, str("display_format"), str("l_comma_f"), db_write::none);
    create_user(domain, a40, {str("40"), str("desk")}, str("extensions"), true, false);
    db_table& images = memory_table(table_id::images);
    for (auto [account, resolution] : {std::pair{a40, "150x150"}, std::pair{a41, "80x80"}}) {
        int32_t image = images.new_row(false);
        images.set(image, str("domain"), str(domain, 0), db_write::none);
        images.set(image, str("user"), str(account, 0), db_write::none);
        images.set(image, str("category"), str("picture"), db_write::none);
        images.set(image, str("resolution"), str(resolution), db_write::none);
    }
    auto numbers = [&](const str& text) {
        std::vector<str> items;
        for (const str& item : split_words(text, ' ')) {
            int colon = item.find_char(':');
            items.push_back(str("%j", format_arg_str(normalize_number(domain, colon < 0 ? item : item.substr(0, colon)))));
        }
        return str("[%s]", format_arg_str(join(items, ',')));
    };
    std::vector<str> accounts;
    for (int32_t account : users_table.select(str("domain"), str(domain, 0))) {
        std::vector<str> names;
        db_table& aliases = memory_table(table_id::user_alias);
        for (int32_t a : aliases.select(str("user"), str(account, 0)))
            names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
        const str kind = users_table.get(account, str("type"));
        const bool extension = kind == "extensions";
        const bool icon = images.find4(str("domain"), str(domain, 0), str("user"), str(account, 0), str("category"),
                                       str("picture"), str("resolution"), str("150x150")) > 0;
        accounts.push_back(str(
            "{\"id\":\"%d\",\"name\":%j,\"alias\":[%s],\"ani\":%s,\"eani\":%s,\"displayname\":%j,\"disabled\":%s,"
            "\"visible\":%s,\"usertype\":%j,\"icon\":%s,\"department\":%j,\"building\":%j%s}",
            format_arg_int(account), format_arg_str(account_name(account)), format_arg_str(join(names, ',')),
            format_arg_str(numbers(users_table.get(account, str("ani")))),
            format_arg_str(extension ? numbers(get_account_setting(account, str("eani"))) : str("[]")),
            format_arg_str(account_display_name(account)),
            format_arg_cstr(users_table.get(account, str("disabled")) == "true" ? "true" : "false"),
            format_arg_cstr(users_table.get(account, str("visible")) == "false" ? "false" : "true"),
            format_arg_str(kind), format_arg_cstr(icon ? "true" : "false"),
            format_arg_str(users_table.get(account, str("department"))),
            format_arg_str(users_table.get(account, str("building"))),
            format_arg_str(extension ? str(",\"euse\":%j", format_arg_str(get_account_setting(account, str("euse"))))
                                     : str())));
    }
    const std::string list = users(domain);
    EXPECT_EQ(list, "200 [" + std::string(join(accounts, ',').view()) + "]");
    for (const char* part : {"\"displayname\":\"Berg, Ann\\\"a\"", "\\\"East\\\" \\\\ \\u0001 K\xc3\xb6ln",
                             "B\\u00ff7", "\"icon\":true", "\"ani\":[\"0211123\",\"+492115\"]"})
        EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
}

// The list is kept piece by piece (rest/kept_pieces.h): each change of
// something it is made of gives the next request what a list made afresh
// gives, making only the pieces of the accounts whose rows changed (every
// piece when something all of them read changed), and a request after no
// change sends the kept bytes without making any; the deflated answer,
// joined from chunks deflated apart, inflates to the plain one.
TEST_F(domain_resources, kept_account_list_follows_every_change) {
    bind_session(session_level_domain_admin, 0, domain);
    constexpr int every = -1;
    struct change {
        const char* what;
        int pieces;  // made by the next request; `every`: one per account
        void (*apply)(const domain_resources& t);
    } changes[] = {
        {"a users cell", 1,
         [](const domain_resources& t) {
             memory_table(table_id::users).set(t.a41, str("department"), str("Sales"), db_write::none);
         }},
        {"an alias name", every,
         [](const domain_resources& t) {
             db_table& aliases = memory_table(table_id::user_alias);
             aliases.set(aliases.find(str("user"), str(t.a41, 0)), str("name"), str("41x"), db_write::none);
         }},
        {"an extension's names", 1,
         [](const domain_resources& t) {
             set_ext(t.a40, "first_name", "Anna");
             set_ext(t.a40, "display_name", "Berg");
         }},
        {"the system's name format", every,
         [](const domain_resources&) { ctrl_write_registry(setting_nameformat, str("l_space_f"), false); }},
        {"the domain's name format", every,
         [](const domain_resources& t) {
             memory_table(table_id::domains).set(t.domain, str("display_format"), str("l_comma_f"), db_write::none);
         }},
        {"an account's numbers", 1,
         [](const domain_resources& t) {
             memory_table(table_id::users).set(t.a40, str("ani"), str("0211/123456"), db_write::none);
         }},
        {"an extension's use", 1, [](const domain_resources& t) { set_ext(t.a40, "euse", "hotel"); }},
        {"more changes than the tables' journals hold", 1,
         [](const domain_resources& t) {
             // Every piece is looked at; the changed account's alone is made.
             for (uint32_t n = 0; n <= db_table::journal_entries; ++n)
                 memory_table(table_id::users).set(t.a40, str("building"), str(n % 2 ? "B" : "A"), db_write::none);
         }},
        {"a picture", 1,
         [](const domain_resources& t) {
             db_table& images = memory_table(table_id::images);
             int32_t image = images.new_row(false);
             images.set(image, str("domain"), str(t.domain, 0), db_write::none);
             images.set(image, str("user"), str(t.a41, 0), db_write::none);
             images.set(image, str("category"), str("picture"), db_write::none);
             images.set(image, str("resolution"), str("150x150"), db_write::none);
         }},
        {"a new account", every,
         [](const domain_resources& t) { create_user(t.domain, 0, {str("43")}, str("extensions"), true, false); }},
        {"an account removed", 0,
         [](const domain_resources& t) { memory_table(table_id::users).delete_row(t.a41); }},
    };
    std::string before = users(domain);
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        const int64_t made = pieces_made();
        EXPECT_EQ(users(domain), before) << "no change, the kept bytes";
        EXPECT_EQ(pieces_made(), made);
        ch.apply(*this);
        const std::string kept = users(domain);
        const int64_t accounts = memory_table(table_id::users).count(str("domain"), str(domain, 0));
        EXPECT_EQ(pieces_made(), made + (ch.pieces == every ? accounts : ch.pieces));
        EXPECT_NE(kept, before);
        forget_piece_lists();
        EXPECT_EQ(users(domain), kept) << "a list made afresh";
        before = kept;
    }
    c->accept_encoding = str("deflate");
    auto inflated = [](const std::string& answer) {
        inflate_stream s;
        inflate_init(s);
        return "200 " + std::string(zlib_inflate(s, str(answer.data() + 4, static_cast<int>(answer.size()) - 4)).view());
    };
    const std::string deflated = users(domain);
    EXPECT_NE(deflated, before);
    EXPECT_EQ(inflated(deflated), before);
    const int64_t made = pieces_made();
    EXPECT_EQ(users(domain), deflated);
    EXPECT_EQ(pieces_made(), made);
    set_ext(a40, "first_name", "Ann");
    const std::string changed = users(domain);
    EXPECT_NE(changed, deflated);
    c->accept_encoding = str();
    const std::string plain = users(domain);
    EXPECT_EQ(inflated(changed), plain);
    forget_piece_lists();
    c->accept_encoding = str("deflate");
    EXPECT_EQ(inflated(users(domain)), plain);
    ctrl_write_registry(setting_nameformat, str(), false);
}

// A change of an account of another domain makes no piece of this
// domain's list, which keeps its bytes, and shows in that domain's own
// kept list at once, in both directions.
TEST_F(domain_resources, kept_lists_of_two_domains_follow_their_own_changes) {
    bind_session(session_level_system_admin, 0, 0);
    const std::string mine = users(domain), theirs = users(other);
    struct change {
        int32_t account, domain;
        const char* department;
    } changes[] = {{o40, other, "Sales"}, {a40, domain, "Lab"}, {o40, other, "Lab"}};
    std::string kept[] = {mine, theirs};
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.department);
        memory_table(table_id::users).set(ch.account, str("department"), str(ch.department), db_write::none);
        const int64_t made = pieces_made();
        const std::string now_mine = users(domain), now_theirs = users(other);
        EXPECT_EQ(pieces_made(), made + 1) << "the changed account's piece alone";
        EXPECT_EQ(now_mine == kept[0], ch.domain != domain);
        EXPECT_EQ(now_theirs == kept[1], ch.domain != other);
        const std::string shown = std::string("\"department\":\"") + ch.department + "\"";
        EXPECT_NE((ch.domain == other ? now_theirs : now_mine).find(shown), std::string::npos);
        forget_piece_lists();
        EXPECT_EQ(users(domain), now_mine) << "made afresh";
        EXPECT_EQ(users(other), now_theirs) << "made afresh";
        kept[0] = now_mine;
        kept[1] = now_theirs;
    }
}

// The pieces are kept with the columns they read: a change of a cell no
// piece reads makes none (a picture uploaded again, a call's state in the
// account's row), a change of one a piece reads makes that piece alone;
// then, through random changes of one account's cells and pictures, the
// kept answer (plain, and deflated from its chunks) is at every fourth
// change what a list made afresh gives, and a request makes no piece but
// those of the accounts changed since the list was made afresh.  (An
// answer that holds because only unread columns changed is sent without
// looking at its pieces; a piece whose row changed so is made again at the
// next change of a column pieces read.)
TEST_F(domain_resources, kept_pieces_follow_the_columns_they_read) {
    bind_session(session_level_domain_admin, 0, domain);
    std::vector<int32_t> accounts{a40, a41};
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::to_string(100 + i);
        create_user(domain, 0, {str(name.c_str())}, str("extensions"), true, false);
        accounts.push_back(account_of(domain, name.c_str()));
    }
    db_table& images = memory_table(table_id::images);
    auto add_picture = [&](int32_t account, const char* resolution) {
        const int32_t image = images.new_row(false);
        images.set(image, str("domain"), str(domain, 0), db_write::none);
        images.set(image, str("user"), str(account, 0), db_write::none);
        images.set(image, str("category"), str("picture"), db_write::none);
        images.set(image, str("resolution"), str(resolution), db_write::none);
        images.set(image, str("content"), str("png 1"), db_write::none);
        return image;
    };
    const int32_t picture = add_picture(a40, "150x150");
    struct change {
        const char* what;
        int pieces;
        std::function<void()> apply;
    } changes[] = {
        {"the picture uploaded again", 0,
         [&] {
             images.set(picture, str("content"), str("png 2"), db_write::none);
             images.set(picture, str("modified"), str("Fri, 01 Jan 2027 22:00:00 GMT"), db_write::none);
             images.set(picture, str("version"), str("2"), db_write::none);
         }},
        {"a picture the list does not show", 1, [&] { add_picture(a41, "300x300"); }},
        {"a call's state in the account's row", 0,
         [&] { memory_table(table_id::users).set(a41, str("dialog_state"), str("busy"), db_write::none); }},
        {"a first name", 1, [&] { set_ext(a41, "first_name", "Ada"); }},
        {"a department", 1,
         [&] { memory_table(table_id::users).set(a40, str("department"), str("Sales"), db_write::none); }},
        {"an icon", 1, [&] { add_picture(accounts[7], "150x150"); }},
    };
    std::string before = users(domain);
    for (const change& ch : changes) {
        SCOPED_TRACE(ch.what);
        const int64_t made = pieces_made();
        ch.apply();
        const std::string kept = users(domain);
        EXPECT_EQ(pieces_made(), made + ch.pieces);
        if (ch.pieces == 0) {
            EXPECT_EQ(kept, before);
        }
        forget_piece_lists();
        EXPECT_EQ(users(domain), kept) << "a list made afresh";
        before = users(domain);
    }

    auto inflated = [](const std::string& answer) {
        inflate_stream s;
        inflate_init(s);
        return "200 " +
               std::string(zlib_inflate(s, str(answer.data() + 4, static_cast<int>(answer.size()) - 4)).view());
    };
    std::mt19937 random(261);
    const char* const user_columns[] = {"department", "building", "ani", "disabled", "visible", "dialog_state"};
    const char* const extension_columns[] = {"first_name", "display_name", "euse", "lastcall", "cfa", "mb_pin"};
    const char* const values[] = {"", "1", "true", "Sa\"les"};
    int64_t made_in_all = 0;
    std::set<int32_t> changed;  // since the list was made afresh
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int32_t account = accounts[random() % accounts.size()];
        const bool of_account = random() % 4 != 3;
        changed.insert(of_account ? account : a40);
        const char* const typed = values[random() % std::size(values)];
        const str value(typed);
        switch (of_account ? random() % 3 : 3) {
            case 0:
                memory_table(table_id::users)
                    .set(account, str(user_columns[random() % std::size(user_columns)]), value, db_write::none);
                break;
            case 1:
                set_ext(account, extension_columns[random() % std::size(extension_columns)], typed);
                break;
            case 2: {
                const id_set own = images.select(str("user"), str(account, 0));
                if (own.empty())
                    add_picture(account, random() % 2 ? "150x150" : "300x300");
                else if (random() % 2)
                    images.delete_row(*own.begin());
                else
                    images.set(*own.begin(), str("content"), value, db_write::none);
                break;
            }
            default:
                images.set(picture, str("version"), value, db_write::none);
                break;
        }
        const int64_t made = pieces_made();
        c->accept_encoding = str(round % 2 ? "deflate" : "");
        const std::string kept = users(domain);
        EXPECT_LE(pieces_made(), made + static_cast<int64_t>(changed.size())) << "the changed accounts' pieces at most";
        made_in_all += pieces_made() - made;
        if (round % 4 != 3) continue;
        c->accept_encoding = str();
        const std::string plain = users(domain);
        if (round % 2) {
            EXPECT_EQ(inflated(kept), plain);
        }
        forget_piece_lists();
        changed.clear();
        EXPECT_EQ(users(domain), plain) << "a list made afresh";
        c->accept_encoding = str("deflate");
        EXPECT_EQ(inflated(users(domain)), plain);
        c->accept_encoding = str();
    }
    EXPECT_LT(made_in_all, 200) << "changes of cells no piece reads made none";
}

// A long list deflated from its kept chunks, each chunk's matches
// reaching into the pieces before it: after each change (a piece at the
// start, at the end, in the middle, several at once, an account added and
// one removed) the deflated answer is the one a list made afresh gives,
// and Python's zlib inflates it to the plain answer.
TEST_F(domain_resources, long_deflated_list_from_kept_chunks_passes_python_zlib) {
    if (run_command("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
    bind_session(session_level_domain_admin, 0, domain);
    std::vector<int32_t> accounts;
    for (int i = 0; i < 300; ++i) {
        const std::string name = std::to_string(100 + i);
        create_user(domain, 0, {str(name.c_str())}, str("extensions"), true, false);
        accounts.push_back(account_of(domain, name.c_str()));
    }
    struct change {
        const char* what;
        std::vector<int> rows;  // of `accounts`, their first names changed
    } changes[] = {
        {"nothing", {}},         {"the first", {0}},           {"the last", {299}}, {"one in the middle", {150}},
        {"neighbours", {40, 41, 42}}, {"one in every ten", {5, 15, 25, 35, 45, 55, 65, 75, 85, 95, 205, 285}},
    };
    auto deflated_and_plain = [&](std::string& deflated, std::string& plain) {
        c->accept_encoding = str("deflate");
        deflated = users(domain);
        c->accept_encoding = str();
        plain = users(domain);
    };
    std::string names;
    std::vector<std::string> plains;
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        std::string deflated, plain;
        deflated_and_plain(deflated, plain);
        ASSERT_EQ(deflated.substr(0, 4), "200 ");
        ASSERT_EQ(plain.substr(0, 4), "200 ");
        forget_piece_lists();
        std::string afresh, afresh_plain;
        deflated_and_plain(afresh, afresh_plain);
        EXPECT_EQ(deflated, afresh) << "the deflated answer of a list made afresh";
        EXPECT_EQ(plain, afresh_plain);
        const std::string name = "long_list" + std::to_string(plains.size());
        ASSERT_TRUE(write_file(str(deflated.data() + 4, static_cast<int>(deflated.size()) - 4), str(name.c_str())));
        names += " " + name;
        plains.push_back(plain.substr(4));
    };
    int round = 0;
    for (const change& ch : changes) {
        ++round;
        for (int row : ch.rows) set_ext(accounts[static_cast<size_t>(row)], "first_name", round % 2 ? "Anna" : "Bernd");
        check(ch.what);
    }
    create_user(domain, 0, {str("1999")}, str("extensions"), true, false);
    check("an account added");
    memory_table(table_id::users).delete_row(accounts[120]);
    check("an account removed");
    EXPECT_GT(plains[0].size(), 30000u);
    EXPECT_EQ(run_command("python3 -c 'import sys, zlib\nfor n in sys.argv[1:]: open(n + \".out\", \"wb\").write(zlib.decompress(open(n, \"rb\").read()))'" + names), "");
    for (size_t i = 0; i < plains.size(); ++i)
        EXPECT_EQ(read_file(str(("long_list" + std::to_string(i) + ".out").c_str()), true).view(), plains[i]) << i;
}

// The system's list of every account is kept the same way.
TEST_F(domain_resources, kept_system_list_follows_a_change) {
    bind_session(session_level_system_admin, 0, 0);
    auto list = [&] {
        rest_system_users(*c, str("GET"), str());
        return answer();
    };
    const std::string before = list();
    const int64_t made = pieces_made();
    EXPECT_EQ(list(), before);
    EXPECT_EQ(pieces_made(), made);
    set_ext(a40, "display_name", "Berg");
    const std::string after = list();
    EXPECT_EQ(pieces_made(), made + 1);
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("Berg"), std::string::npos) << after;
    forget_piece_lists();
    EXPECT_EQ(list(), after);
}

}  // namespace
