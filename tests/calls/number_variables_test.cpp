// The number variables of action URLs: each number form of an address, the
// new-call and agent-connection variable sets, and nothing sent without a
// URL.
#include "calls/number_variables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "calls/call_account_services.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// Stands in for the services that the variable code calls. Each action URL lands in a list with a
// copy of its variables, and the number rules are small enough to work out every expected value by
// hand. The list is static and outlives a test, so SetUp clears it.
struct variable_hooks {
    static inline std::vector<std::pair<std::string, action_variables>> sent;
    static void send(int32_t, const str& url, const action_variables& v) {
        sent.push_back({std::string(url.view()), v});
    }
    // A national numbering of +1 (ten digits) and of +49 with 0 before the
    // area code; short numbers stay as they are.
    static str global(int32_t, const str& number) {
        // Numbers that already start with + and numbers of fewer than five characters pass
        // unchanged, which is why 7 and 41 stay short in the tests below.
        if (number.at(0) == '+' || number.length() < 5) return number;
        if (number.length() == 10) return str("+1") + number;
        // Every other length is taken as German, and its first character is dropped as the leading
        // 0: 03012345 becomes +493012345.
        return str("+49") + number.mid(1);
    }
    // Only +49 numbers have a national form here: +493012345 gives 03012345, while +12125551234
    // comes back as it is. That is why the first address below expects a local form with +1.
    static str local(int32_t, const str& number) {
        if (number.left(3) == "+49") return str("0") + number.mid(3);
        return number;
    }
    static str domain_name(int32_t) { return str("pbx.example"); }
    // The name of an account is its number as text, so account 41 must show up as extension 41.
    static str account_name(int32_t account) { return str(account, 0); }
};

struct number_variables_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        variable_hooks::sent.clear();
        // The hooks go into service tables that are shared by the process, so whatever is
        // installed here has to be undone in TearDown, or later tests would call into this
        // fixture's functions.
        action_url_services_to_install().send_action_url = variable_hooks::send;
        call_number_services& n = call_number_services_to_install();
        n.to_global_number = variable_hooks::global;
        n.to_local_number = variable_hooks::local;
        call_account_services_to_install().domain_name = variable_hooks::domain_name;
        db_account_services_to_install().account_name = variable_hooks::account_name;
    }
    void TearDown() override {
        action_url_services_to_install() = action_url_services{};
        call_number_services_to_install() = call_number_services{};
        call_account_services_to_install() = call_account_services{};
        // Just the one hook that SetUp placed in this table is cleared; the other three tables are
        // put back to their default state as a whole.
        db_account_services_to_install().account_name = nullptr;
    }
    // Tells a variable that was never set, shown as <absent>, from one that was set to an empty
    // text. The tests rely on both: clip must be present and empty, target-display must not be
    // there.
    static std::string get(const action_variables& v, const char* name) {
        auto it = v.find(str(name));
        return it == v.end() ? "<absent>" : std::string(it->second.view());
    }
};

TEST_F(number_variables_fixture, number_forms_of_an_address) {
    // One row holds an address and the forms expected of it. For +493012345 these are the national
    // 03012345, 493012345 without the plus, 011493012345 and 00493012345. The short number 7 and
    // the empty address leave just the prefixes 011 and 00 in the nanpa and row forms, and a
    // variable is still set for each form.
    struct form_case {
        const char* address;
        const char* raw;
        const char* local;
        const char* e164;
        const char* nanpa;
        const char* plus;
        const char* row;
        const char* display;
    } cases[] = {
        {"\"Ann\" <sip:2125551234@pbx>", "2125551234", "+12125551234", "12125551234", "2125551234", "+12125551234",
         "0012125551234", "Ann"},
        {"<sip:+493012345@pbx>", "+493012345", "03012345", "493012345", "011493012345", "+493012345", "00493012345",
         ""},
        {"<sip:7@pbx>", "7", "7", "7", "011", "7", "00", ""},
        {"", "", "", "", "011", "", "00", ""},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.address);
        action_variables v;
        set_ani_variables_for(v, 1, str("from"), str(c.address));
        EXPECT_EQ(get(v, "from"), c.address);
        EXPECT_EQ(get(v, "from-ani-raw"), c.raw);
        EXPECT_EQ(get(v, "from-ani"), c.local);
        EXPECT_EQ(get(v, "from-ani-e164"), c.e164);
        EXPECT_EQ(get(v, "from-ani-nanpa"), c.nanpa);
        EXPECT_EQ(get(v, "from-ani-plus"), c.plus);
        EXPECT_EQ(get(v, "from-ani-row"), c.row);
        EXPECT_EQ(get(v, "from-display"), c.display);
        // The address itself plus its seven derived forms make eight, so a variable added without
        // a check above fails here.
        EXPECT_EQ(v.size(), 8u);
    }
}

TEST_F(number_variables_fixture, a_new_call_carries_its_identity_and_target) {
    db_table& c = memory_table(table_id::cobjs);
    int call = c.new_row(false);
    // The row has no clip value, so the variable of that name must arrive empty rather than be
    // left out.
    c.set(call, str("from"), str("\"Ann\" <sip:03012345@pbx>"), db_write::none);
    c.set(call, str("to"), str("<sip:41@pbx>"), db_write::none);
    c.set(call, str("id"), str("abc@host"), db_write::none);
    c.set(call, str("lang"), str("de"), db_write::none);
    db_table& l = memory_table(table_id::legs);
    int leg = l.new_row(false);
    l.set(leg, str("source"), str("udp:10.0.0.1:5060"), db_write::none);
    db_table& trunks = memory_table(table_id::trunks);
    int trunk = trunks.new_row(false);
    trunks.set(trunk, str("name"), str("Carrier"), db_write::none);

    set_ani_variables(call, leg, 1, str(), str("41"), false, trunk, 41);
    EXPECT_TRUE(variable_hooks::sent.empty());  // no URL: nothing built or sent

    // Three calls differ in their last arguments: a trunk row with account 41, the flag set with
    // no trunk, and neither. The trunk variable must then read Carrier, lo and empty in that
    // order.
    set_ani_variables(call, leg, 1, str("http://crm/new?from=$from"), str("41"), false, trunk, 41);
    set_ani_variables(call, leg, 1, str("http://crm/lo"), str("41"), true, 0, 0);
    set_ani_variables(call, leg, 1, str("http://crm/phone"), str("41"), false, 0, 0);
    ASSERT_EQ(variable_hooks::sent.size(), 3u);
    // A reference into the static list, valid as long as nothing more is sent, since a push may
    // move the elements.
    const action_variables& v = variable_hooks::sent[0].second;
    // The $from in the URL is still unexpanded at this point; the sender receives the text as
    // given, along with the variables.
    EXPECT_EQ(variable_hooks::sent[0].first, "http://crm/new?from=$from");
    // This id is the row number of the call, while the id column of that row travels as callid.
    EXPECT_EQ(get(v, "id"), std::to_string(call));
    EXPECT_EQ(get(v, "from-ani-plus"), "+493012345");
    EXPECT_EQ(get(v, "to-ani-raw"), "41");
    EXPECT_EQ(get(v, "callid"), "abc@host");
    EXPECT_EQ(get(v, "domain"), "pbx.example");
    EXPECT_EQ(get(v, "lang"), "de");
    EXPECT_EQ(get(v, "clip"), "");
    EXPECT_EQ(get(v, "trunk"), "Carrier");
    EXPECT_EQ(get(v, "extension"), "41");
    EXPECT_EQ(get(v, "source"), "udp:10.0.0.1:5060");
    EXPECT_EQ(get(v, "target"), "41");
    EXPECT_EQ(get(v, "target-ani-row"), "001");
    EXPECT_EQ(get(v, "target-ani-raw"), "<absent>");
    EXPECT_EQ(get(v, "target-display"), "<absent>");
    // Two full address sets of eight for from and to, eight single variables from id to source,
    // and six for the target, which lacks the raw and display forms: 30 in all.
    EXPECT_EQ(v.size(), 2u * 8 + 8 + 6);
    EXPECT_EQ(get(variable_hooks::sent[1].second, "trunk"), "lo");
    EXPECT_EQ(get(variable_hooks::sent[2].second, "trunk"), "");
    EXPECT_EQ(get(variable_hooks::sent[2].second, "extension"), "");
}

// Rows are added until numbers 42 and 1 exist, because the call below names the extension and the
// domain by row number. The first send finds no acturl_connect on either row and must stay silent;
// once both are set, the same call sends twice, the extension's URL first.
TEST_F(number_variables_fixture, an_agent_connection_goes_to_the_extension_then_the_domain) {
    db_table& c = memory_table(table_id::cobjs);
    int call = c.new_row(false);
    c.set(call, str("from"), str("<sip:2125551234@pbx>"), db_write::none);
    c.set(call, str("ofrom"), str("<sip:2125551234@pbx>"), db_write::none);
    c.set(call, str("oto"), str("<sip:800@pbx>"), db_write::none);
    db_table& users = memory_table(table_id::users);
    while (!users.exists(42)) users.new_row(false);
    db_table& domains = memory_table(table_id::domains);
    while (!domains.exists(1)) domains.new_row(false);
    send_connect_action_url(call, 1, 30, 42);
    EXPECT_TRUE(variable_hooks::sent.empty());
    users.set(42, str("acturl_connect"), str("http://ext"), db_write::none);
    domains.set(1, str("acturl_connect"), str("http://domain"), db_write::none);
    send_connect_action_url(call, 1, 30, 42);
    ASSERT_EQ(variable_hooks::sent.size(), 2u);
    EXPECT_EQ(variable_hooks::sent[0].first, "http://ext");
    EXPECT_EQ(variable_hooks::sent[1].first, "http://domain");
    const action_variables& v = variable_hooks::sent[0].second;
    EXPECT_EQ(get(v, "orig-to-ani-raw"), "800");
    EXPECT_EQ(get(v, "orig-from-ani-nanpa"), "2125551234");
    EXPECT_EQ(get(v, "group"), "30");
    EXPECT_EQ(get(v, "extension"), "42");
    // Four address sets of eight make 32, and seven single variables bring the total to 39.
    EXPECT_EQ(v.size(), 1u + 4 * 8 + 4 + 2);
}

}  // namespace
