// A music key's "text" action with the real services installed: during a
// call the caller's number gets the text as a chat message of the call's
// account, stored in its conversation and sent as SMS through the script
// binding (a recording function here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/user_creation.h"
#include "app/wiring.h"
#include "apps/notices/sms_notices.h"
#include "calls/moh_key_actions.h"
#include "case_directory.h"
#include "core/named_mutex.h"
#include "db/disk_table.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

// The test fills the memory tables with a domain, an account, a call and a music row, runs the key
// action on them and then checks both results: the SMS recorded in this vector and the rows in the
// chist and chat disk tables. The wiring and the tables have to be set up before the first row is
// made, and the recorder has to be installed before the action runs. The vector is at namespace
// scope because the recorder is a lambda without captures.
std::vector<std::string> sent_sms;

std::string s(const str& text) { return std::string(text.view()); }

}  // namespace

TEST(chat_keys, a_music_key_texts_the_caller) {
    char home[PATH_MAX] = {};
    // A fatal failure inside a helper returns only from that helper; the macro ends the test as
    // well, before anything is written in the wrong directory.
    ASSERT_NO_FATAL_FAILURE(enter_fresh_case_directory("chat_keys", home));
    install_wiring();
    db_row_file_hooks_to_install() = db_row_file_hooks();
    settings_file_name = str("pbx.xml");
    init_settings();
    init_tables();
    ctrl_write_registry(setting_ccdef, str("49"), false);
    create_domain({str("pbx.test")});
    const int32_t domain = find_domain_exact(str("pbx.test"));
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("sms_enabled"), str("true"), db_write::notify);
    domains.set(domain, str("sms_ani"), str("+4930123"), db_write::notify);
    const int32_t account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
    memory_table(table_id::users)
        .set(account, str("id"), str(memory_table(table_id::extensions).new_row(false), 0), db_write::notify);
    db_table& cobjs = memory_table(table_id::cobjs);
    const int32_t call = cobjs.new_row(false);
    // The number is wrapped in a SIP URI here, while the SMS is expected to go to the bare user
    // part, +4940555.
    cobjs.set(call, str("from"), str("<sip:+4940555@pbx.test>"), db_write::none);
    cobjs.set(call, str("iu"), str(account, 0), db_write::none);
    cobjs.set(call, str("domain"), str(domain, 0), db_write::notify);
    db_table& mohs = memory_table(table_id::mohs);
    const int32_t moh = mohs.new_row(false);
    mohs.set(moh, str("domain"), str(domain, 0), db_write::none);
    // The digit in act1 and key1 matches the key "1" passed to the action below.
    mohs.set(moh, str("act1"), str("text"), db_write::none);
    mohs.set(moh, str("key1"), str("Thanks for calling"), db_write::notify);
    sms_services_to_install().js_send_sms = [](int32_t d, const str& from, const str& to, const str& text) {
        sent_sms.push_back(std::to_string(d) + "|" + s(from) + "|" + s(to) + "|" + s(text));
        return true;
    };

    // The mutex is held around the action alone. Unlocking and removing the recorder come before
    // the first ASSERT, which returns from the test on failure and would skip them.
    ctrl_run_mutex.lock("chat_keys", 1);
    run_moh_key_action(call, 0, moh, str("1"));
    ctrl_run_mutex.unlock("chat_keys", 2);
    sms_services_to_install().js_send_sms = nullptr;
    // Fatal, since the next check indexes element 0.
    ASSERT_EQ(sent_sms.size(), 1u);
    EXPECT_EQ(sent_sms[0], std::to_string(domain) + "|+4930123|+4940555|Thanks for calling");
    disk_table& chist = disk_table_of(table_id::chist);
    const int32_t conversation = chist.find2(str("l"), str(account, 0), str("n"), str("+4940555"));
    ASSERT_GT(conversation, 0);
    EXPECT_EQ(s(chist.get(conversation, str("e"))), "+4930123");
    // Exactly one, so a message stored twice fails as well as a lost one.
    EXPECT_EQ(disk_table_of(table_id::chat).count(str("r"), str(conversation, 0)), 1);
    EXPECT_EQ(chdir(home), 0);
}
