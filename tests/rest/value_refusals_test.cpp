// Typed values of the wrong form refused on each REST path that stores
// them, before anything is written: 400 {"error":WORD,"name":MEMBER}, as
// the browser client's forms refuse them on the field.  The judge is the
// descriptors' (accounts/value_checks.h), installed here as at start.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/value_checks.h"
#include "core/decimal.h"
#include "db/schema.h"
#include "rest/account_settings.h"
#include "rest/descriptors_tool/described_fields.h"
#include "rest/did_numbers.h"
#include "rest/domain_accounts.h"
#include "rest/domain_address_book.h"
#include "rest/domain_settings.h"
#include "rest/domain_trunks.h"
#include "rest/emergency_locations.h"
#include "rest/system_administrators.h"
#include "rest/system_config.h"
#include "rest/user_adrbook.h"
#include "rest/user_settings.h"
#include "rest_fixture.h"
#include "system/registry.h"

namespace {

// Runs the REST handlers with the real judges in place. The services are global, so SetUp installs
// them and TearDown empties them again before the world goes; otherwise later tests in the same
// process would be judged by them too.
class value_refusals : public rest_world {
protected:
    void SetUp() override {
        // The world comes first, because the lines below write to its acd account.
        rest_world::SetUp();
        // The members are filled by position, so the order of the judges matters; the third
        // service is left out with nullptr.
        value_check_services_to_install() = {described_column_problem, described_setting_problem, nullptr,
                                             described_action_column, described_action_problem};
        // The agent group's own row, which its caller keys are judged in.
        const int32_t row = memory_table(table_id::acds).new_row(false);
        // The account's "id" holds the number of its row in the acds table as text. row_of(acd)
        // leads there, and without it the caller-key checks would have no row to read stored
        // actions and arguments from.
        memory_table(table_id::users).set(acd, str("id"), decimal(row), db_write::none);
    }
    void TearDown() override {
        value_check_services_to_install() = {};
        rest_world::TearDown();
    }
};

// The whole answer is compared, not only the status: refusal("not_number", "mb_size") gives 400
// application/json {"error":"not_number","name":"mb_size"}. Word and name go in unescaped, which
// is enough for the plain names used here.
std::string refusal(const char* word, const char* name) {
    return std::string("400 application/json {\"error\":\"") + word + "\",\"name\":\"" + name + "\"}";
}

str text(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// Works through a table of single posts, each with one bad value, and looks at the stored rows
// only after the last of them. Many bodies put a good value before the bad one, such as
// "display":"New" or "first_name":"Ann". A handler that wrote member by member would leave that
// good value behind, and the checks at the end would find it.
TEST_F(value_refusals, each_path_answers_the_member_and_stores_nothing) {
    // A trunk of the domain for the edit case to aim at. It is made before the count is taken, so
    // trunks_before includes it.
    const int32_t trunk = memory_table(table_id::trunks).new_row(false);
    memory_table(table_id::trunks).set(trunk, str("domain"), decimal(domain), db_write::none);
    const int32_t trunks_before = memory_table(table_id::trunks).count(str("domain"), decimal(domain));
    // The number cases would each add an alias of type "did" if they got through.
    const int32_t aliases_before = memory_table(table_id::user_alias).count(str("type"), str("did"));
    // One row per post: the session it runs under, the handler, the body, and the word and member
    // expected in the refusal. A new checked column needs a row here and, if its handler could
    // store something, a look at the checks after the loop.
    const struct {
        int32_t level;
        // Takes only the body, so handlers with different parameters fit into one table. The
        // lambdas capture domain and trunk by reference, which holds because they run in this same
        // function.
        std::function<void(const str&)> call;
        // Owns its text, because one body is put together at run time with the domain's number in
        // it.
        std::string body;
        const char* word;
        // For the user settings, which arrive as a list of name and value pairs, this is the name
        // inside the entry, such as "email_address", and not "settings" or "value".
        const char* name;
    } cases[] = {
        {session_level_domain_admin, [&](const str& b) { rest_domain_trunks(*c, domain, str("POST"), b, str()); },
         R"({"name":"Carrier","outbound_proxy":"127.0.0.1:99999"})", "not_host_port", "outbound_proxy"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_trunks(*c, domain, str("POST"), b, str()); },
         R"({"name":"Carrier","sip_port":"99999"})", "too_large", "sip_port"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_trunks(*c, domain, str("POST"), b, str()); },
         R"({"name":"Carrier","dids":["4930111","abc!"]})", "not_telephone_number", "dids"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_edit_trunk(*c, domain, str("POST"), b, decimal(trunk)); },
         R"({"reg_registrar":"provider example"})", "not_host_port", "reg_registrar"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_did(*c, domain, str("POST"), b); },
         R"({"cmd":"add","did":"abc!","user":"40"})", "not_telephone_number", "did"},
        {session_level_system_admin, [&](const str& b) { rest_system_did(*c, str("POST"), b); },
         R"({"cmd":"add","did":"12a","dom":")" + std::to_string(domain) + R"("})", "not_telephone_number", "did"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","mb_size":"lots"})", "not_number", "mb_size"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"hours_mon":"office hours"})", "not_time", "hours_mon"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"cell_dis":"abc!","first_name":"Ann"})", "not_phone_number", "cell_dis"},
        {session_level_user, [&](const str& b) { rest_user_settings(*c, domain, a40, str("POST"), b, str()); },
         R"({"table":"users","settings":[{"name":"email_address","value":"ann@"}]})", "not_emails", "email_address"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_addacc(*c, domain, str("POST"), b, str()); },
         R"({"type":"extensions","account_ext":"45","cell":"<sip:1@x>"})", "not_phone_number", "cell"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"pw_adr":"999.1.1.1"})", "not_addresses", "pw_adr"},
        {session_level_system_admin, [&](const str& b) { rest_system_administrators(*c, str("POST"), b); },
         R"({"name":"ops","adr":"10.0.0.0/33"})", "not_addresses", "adr"},
        // The columns the server reads as numbers, addresses, dates and
        // amounts, each refused in its own form.
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","country_code":"abc"})", "not_number", "country_code"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","billing_start":"yesterday"})", "not_date", "billing_start"},
        {session_level_system_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","credit":"abc"})", "not_amount", "credit"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","didr":"abc!"})", "not_choice", "didr"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","dnd_duration":"soon"})", "not_number", "dnd_duration"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_trunks(*c, domain, str("POST"), b, str()); },
         R"({"name":"Carrier","country_code":"abc"})", "not_number", "country_code"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"sys_name":"New","ip_sip_udp_port":"99999"})", "not_port", "ip_sip_udp_port"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"email_smtp":"mail.example:99999"})", "not_host_port", "email_smtp"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"syslog_server_ip":"999.1.1.1"})", "not_host_port", "syslog_server_ip"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"tos_rtp":"fast"})", "not_dscp", "tos_rtp"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"sdp_taglen":"64"})", "not_choice", "sdp_taglen"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"affinity_mask":"0x3"})", "not_number", "affinity_mask"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"port_bind4":"pbx.example"})", "not_ip_address", "port_bind4"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"dns_server":"10.0.0.53 999.1.1.1"})", "not_host_port", "dns_server"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","credit":"abc"})", "not_amount", "credit"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","door_url":"not a url"})", "not_url", "door_url"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","mac":"00:11:22:zz"})", "not_mac", "mac"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","dnd_duration":"1h"})", "not_number", "dnd_duration"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","total_reg":"-1"})", "too_small", "total_reg"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("71")); },
         R"({"ip":"999.1.1.1:99999"})", "not_host_port", "ip"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); }, R"({"cuma":"abc"})",
         "not_number", "cuma"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); },
         R"({"gap_time":"20 soon"})", "not_number", "gap_time"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); },
         R"({"display":"Changed","gap_time":20})", "not_text", "gap_time"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","cw":true})", "not_text", "cw"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_addacc(*c, domain, str("POST"), b, str()); },
         R"({"type":"extensions","account_ext":"46","mac":"zz"})", "not_mac", "mac"},
        // Times, time stamps, coordinates, levels and addresses.
        {session_level_domain_admin, [&](const str& b) { rest_domain_settings(*c, domain, str("POST"), b); },
         R"({"display":"New","cdr_time":"yesterday"})", "not_schedule", "cdr_time"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","cdr_time":"25:00"})", "not_schedule", "cdr_time"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("40")); },
         R"({"first_name":"Ann","lastcall":"yesterday"})", "not_decimal", "lastcall"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); },
         R"({"rate_trigger":"1 6"})", "too_large", "rate_trigger"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_locations(*c, domain, str("POST"), b, str()); },
         R"({"name":"Head office","latitude":"91"})", "too_large", "latitude"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_locations(*c, domain, str("POST"), b, str()); },
         R"({"name":"Head office","longitude":"13.4E"})", "not_decimal", "longitude"},
        {session_level_user, [&](const str& b) { rest_user_settings(*c, domain, a40, str("POST"), b, str()); },
         R"({"table":"users","settings":[{"name":"latitude","value":"north"}]})", "not_decimal", "latitude"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"log_duration":"soon"})", "not_number", "log_duration"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"thread_level":"ctrl=high"})", "not_levels", "thread_level"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"sys_adr":"pbx.example:99999"})", "not_host_name", "sys_adr"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"c2d_root":"not a url"})", "not_url", "c2d_root"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"provaddress":"999.1.1.1"})", "not_host_port", "provaddress"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"cors_origins":"https://app.example app.example"})", "not_url", "cors_origins"},
        {session_level_system_admin, [&](const str& b) { rest_system_config(*c, str("POST"), b, str()); },
         R"({"update_exceptions":"message-summary"})", "not_event_agents", "update_exceptions"},
        {session_level_domain_admin, [&](const str& b) { rest_domain_adrbook(*c, domain, str("POST"), b, str()); },
         R"({"number":"abc!","first":"Bob"})", "not_phone_number", "number"},
        // An agent group's caller key, by its action: a number to dial for
        // none, a web-address template for "http".
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); },
         R"({"display":"Changed","key1":"abc!"})", "not_phone_number", "key1"},
        {session_level_domain_admin,
         [&](const str& b) { rest_domain_user_settings(*c, domain, str("POST"), b, str("73")); },
         R"({"display":"Changed","act2":"http","key2":"not a url"})", "not_url", "key2"},
        {session_level_user, [&](const str& b) { rest_user_adrbook(*c, a40, str("POST"), b, str()); },
         R"({"number":"abc!","first":"Bob"})", "not_phone_number", "number"},
    };
    // The session is bound anew for each case, so the rights of one do not carry over to the next.
    for (const auto& k : cases) {
        // A user session belongs to 40, the account whose settings and address book those cases
        // post to; the administrator sessions carry account 0.
        bind_session(k.level, k.level == session_level_user ? a40 : 0, domain);
        // Drops what the case before has sent, so that the answer read below belongs to this one.
        sent().clear();
        k.call(text(k.body));
        // The cases have no titles, so the body is printed to tell which of them failed.
        EXPECT_EQ(queued_answer(), refusal(k.word, k.name)) << k.body;
    }
    // Compared with the count from before and not with 0, since the trunk made above belongs to
    // the domain. This covers the refused new trunks, including the one where only the second
    // entry of "dids" is bad.
    EXPECT_EQ(memory_table(table_id::trunks).count(str("domain"), decimal(domain)), trunks_before);
    EXPECT_EQ(memory_table(table_id::user_alias).count(str("type"), str("did")), aliases_before);
    // The edit case aims at an existing row, which the count cannot show, so the cell itself is
    // read.
    EXPECT_EQ(std::string(memory_table(table_id::trunks).get(trunk, str("reg_registrar")).view()), "");
    // The domain cases send "display":"New" beside a bad credit, date, choice or number; an empty
    // cell shows that the good member was held back as well.
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("display")).view()), "");
    // The same for extension 40, whose cases send "first_name":"Ann" next to the bad member.
    EXPECT_EQ(std::string(memory_table(table_id::extensions).get(row_of(a40), str("first_name")).view()), "");
    // A new extension with a bad cell number or mac must be refused before the account is made, or
    // a half-filled 45 or 46 would remain.
    EXPECT_EQ(find_account(domain, str("45")), 0);
    EXPECT_EQ(find_account(domain, str("46")), 0);
    EXPECT_EQ(memory_table(table_id::adrbook).count(str("domain"), decimal(domain)), 0);
    EXPECT_EQ(memory_table(table_id::locations).count(str("domain"), decimal(domain)), 0);
    // These settings were posted alone with a bad value, so an empty registry entry means that the
    // value itself was not stored.
    for (int setting : {setting_log_duration, setting_thread_level, setting_sys_adr, setting_c2d_root,
                        setting_provaddress, setting_cors_origins})
        EXPECT_EQ(std::string(ctrl_read_registry(setting).view()), "") << setting;
    // Two cases carry a bad mac, one in the settings of 40 and one for the new extension 46;
    // neither may leave a row in this table.
    EXPECT_EQ(memory_table(table_id::macs).count(str("domain"), decimal(domain)), 0);
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("country_code")).view()), "");
    // Stops here if the agent group has no row of its own, since the cells read below would then
    // say nothing about the refused posts.
    ASSERT_NE(row_of(acd), 0);
    // "act2" is good in itself: the case sends "http" with a key2 that is no web address, and the
    // action must not be stored without its argument. "display" was sent as "Changed" beside the
    // bad keys.
    for (const char* column : {"display", "key1", "act2", "key2"})
        EXPECT_EQ(std::string(memory_table(table_id::acds).get(row_of(acd), str(column)).view()), "") << column;
}

// A caller key's argument is judged with the key's action as the row will
// hold it: the request's over the stored, so an action changed alone
// judges the stored argument again.
TEST_F(value_refusals, caller_keys_are_judged_by_their_action_in_the_row) {
    // The steps below build on each other: each post is judged against what the earlier ones left
    // in the row, so their order cannot be changed freely.
    bind_session(session_level_domain_admin, 0, domain);
    // Posts to 73, the agent group whose row cell reads, and empties the sent data first so that
    // the returned answer is that of this post alone.
    const auto post = [&](const char* body) {
        sent().clear();
        rest_domain_user_settings(*c, domain, str("POST"), str(body), str("73"));
        return queued_answer();
    };
    const auto cell = [&](const char* column) {
        return std::string(memory_table(table_id::acds).get(row_of(acd), str(column)).view());
    };
    // The action "text" takes free words. The same argument without an action would be refused as
    // a number to dial, which the post that clears act3 relies on.
    EXPECT_EQ(post(R"({"act3":"text","key3":"any words!"})"), "200 application/json {}");
    // Two pairs in one post are judged each by its own action: key0 has none, so 201 must be a
    // number to dial, while key4 goes with "http" and may hold placeholders in braces.
    EXPECT_EQ(post(R"({"key0":"201","act4":"http","key4":"https://crm.example/hit?from={from}&to={to/none}"})"),
              "200 application/json {}");
    EXPECT_EQ(cell("key3"), "any words!");
    EXPECT_EQ(cell("key0"), "201");
    // The template is stored as sent, with its placeholders not filled in.
    EXPECT_EQ(cell("key4"), "https://crm.example/hit?from={from}&to={to/none}");
    // The action changed alone: the stored words are no number to dial.
    EXPECT_EQ(post(R"({"act3":""})"), refusal("not_phone_number", "key3"));
    // The refused post left the action as it was, so the stored words still stand beside the
    // action that allows them.
    EXPECT_EQ(cell("act3"), "text");
    // The stored argument changed alone is judged by the stored action.
    EXPECT_EQ(post(R"({"key4":"not a url"})"), refusal("not_url", "key4"));
    // Clearing the action passes once a fitting argument comes in the same post: key3 is judged as
    // 202 with no action, not as the stored words.
    EXPECT_EQ(post(R"({"act3":"","key3":"202"})"), "200 application/json {}");
    EXPECT_EQ(cell("key3"), "202");
    // A stored argument whose pair is not written does not stop the rest.
    memory_table(table_id::acds).set(row_of(acd), str("key5"), str("abc!"), db_write::none);
    // "abc!" was put into key5 directly, past the checks, and has no action, so it would be
    // refused if it were judged. This post names neither act5 nor key5, so the pair is left alone.
    EXPECT_EQ(post(R"({"display":"Queue"})"), "200 application/json {}");
    // Asks the judge directly with the columns about to be written. The new action "text" is laid
    // over the stored "abc!", which is allowed as free words.
    EXPECT_EQ(refused_by_action(table_id::acds, row_of(acd), {{str("act5"), str("text")}}).refused(), false);
    // With row 0 only the given columns count: key6 comes without an action and is therefore
    // judged as a number to dial.
    EXPECT_STREQ(refused_by_action(table_id::acds, 0, {{str("key6"), str("abc!")}}).word, "not_phone_number");
}

// The same values in their forms are stored.
TEST_F(value_refusals, values_of_the_right_form_pass) {
    // The counterpart to the refusals: it keeps the judges from becoming too strict, and shows
    // that the cells found empty there do get filled when the value is good.
    bind_session(session_level_domain_admin, 0, domain);
    rest_domain_trunks(
        *c, domain, str("POST"),
        str(R"({"name":"Carrier","outbound_proxy":"sip:127.0.0.1:5080;transport=tcp","sip_port":"5062"})"), str());
    const std::string answer = queued_answer();
    // An ASSERT, because the next line needs a number at the end of the answer; on a refusal
    // std::stoi would find none and throw.
    ASSERT_EQ(answer.substr(0, 4), "200 ") << answer;
    // The answer ends with a blank and the new trunk's row number, so "200 application/json 7"
    // would give 7.
    const int32_t trunk = std::stoi(answer.substr(answer.rfind(' ') + 1));
    EXPECT_EQ(std::string(memory_table(table_id::trunks).get(trunk, str("outbound_proxy")).view()),
              "sip:127.0.0.1:5080;transport=tcp");
    // A telephone number may be written with blanks, brackets and a hyphen, and hours as a plain
    // range of full hours.
    rest_domain_user_settings(*c, domain, str("POST"), str(R"({"cell_dis":"+1 (555) 010-7788","hours_mon":"8-12"})"),
                              str("40"));
    EXPECT_EQ(queued_answer(), "200 application/json {}");
    EXPECT_EQ(std::string(memory_table(table_id::extensions).get(row_of(a40), str("hours_mon")).view()), "8-12");
    // An amount may be negative, and a web address may have a query.
    rest_domain_user_settings(*c, domain, str("POST"),
                              str(R"({"door_url":"https://door.example/open?id=7","credit":"-12.50"})"), str("40"));
    EXPECT_EQ(queued_answer(), "200 application/json {}");
    EXPECT_EQ(std::string(memory_table(table_id::extensions).get(row_of(a40), str("door_url")).view()),
              "https://door.example/open?id=7");
    // Besides a number, the duration takes the words "eod" and "eot"; "soon" and "1h" are among
    // the refused values.
    for (const char* dnd : {"eod", "eot", "600"}) {
        rest_domain_user_settings(*c, domain, str("POST"), text(std::string(R"({"dnd_duration":")") + dnd + "\"}"),
                                  str("40"));
        EXPECT_EQ(queued_answer(), "200 application/json {}") << dnd;
        // Read back on each turn, since the next one overwrites the cell.
        EXPECT_EQ(std::string(memory_table(table_id::extensions).get(row_of(a40), str("dnd_duration")).view()), dnd);
    }
    // The judge answers with an empty word when nothing is wrong. gap_time may hold several
    // numbers parted by a blank, so "6 2" passes where "20 soon" does not.
    EXPECT_STREQ(described_column_problem(table_id::acds, str("gap_time"), str("6 2")), "");
    // The system settings below are posted as system administrator, and so is the domain's credit,
    // as in the table of refusals.
    bind_session(session_level_system_admin, 0, 0);
    // 2028 is a leap year, so 29 February is a real date.
    rest_domain_settings(*c, domain, str("POST"), str(R"({"billing_start":"2028-02-29","credit":"12.50"})"));
    // Only the status is compared, as the body of this answer is not what is tested.
    EXPECT_EQ(queued_answer().substr(0, 4), "200 ");
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("billing_start")).view()), "2028-02-29");
    // The port setting takes a list whose entries are a port alone or an address with a port.
    // "AF41" is a DSCP class name, unlike the refused "fast", and 80 is one of the allowed tag
    // lengths while 64 is not.
    rest_system_config(
        *c, str("POST"),
        str(R"({"ip_sip_udp_port":"5060 127.0.0.1:5062","tos_rtp":"AF41","email_smtp":"mail.example:587","sdp_taglen":"80"})"),
        str());
    EXPECT_EQ(queued_answer().substr(0, 4), "200 ");
    // The list is kept as one text, just as it was sent.
    EXPECT_EQ(std::string(ctrl_read_registry(setting_ip_sip_udp_port).view()), "5060 127.0.0.1:5062");
    EXPECT_EQ(std::string(ctrl_read_registry(setting_tos_rtp).view()), "AF41");
    EXPECT_EQ(std::string(ctrl_read_registry(setting_sdp_taglen).view()), "80");
    // Special forms that a stricter check would refuse: "never" for a duration, a placeholder in
    // the host name and "-" in place of a web address. Levels are pairs of a name and a number, so
    // "ctrl=high" fails. Each entry of cors_origins needs its scheme, so a bare app.example fails.
    rest_system_config(*c, str("POST"),
                       str(R"({"log_duration":"never","thread_level":"ctrl=2 log=1","sys_adr":"{code}.pbx.example",)"
                           R"("c2d_root":"-","provaddress":"pbx.example:8443",)"
                           R"("cors_origins":"https://app.example http://192.0.2.7:8080"})"),
                       str());
    EXPECT_EQ(queued_answer().substr(0, 4), "200 ");
    EXPECT_EQ(std::string(ctrl_read_registry(setting_sys_adr).view()), "{code}.pbx.example");
    // The "-" is stored as it is and not turned into an empty value.
    EXPECT_EQ(std::string(ctrl_read_registry(setting_c2d_root).view()), "-");
    EXPECT_EQ(std::string(ctrl_read_registry(setting_thread_level).view()), "ctrl=2 log=1");
    // A schedule is a list parted by blanks; an entry is a time in 24-hour or am/pm form,
    // optionally followed by a slash and a day or "month". The refused "25:00" has an hour that
    // does not exist.
    rest_domain_settings(*c, domain, str("POST"), str(R"({"cdr_time":"8:30 5pm/friday 0:00/month"})"));
    EXPECT_EQ(queued_answer().substr(0, 4), "200 ");
    EXPECT_EQ(std::string(memory_table(table_id::domains).get(domain, str("cdr_time")).view()),
              "8:30 5pm/friday 0:00/month");
    // Back to the domain's administrator, the level at which the refused locations were posted
    // too.
    bind_session(session_level_domain_admin, 0, domain);
    // Both values are within range, and a sign is allowed: 52.52 passes as a latitude where 91 is
    // too large, and -13.4 as a longitude where "13.4E" is no decimal number.
    rest_domain_locations(*c, domain, str("POST"),
                          str(R"({"name":"Head office","latitude":"52.52","longitude":"-13.4"})"), str());
    EXPECT_EQ(queued_answer(), "200 application/json true");
    // Exactly one row, so the world starts without locations, and the count of 0 after the refused
    // posts means that none was stored.
    EXPECT_EQ(memory_table(table_id::locations).count(str("domain"), decimal(domain)), 1);
}

}  // namespace
