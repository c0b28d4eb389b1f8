// The JSON listings of accounts and domains and the state fragments of
// accounts: member order, which members appear when, and every document a
// JSON parser accepts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../channel/test_support.h"
#include "account_fixture.h"
#include "accounts/account_listings.h"
#include "accounts/domain_account_list.h"
#include "accounts/extension_states.h"
#include "accounts/listing_services.h"
#include "core/clock.h"

namespace {

bool dnd_on = false;

struct account_listings : account_world {
    void SetUp() override {
        account_world::SetUp();
        dnd_on = false;
        setting(setting_ac_dom_admin, "true");
        account_listing_services_to_install().extension_in_dnd = [](int32_t, int32_t) { return dnd_on; };
    }
    void TearDown() override {
        account_listing_services_to_install() = account_listing_services();
        account_world::TearDown();
    }
    static std::string joined(const std::vector<str>& pieces) {
        std::string out;
        for (const str& p : pieces) out += text_of(p);
        return out;
    }
    // Whether python's json module accepts the document (true when python3
    // is missing, which the first test reports by skipping).
    static bool parses(const std::string& text) {
        static const bool python = system("python3 -c 'import json' 2>/dev/null") == 0;
        if (!python) return true;
        FILE* p = popen("python3 -c 'import json,sys; json.load(sys.stdin)' 2>/dev/null", "w");
        if (!p) return false;
        fwrite(text.data(), 1, text.size(), p);
        return pclose(p) == 0;
    }
    static std::string d(int32_t id) { return std::to_string(id); }
};

TEST_F(account_listings, a_domain_without_accounts_lists_an_empty_array) {
    if (system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
    create_domain({str("empty.example")});
    int32_t empty = find_domain_exact(str("empty.example"));
    EXPECT_EQ(text_of(domain_account_list(empty, str())), "{\"action\":\"domain-list\",\"accounts\":[],\"change\":\"true\"}");
}

TEST_F(account_listings, the_kind_word_decides_the_accounts_and_their_members) {
    int32_t hunt = create_user(domain, 0, {str("70")}, str("hunts"), true, false).to_int();
    std::string all = text_of(domain_account_list(domain, str()));
    ASSERT_TRUE(parses(all)) << all;
    EXPECT_EQ(all.find("\"pnp\""), std::string::npos) << "no extension members under an empty kind word";
    EXPECT_NE(all.find("},\r\n{"), std::string::npos);
    std::string hunts = text_of(domain_account_list(domain, str("hunts")));
    EXPECT_EQ(hunts, "{\"action\":\"domain-list\",\"accounts\":[{\"id\":" + d(hunt) +
                         ",\"account\":\"70\",\"alias\":[\"70\"],\"ani\":\"\",\"type\":\"hunts\",\"disabled\":\"\","
                         "\"visible\":\"\",\"name\":\"\"}],\"change\":\"true\"}");
}

TEST_F(account_listings, an_extension_carries_hotel_fields_pnp_registrations_and_weak_credentials) {
    set_ext(a40, "euse", "hotel");
    set_ext(a40, "checked_in", "true");
    set_ext(a40, "access_level", "2");
    set_ext(a40, "password", "1");
    set_ext(a40, "web_pass", "Str0ng-Web-Passw0rd!x");
    set_ext(a40, "password", "1");
    set_ext(a40, "pnp_open", text_of(u64_to_hex(clock_ns() + 90000000000ull)).c_str());
    set_ext(a41, "pnp_open", text_of(u64_to_hex(clock_ns() - 60000000000ull)).c_str());
    row(table_id::registrations, {{"tuser", d(a40)}, {"domain", d(domain)}});
    row(table_id::registrations, {{"tuser", d(a40)}, {"domain", d(domain)}, {"event", "dialog"}});
    memory_table(table_id::user_alias).set(memory_table(table_id::user_alias).find(str("user"), str(a41, 0)),
                                           str("name"), str("4\"1\\"), db_write::none);
    dnd_on = true;
    std::string list = text_of(domain_account_list(domain, str("extensions")));
    ASSERT_TRUE(parses(list)) << list;
    std::string first = list.substr(0, list.find("},\r\n{"));
    std::string head = ",\"pnp\":90,\"position\":\"\",\"department\":\"\",\"building\":\"\",\"euse\":\"hotel\","
                       "\"checkedin\":\"true\",\"accesslevel\":\"2\",\"regs\":1,\"cell\":\"\",\"callin\":\"\","
                       "\"email\":\"\",\"dnd\":true,\"cfa\":\"\",\"last\":\"\",\"vm\":\"\",\"secure_sip_pass\":false";
    EXPECT_NE(first.find(head), std::string::npos) << first;
    EXPECT_EQ(first.find("secure_web_pass"), std::string::npos) << "a strong web password is not flagged";
    EXPECT_EQ(first.find("secure_pin"), std::string::npos) << "no PIN, no flag";
    EXPECT_NE(list.find("\"alias\":[\"4\\\"1\\\\\"]"), std::string::npos) << list;
    EXPECT_NE(list.find("\"euse\":\"\",\"regs\":0"), std::string::npos) << "no hotel fields for other uses";
    EXPECT_NE(list.find("\"pnp\":0"), std::string::npos) << "a closed window shows 0";
}

// An extension's dial plan is named only when it is not the domain's
// default: 40 has a plan of its own, 41 falls back to the default.
TEST_F(account_listings, only_a_dial_plan_other_than_the_default_is_named) {
    const int32_t standard = row(table_id::dial_plan, {{"name", "standard"}, {"domain", d(domain)}});
    const int32_t own = row(table_id::dial_plan, {{"name", "international"}, {"domain", d(domain)}});
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(d(standard).c_str()), db_write::none);
    memory_table(table_id::users).set(a40, str("dial_plan"), str(d(own).c_str()), db_write::none);
    std::string list = text_of(domain_account_list(domain, str("extensions")));
    ASSERT_TRUE(parses(list)) << list;
    EXPECT_NE(list.find("\"euse\":\"\",\"dialplan\":\"international\",\"regs\""), std::string::npos) << list;
    EXPECT_EQ(list.find("\"dialplan\""), list.rfind("\"dialplan\"")) << "the default is not named: " << list;
}

TEST_F(account_listings, the_four_json_listings_parse_and_keep_their_member_order) {
    row(table_id::messages, {{"user", d(a40)}, {"type", "vmail"}, {"duration", "12"}, {"new", "true"}});
    row(table_id::messages, {{"user", d(a40)}, {"type", "vmail"}, {"duration", "x"}});
    row(table_id::trunks, {{"domain", d(domain)}, {"name", "carrier"}});
    row(table_id::trunks, {{"domain", d(domain)}, {"name", "off"}, {"dis", "true"}});
    row(table_id::trunks, {{"global", "true"}, {"name", "shared"}});
    row(table_id::registrations, {{"domain", d(domain)}, {"fuser", d(a40)}, {"user_agent", "baresip"},
                                  {"start", text_of(u64_to_hex(clock_ns() - 30000000000ull))}});
    std::vector<str> messages, trunks, extensions, registrations, none;
    extension_messages_json(a40, messages);
    extension_messages_json(attendant, none);
    domain_trunks_json(domain, trunks);
    domain_extensions_json(domain, extensions);
    domain_registrations_json(domain, registrations);
    for (const std::vector<str>* pieces : {&messages, &none, &trunks, &extensions, &registrations})
        EXPECT_TRUE(parses(joined(*pieces))) << joined(*pieces);
    EXPECT_EQ(joined(none), "[]");
    EXPECT_NE(joined(messages).find("\"duration\":12,\"new\":\"true\",\"attribute\":\"\"},\n{"), std::string::npos);
    EXPECT_EQ(trunks.size(), 5u) << "[, two trunks with a separator piece, ]";
    EXPECT_EQ(joined(trunks).find("off"), std::string::npos);
    std::string ext = joined(extensions);
    EXPECT_NE(ext.find("{\"id\":" + d(a40) + ",\"first_name\":\"\",\"display_name\":\"\",\"mb_enable\":\"\",\"fax\":\"\","
                       "\"email_address\":\"\",\"euse\":\"\",\"tz\":\"\",\"alias\":[\"40\"],\"credit\":\"\","
                       "\"acdani\":\"\",\"ani\":\"\",\"epid\":\"\",\"dial_plan\":\"\",\"disabled\":\"\"}"),
              std::string::npos)
        << ext;
    EXPECT_NE(joined(registrations).find("\"user\":\"40\",\"ua\":\"baresip\",\"duration\":0,\"total\":30,"),
              std::string::npos)
        << joined(registrations);
}

TEST_F(account_listings, an_extension_shows_its_lowest_ranked_leg_state) {
    struct state_case {
        std::vector<const char*> legs;
        const char* code;  // empty: no code member
    };
    const state_case cases[] = {
        {{"ringback", "connected"}, "connected"},
        {{"onhold", "alerting"}, "alerting"},
        {{"terminated"}, ""},
        {{}, ""},
    };
    for (const state_case& c : cases) {
        init_tables();
        SetUp();
        for (const char* state : c.legs) row(table_id::legs, {{"ext", d(a40)}, {"state", state}});
        row(table_id::registrations, {{"tuser", d(a40)}});
        std::string code = *c.code ? std::string(",\"code\":\"") + c.code + "\"" : "";
        EXPECT_EQ(text_of(extension_state_list(a40, true)),
                  code + ",\"registered\":true,\"dnd\":false,\"dnd_reason\":\"\",\"dnd_cust_reason\":\"\"");
        std::string xml = *c.code ? std::string("<code>") + c.code + "</code>\r\n" : "";
        EXPECT_EQ(text_of(extension_state_list(a40, false)), xml + "<registered>true</registered>\r\n<dnd>false</dnd>\r\n");
        TearDown();
    }
}

TEST_F(account_listings, group_calls_carry_the_pickup_code_while_they_ring) {
    int32_t hunt = create_user(domain, 0, {str("70")}, str("hunts"), true, false).to_int();
    int32_t acd = create_user(domain, 0, {str("71")}, str("acds"), true, false).to_int();
    memory_table(table_id::domains).set(domain, str("code_connect"), str("*601"), db_write::none);
    auto call = [&](int32_t group, const char* is, const char* leg) {
        row(table_id::cobjs, {{"iu", d(group)}, {"domain", d(domain)}, {"state", "ringing"}, {"is", is},
                              {"leg", leg}, {"from", "a"}, {"to", "b"}});
    };
    call(hunt, "connected", "56");
    call(hunt, "stage1", "57");
    row(table_id::cobjs, {{"iu", d(hunt)}, {"state", "ringing"}, {"nolog", "true"}});
    call(acd, "", "58");
    EXPECT_EQ(text_of(extension_state_list(hunt, true)),
              ",\"calls\":[{\"from\":\"a\",\"to\":\"b\",\"state\":\"ringing\"},"
              "{\"from\":\"a\",\"to\":\"b\",\"state\":\"ringing\",\"pickup\":\"*60157\"}]");
    EXPECT_EQ(text_of(extension_state_list(acd, true)), ",\"calls\":[]");
    EXPECT_EQ(text_of(extension_state_list(acd, false)), "");
    int32_t orbit = create_user(domain, 0, {str("72")}, str("orbits"), true, false).to_int();
    row(table_id::cobjs, {{"iu", d(orbit)}, {"from", "a"}, {"to", "b"}, {"i3", "40"}});
    EXPECT_EQ(text_of(extension_state_list(orbit, true)),
              ",\"calls\":[{\"from\":\"a\",\"to\":\"b\",\"parked\":\"40\",\"state\":\"\"}]");
    EXPECT_EQ(text_of(extension_state_list(4242, true)), "");
}

}  // namespace
