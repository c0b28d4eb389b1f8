// The call routing over the real accounts: destination rules and caller
// identification find accounts through the services the accounts install.
#include <gtest/gtest.h>

#include "accounts/installs.h"
#include "calls/call_account_services.h"
#include "calls/caller_identification.h"
#include "calls/trunk_destination.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

void routing_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
}

// Domain 3 "three.example": extension 1 ("100", "+4930100"), extension 2
// "alice" (disabled), auto attendant 4 "frontdesk"; trunk 7 of domain 3
// (German numbers).
struct call_routing_accounts : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        install_accounts();
        routing_cells(memory_table(table_id::domains), 3, {{"name", "three.example"}});
        routing_cells(memory_table(table_id::domain_alias), 1, {{"domain", "3"}, {"name", "three.example"}});
        db_table& users = memory_table(table_id::users);
        routing_cells(users, 1, {{"type", "extensions"}, {"domain", "3"}, {"alias", "1"}});
        routing_cells(users, 2, {{"type", "extensions"}, {"domain", "3"}, {"alias", "3"}, {"disabled", "true"}});
        routing_cells(users, 4, {{"type", "attendants"}, {"domain", "3"}, {"alias", "4"}});
        db_table& names = memory_table(table_id::user_alias);
        routing_cells(names, 1, {{"user", "1"}, {"domain", "3"}, {"name", "100"}});
        routing_cells(names, 2, {{"user", "1"}, {"domain", "3"}, {"name", "+4930100"}});
        routing_cells(names, 3, {{"user", "2"}, {"domain", "3"}, {"name", "alice"}});
        routing_cells(names, 4, {{"user", "4"}, {"domain", "3"}, {"name", "frontdesk"}});
        routing_cells(memory_table(table_id::trunks), 7,
                      {{"domain", "3"}, {"glob", "row"}, {"country_code", "49"}, {"name", "carrier"}});
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        db_account_services_to_install() = db_account_services{};
    }
    static trunk_destination route(const char* rules, const char* called) {
        memory_table(table_id::trunks).set(7, str("dial_extension"), str(rules), db_write::none);
        name_addr none;
        return find_trunk_destination(7, sip_uri(str("sip:") + str(called) + "@carrier.example"), none, none, none);
    }
};

TEST_F(call_routing_accounts, destination_rules_find_real_accounts) {
    struct routing_case {
        const char* rules;
        const char* called;
        int32_t account;
        int32_t alias;
        const char* destination;
    };
    const routing_case cases[] = {
        {"", "030100", 1, 2, "+4930100"},              // the DID in global form is an alias
        {"", "030199", 0, 0, ""},
        {"alice 100", "030199", 1, 1, "100"},           // a disabled account is passed over
        {"!", "030199", 4, 4, "+4930199"},              // the domain's first auto attendant
        // Until the national numbering is installed the dialled form is the
        // global one.
        {"!^\\+49301(..)$!1\\1!", "030100", 1, 1, "100"},
    };
    for (const routing_case& c : cases) {
        trunk_destination d = route(c.rules, c.called);
        EXPECT_EQ(d.account, c.account) << c.rules << " " << c.called;
        EXPECT_EQ(d.alias, c.alias) << c.rules << " " << c.called;
        EXPECT_EQ(d.destination, c.destination) << c.rules << " " << c.called;
        EXPECT_EQ(d.domain, c.account ? 3 : 0) << c.rules << " " << c.called;
    }
}

TEST_F(call_routing_accounts, phones_are_their_extensions_and_others_trunk_calls) {
    incoming_call_record phone;
    phone.from = "\"Ann\" <sip:100@Three.Example>;tag=a";
    phone.to = "<sip:frontdesk@three.example>";
    phone.called_uri = "sip:frontdesk@three.example";
    identified_caller out;
    identify_caller(phone, out);
    EXPECT_EQ(out.domain, 3);
    EXPECT_EQ(out.account, 1);
    EXPECT_EQ(out.source, "extension");

    incoming_call_record from_trunk = phone;
    from_trunk.from = "<sip:frontdesk@three.example>";  // an auto attendant is no phone
    from_trunk.trunk = "7";
    identified_caller trunk_call;
    identify_caller(from_trunk, trunk_call);
    EXPECT_EQ(trunk_call.trunk, 7);
    EXPECT_EQ(trunk_call.domain, 3);
    EXPECT_EQ(trunk_call.account, 0);
    EXPECT_EQ(trunk_call.source, "from");
}

}  // namespace
