// The domain state of "get-users": the entries in account order with kind,
// display name, chat presence, tag line and call state; disabled accounts
// left out; a client logged in as an account of the same name in another
// domain does not make the name "online"; a large domain is cut at 100
// entries.
#include "apps/domain/domain_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "apps/notices/notice_services.h"
#include "core/json.h"

namespace {

std::vector<web_client> clients;

class domain_state : public account_world {
protected:
    void SetUp() override {
        account_world::SetUp();
        clients.clear();
        notice_services_to_install().websocket_clients = [] { return clients; };
    }
    void TearDown() override {
        notice_services_to_install() = notice_services();
        account_world::TearDown();
    }
    std::string document(int32_t requester) const {
        return std::string(extension_information_document(requester).view());
    }
};

TEST_F(domain_state, entries_follow_the_accounts_with_their_presence) {
    const int32_t row41 = memory_table(table_id::users).get(a41, str("id")).to_int();
    memory_table(table_id::extensions).set(row41, str("tagline"), str("Front \"desk\""), db_write::none);
    const int32_t disabled = extension(domain, "42");
    memory_table(table_id::users).set(disabled, str("disabled"), str("true"), db_write::none);
    // 41 is logged in here; "40" only in the other domain.
    clients = {{7, a41, str()}, {8, o40, str()}};
    const std::string text = document(a40);
    EXPECT_EQ(text,
              "{ \"action\": \"domain-state\",\r\n\"accounts\": ["
              "{\"account\":\"40\",\"type\":\"extensions\",\"name\":\"40\",\"chatstatus\":\"offline\",\"tag\":\"\""
              ",\"registered\":false,\"dnd\":false,\"dnd_reason\":\"\",\"dnd_cust_reason\":\"\"},\r\n"
              "{\"account\":\"41\",\"type\":\"extensions\",\"name\":\"41\",\"chatstatus\":\"online\","
              "\"tag\":\"Front \\\"desk\\\"\",\"registered\":false,\"dnd\":false,\"dnd_reason\":\"\","
              "\"dnd_cust_reason\":\"\"},\r\n"
              "{\"account\":\"60\",\"type\":\"attendants\",\"name\":\"\",\"chatstatus\":\"offline\"}]}");
    json_value parsed(str(text.c_str()));
    EXPECT_EQ(parsed.get_array(str("accounts")).items().size(), 3u) << "the document is JSON";
}

TEST_F(domain_state, a_large_domain_gives_the_first_hundred_accounts) {
    std::vector<int32_t> made;
    for (int n = 0; n < 150; ++n) made.push_back(extension(domain, std::to_string(1000 + n).c_str()));
    json_value parsed(extension_information_document(a40));
    const auto& entries = parsed.get_array(str("accounts")).items();
    ASSERT_EQ(entries.size(), 100u);
    // 40, 41 and the attendant come first, then the new accounts in order.
    EXPECT_EQ(std::string(entries[2].get_string(str("account")).view()), "60");
    EXPECT_EQ(std::string(entries[3].get_string(str("account")).view()), "1000");
    EXPECT_EQ(std::string(entries[99].get_string(str("account")).view()), "1096");
}

}  // namespace
