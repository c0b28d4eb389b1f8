// A domain backup restored through the server program: the rows of
// "pbx.example" are exported, the domain is deleted with its files, made
// again empty and the archive imported (twice) before the server starts.
// baresip phones then register as both extensions with their passwords;
// the voicemail comes back under its new name with the same bytes, the
// greetings under the keys 1 and 2, and the dial plan rule names the
// imported trunk.  Skips without baresip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "accounts/domain_deletion.h"
#include "apps/domain/domain_export.h"
#include "apps/domain/domain_import.h"
#include "apps/mailbox/greeting_files.h"
#include "call_server.h"
#include "core/decimal.h"
#include "core/file.h"

namespace {

std::string br_text(const str& s) { return std::string(s.view()); }

// What the rows held before the restore, for the checks after it.
struct restored {
    std::string voicemail;
    // Row ids found after the import, not those of the deleted rows; they stay 0 if the setup
    // stops early.
    int32_t domain = 0, a40 = 0;
};
// Carries the results of backup_and_restore, which is handed to server.start and returns nothing,
// to the checks in the test body.
restored before;

// A failed ASSERT here ends this function alone, not the test; the test body notices through
// before.a40, which is set last. File names are relative, and the test finds the same files under
// server.dir.
void backup_and_restore(int32_t domain, int32_t a40, int32_t) {
    ASSERT_EQ(system("mkdir -p recordings"), 0);
    ASSERT_TRUE(write_tone_wav("recordings/source-vm.wav", 440));
    before.voicemail = br_text(read_file(str("recordings/source-vm.wav"), true));
    db_table& messages = memory_table(table_id::messages);
    int32_t m = messages.new_row(true);
    for (const auto& [c, v] : {std::pair{"user", decimal(a40)}, std::pair{"filename", str("recordings/source-vm.wav")},
                               std::pair{"type", str("vmail")}, std::pair{"new", str("true")}})
        messages.set(m, str(c), v, db_write::none);
    messages.write_row(m, true);
    // The keys have a gap on purpose: the import numbers greetings afresh, so 2 becomes 1 and 5
    // becomes 2. With "1 2" here, a renumbering could not be told from a plain copy.
    set_extension_column(a40, "personal_greetings", "2 5");
    ASSERT_TRUE(write_file(str("greeting two"), personal_greeting_file(a40, str("2"))));
    ASSERT_TRUE(write_file(str("greeting five"), personal_greeting_file(a40, str("5"))));
    db_table& trunks = memory_table(table_id::trunks);
    int32_t trunk = trunks.new_row(true);
    trunks.set(trunk, str("name"), str("carrier"), db_write::none);
    trunks.set(trunk, str("domain"), decimal(domain), db_write::notify);
    db_table& plans = memory_table(table_id::dial_plan);
    int32_t plan = plans.new_row(true);
    plans.set(plan, str("name"), str("standard"), db_write::none);
    plans.set(plan, str("domain"), decimal(domain), db_write::notify);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    int32_t rule = rules.new_row(true);
    // A rule points to its plan by row number in "id" and to its trunk by row number in "trunk",
    // so both references have to be mapped to the new rows on import.
    rules.set(rule, str("id"), decimal(plan), db_write::none);
    rules.set(rule, str("pattern"), str("0*"), db_write::none);
    rules.set(rule, str("trunk"), decimal(trunk), db_write::notify);

    // The archive is held in memory and must be taken while the rows and recordings still exist.
    // Removing the whole folder afterwards means that restored files can only have come from the
    // archive.
    str archive = export_domain_xml(domain);
    delete_domain(domain);
    ASSERT_EQ(system("rm -rf recordings"), 0);
    create_domain({str("pbx.example")});
    before.domain = find_domain_exact(str("pbx.example"));
    import_domain_xml(before.domain, archive, true);
    import_domain_xml(before.domain, archive, true);  // the accounts exist now: skipped
    before.a40 = find_account(before.domain, str("40"));
}

}  // namespace

TEST(backup_restore, restored_extensions_register_and_keep_their_files) {
    if (run_command("command -v baresip").empty() || baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed";
    call_server server;
    ASSERT_TRUE(server.start("backup_restore", real_call_server_port(0), backup_and_restore))
        << case_file_text(server.dir + "/server.log");
    ASSERT_NE(before.a40, 0);
    // Extensions 40 and 41; the second import must not raise this to 4.
    EXPECT_EQ(memory_table(table_id::users).count(str("domain"), decimal(before.domain)), 2);

    db_table& messages = memory_table(table_id::messages);
    id_set mine = messages.select(str("user"), decimal(before.a40));
    // One message after two imports: the voicemail is not doubled for an account that was skipped.
    ASSERT_EQ(mine.size(), 1);
    std::string file = br_text(messages.get(*mine.begin(), str("filename")));
    // The new name comes from the message's row number: row 3 gives "recordings/msg3.wav".
    EXPECT_EQ(file, "recordings/msg" + std::to_string(*mine.begin()) + ".wav");
    EXPECT_EQ(case_file_text(server.dir + "/" + file), before.voicemail);
    int status = 0;
    if (!run_command("command -v sox").empty()) {
        std::string out = run_command("soxi -D '" + server.dir + "/" + file + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
    }
    db_table& ext = memory_table(table_id::extensions);
    // The "id" column of a users row holds the number of its row in the extensions table, where
    // the greeting list is kept.
    int32_t row = memory_table(table_id::users).get(before.a40, str("id")).to_int();
    EXPECT_EQ(br_text(ext.get(row, str("personal_greetings"))), "1 2");
    // Key 2 also existed before the restore, with "greeting two"; finding "greeting five" shows
    // that the content moved along with the renumbered key.
    EXPECT_EQ(case_file_text(server.dir + "/" + br_text(personal_greeting_file(before.a40, str("2")))),
              "greeting five");
    int32_t trunk = memory_table(table_id::trunks).find2(str("name"), str("carrier"), str("domain"), decimal(before.domain));
    ASSERT_NE(trunk, 0);
    int32_t plan = memory_table(table_id::dial_plan).find2(str("name"), str("standard"), str("domain"), decimal(before.domain));
    id_set plan_rules = memory_table(table_id::dial_plan_entry).select(str("id"), decimal(plan));
    // Two plans named "standard" exist by now; a single rule under this one shows that each import
    // tied its rule to its own plan.
    ASSERT_EQ(plan_rules.size(), 1);
    EXPECT_EQ(memory_table(table_id::dial_plan).count(str("name"), str("standard")), 2)
        << "imported twice: the rows other than accounts are added again";
    for (int r : plan_rules) EXPECT_EQ(memory_table(table_id::dial_plan_entry).get(r, str("trunk")), decimal(trunk));

    // Twelve ports serve two phones with six each.
    const int ports = free_port_block(phone_ports_start(), 12, 40);
    ASSERT_NE(ports, 0) << "no free local ports for the phones";
    for (const char* user : {"40", "41"}) {
        std::string dir = server.dir + "/phone" + user;
        // The second digit picks the phone's share: "40" starts at ports, "41" at ports + 6.
        int base = ports + (user[1] - '0') * 6;
        ASSERT_TRUE(write_baresip_phone(dir, base, base + 2, baresip_extension_account(user, server.port, true, "auto"),
                                        440));
        peer_process phone;
        // baresip quits by itself after 20 seconds, longer than the 15 seconds the check below
        // waits for the registration's 200 answer.
        ASSERT_TRUE(phone.start(baresip_command(dir, {"-t", "20"}), dir + ".log"));
        EXPECT_TRUE(file_holds(dir + ".log", "} 200 ", 15))
            << "baresip registered as " << user << ": " << case_file_text(dir + ".log");
        phone.stop();
    }
}
