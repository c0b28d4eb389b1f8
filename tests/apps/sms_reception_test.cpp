// Received SMS and MMS: the first message of a number pair creates the
// conversation, the next one adds an entry to it; a number of no account is
// logged and dropped; an agent group without agents online hands the text
// to its managers' notice (an MMS without its text).
#include "apps/sms_reception.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "apps/address_maps.h"
#include "core/json.h"
#include "db/db_table.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/log_capture.h"

namespace {

class sms_reception : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        group = create_user(domain, 0, {str("50")}, str("acds"), true, false).to_int();
        db_table& users = memory_table(table_id::users);
        users.set(account, str("sani"), str("+4930111"), db_write::none);
        users.set(group, str("sani"), str("+4930555"), db_write::none);
        rebuild_sms_number_map();
    }
    int32_t domain = 0, account = 0, group = 0;
};

TEST_F(sms_reception, conversations_and_entries) {
    log_capture log(log_category::app, 9);
    disk_table& chist = disk_table_of(table_id::chist);
    disk_table& chat = disk_table_of(table_id::chat);
    receive_sms(str("+491701"), str("+4930111"), str("hello \"there\""));
    ASSERT_EQ(chist.size(), 1u);
    int row = chist.find2(str("n"), str("+491701"), str("e"), str("+4930111"));
    ASSERT_GT(row, 0);
    EXPECT_EQ(chist.get(row, str("u")), str(account, 0));
    EXPECT_EQ(chist.get(row, str("l")), str(account, 0));
    EXPECT_EQ(chist.get(row, str("d")), str(domain, 0));
    EXPECT_EQ(chist.get(row, str("r")), str("true"));
    ASSERT_EQ(chat.size(), 1u);
    int entry = chat.find(str("r"), str(row, 0));
    json_value first(chat.get(entry, str("m")));
    EXPECT_EQ(first.get_string(str("text")), str("hello \"there\""));
    EXPECT_EQ(first.get_string(str("type")), str("text"));
    EXPECT_EQ(chat.get(entry, str("i")), str("in"));
    EXPECT_NE(log.text().find("Create new chat history for +491701 to +4930111 \n"), std::string::npos);

    // The second message of the pair: a new entry, the same conversation.
    chist.set(row, str("r"), str("false"), false);
    receive_mms(str("+491701"), str("+4930111"), str("pic"), str("image/jpeg"), str("\xFF\xD8"));
    EXPECT_EQ(chist.size(), 1u);
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_EQ(chist.get(row, str("r")), str("true"));
    EXPECT_EQ(chat.count(str("r"), str(row, 0)), 2);
    EXPECT_NE(log.text().find("Receive MMS from +491701 to +4930111 with text content pic"), std::string::npos);

    // A number of no account.
    receive_sms(str("+491701"), str("+4930999"), str("x"));
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_NE(log.text().find("SMS from +491701 to +4930999 could not be delivered to an account"), std::string::npos);

    // An agent group with no agent online stores nothing; its managers'
    // notice runs instead.
    receive_sms(str("+491702"), str("+4930555"), str("to the group"));
    EXPECT_EQ(chat.size(), 2u);
    EXPECT_NE(log.text().find("Agent group 50 has no managers for missed message notitfication"), std::string::npos);
}

}  // namespace
