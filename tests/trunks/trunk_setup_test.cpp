// Handing the rows of table "trunks" to the server half: the start-up pass
// clears the reported state and sets up every row with its domain's names,
// its inbound numbers and the dialling codes; afterwards a saved row is set
// up again and a deleted row removes the server half's trunk.
#include "trunks/trunk_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/queues.h"
#include "core/named_mutex.h"
#include "db/schema.h"
#include "tests/test_util.h"
#include "tests/trunks/trunk_call_world.h"
#include "trunks/installs.h"
#include "trunks/server_trunks.h"

namespace {

using trunk_call_world::set_cells;

// Takes trunk rows from the tables to the server half and checks the trunks that come out. Table
// changes only post messages; this helper flushes them and has the server half work them off under
// its mutex, so it must run between a change and the lookup that should see it. The lookups hold
// the same mutex and release it before the next delivery, which locks it itself. The single case
// runs start-up, a save, a quiet save and a deletion in that order, each on the rows left by the
// step before.
void deliver() {
    pbxsrv_flush();
    srv_run_mutex.lock("trunk_setup_test", 1);
    pbxsrv_soap();
    srv_run_mutex.unlock("trunk_setup_test", 1);
}

std::string joined(const std::vector<str>& v) {
    std::string out;
    for (const str& s : v) out += (out.empty() ? "" : " ") + text(s);
    return out;
}

}  // namespace

TEST(trunk_setup, start_up_hands_every_row_over_and_changes_follow) {
    init_tables();
    install_trunks();
    db_table& trunks = memory_table(table_id::trunks);
    set_cells(memory_table(table_id::domains), 3, {{"name", "three.example"}, {"country_code", "39"}, {"area_code", "0332"}});
    // Aliases 1 and 3 belong to domain 3 and make up the trunks' domain_names in row order;
    // four.example belongs to domain 4 and must stay out.
    set_cells(memory_table(table_id::domain_alias), 1, {{"domain", "3"}, {"name", "three.example"}});
    set_cells(memory_table(table_id::domain_alias), 2, {{"domain", "4"}, {"name", "four.example"}});
    set_cells(memory_table(table_id::domain_alias), 3, {{"domain", "3"}, {"name", "alias.example"}});
    db_table& numbers = memory_table(table_id::user_alias);
    // A number without a trunk goes to both trunks of its domain when it starts with a plus, as
    // +3903321 does, while 200 goes to neither. 555 and 777 go only to the trunk they name, and
    // +4400 is of another domain.
    set_cells(numbers, 1, {{"domain", "3"}, {"name", "+3903321"}, {"trunk", ""}});
    set_cells(numbers, 2, {{"domain", "3"}, {"name", "200"}, {"trunk", ""}});
    set_cells(numbers, 3, {{"domain", "3"}, {"name", "555"}, {"trunk", "2"}});
    set_cells(numbers, 4, {{"domain", "3"}, {"name", "777"}, {"trunk", "5"}});
    set_cells(numbers, 5, {{"domain", "4"}, {"name", "+4400"}, {"trunk", ""}});
    set_cells(trunks, 2, {{"domain", "3"}, {"name", "carrier"}, {"type", "gateway"}, {"reg_account", "acct"},
                          {"status", "200 OK"}, {"minor", "60 s"}, {"staadr", "udp:192.0.2.1:5060"}});
    // This trunk is marked with dis and is still handed over. It has codes of its own, so the
    // domain's 39 and 0332 are not used for it.
    set_cells(trunks, 5, {{"domain", "3"}, {"name", "other"}, {"type", "register"}, {"reg_account", "acct"},
                          {"country_code", "41"}, {"area_code", "044"}, {"dis", "true"}});

    init_trunks();
    // The reported cells are empty before anything is delivered: start-up clears them in the table
    // itself.
    EXPECT_EQ(text(trunks.get(2, str("status"))), "");
    EXPECT_EQ(text(trunks.get(2, str("minor"))), "");
    EXPECT_EQ(text(trunks.get(2, str("staadr"))), "");
    deliver();
    srv_run_mutex.lock("trunk_setup_test", 2);
    trunk* t = find_server_trunk(str("2"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(text(t->reg_account), "") << "only register and options trunks carry the account";
    EXPECT_EQ(joined(t->domain_names), "three.example alias.example");
    EXPECT_EQ(joined(t->numbers), "+3903321 555");
    EXPECT_EQ(text(t->country_code), "39") << "an empty country code takes the domain's codes";
    EXPECT_EQ(text(t->area_code), "332") << "the leading 0 goes";
    trunk* u = find_server_trunk(str("5"));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(text(u->reg_account), "acct");
    EXPECT_EQ(text(u->area_code), "44");
    EXPECT_EQ(joined(u->numbers), "+3903321 777");
    srv_run_mutex.unlock("trunk_setup_test", 2);

    // A save with notification sets the trunk up again; one without posts
    // nothing; a deletion removes the server half's trunk.
    trunks.set(2, str("name"), str("renamed"), db_write::notify);
    // From here the table says "quiet" while the server half keeps "other", until some later save
    // notifies.
    trunks.set(5, str("name"), str("quiet"), db_write::none);
    deliver();
    srv_run_mutex.lock("trunk_setup_test", 3);
    EXPECT_EQ(text(find_server_trunk(str("2"))->name), "renamed");
    EXPECT_EQ(text(find_server_trunk(str("5"))->name), "other");
    srv_run_mutex.unlock("trunk_setup_test", 3);
    trunks.delete_row(5);
    deliver();
    srv_run_mutex.lock("trunk_setup_test", 4);
    EXPECT_EQ(find_server_trunk(str("5")), nullptr);
    // Trunk 2 is still there, and the server trunks belong to the whole process, so they are
    // emptied for the cases that follow.
    reset_server_trunks();
    srv_run_mutex.unlock("trunk_setup_test", 4);
}
