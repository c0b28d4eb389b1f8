// Moving a call object between accounts: the columns written, the prompt
// language filled once, and which accounts are queued for their busy lamps.
#include "calls/call_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "db/schema.h"

namespace {

// A function-local static, so the lambda installed in SetUp needs no capture to reach it. It
// outlives each test, which is why SetUp empties it.
std::vector<int32_t>& queued() {
    static std::vector<int32_t> accounts;
    return accounts;
}

struct call_user : testing::Test {
    int32_t call = 0;
    void SetUp() override {
        init_tables();
        queued().clear();
        call_state_services_to_install().schedule_dialog_state = [](int32_t account) { queued().push_back(account); };
        // Only account 0 speaks "en", so a language filled in on the last move would differ from
        // one kept since the first.
        call_account_services_to_install().account_audio_language = [](int32_t account, int32_t) {
            return str(account == 0 ? "en" : "de");
        };
        call = memory_table(table_id::cobjs).new_row(false);
    }
    // Both hook sets go back to their defaults, so no later test calls into these lambdas.
    void TearDown() override {
        call_state_services_to_install() = call_state_services{};
        call_account_services_to_install() = call_account_services{};
    }
    std::string column(const char* name) { return std::string(memory_table(table_id::cobjs).get(call, str(name)).view()); }
};

TEST_F(call_user, a_move_queues_the_old_account_then_the_new_one) {
    // The steps share one call and must run in this order, since each starts from the account the
    // one before left. Moving 41 to 42 queues {41, 42}; moving 42 to 0 queues {42} alone, as 0 is
    // no account and leaves "iu" empty.
    struct step {
        int32_t account;
        const char* type;
        int32_t alias;
        std::vector<int32_t> queued;
        const char* iu;
        const char* il;
    } steps[] = {
        {41, "attendant", 0, {41}, "41", ""},
        {41, "mailbox", 7, {}, "41", "7"},  // same account, other type: nothing
        {42, "extcall", 0, {41, 42}, "42", ""},
        {0, "caller", 0, {42}, "", ""},
    };
    for (const step& s : steps) {
        queued().clear();
        set_call_user(call, s.account, str(s.type), s.alias);
        EXPECT_EQ(queued(), s.queued) << s.type;
        EXPECT_EQ(column("iu"), s.iu);
        EXPECT_EQ(column("il"), s.il);
        EXPECT_EQ(column("type"), s.type);
    }
    EXPECT_EQ(column("lang"), "de");  // the first account's, kept afterwards
}

TEST_F(call_user, a_mailbox_call_forgets_its_attendant_alias) {
    memory_table(table_id::cobjs).set(call, str("ia"), str("12"), db_write::none);
    set_call_user(call, 41, str("extcall"), 0);
    EXPECT_EQ(column("ia"), "12");
    // The account stays 41, so the alias has to be cleared even on a move that queues no lamps.
    set_call_user(call, 41, str("mailbox"), 0);
    EXPECT_EQ(column("ia"), "");
}

}  // namespace
