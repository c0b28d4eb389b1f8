// Notices from the default templates delivered to a real SMTP server
// (aiosmtpd on 127.0.0.1) and taken apart with Python's email package: the
// missed-call notice with the template's title as subject and the caller's
// name escaped, none with "email_missed" "false", and the start notice to
// the administrators' list and an administrator row.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/account_notices.h"
#include "apps/installs.h"
#include "core/json.h"
#include "core/setting_list.h"
#include "db/db_table.h"
#include "system/system_notice.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/run_command.h"
#include "web/archive_writer.h"
#include "web/data_archive.h"
#include "web/installs.h"

namespace {

class notices_interop : public email_fixture {
protected:
    void SetUp() override {
        email_fixture::SetUp();
        install_accounts();
        install_apps();
        install_web();
        install_interfaces();
        // The default templates, packed as the build packs data/web.
        std::vector<archive_entry> entries;
        for (const char* name : {"email_missed.htm", "email_extstatus.htm"})
            entries.push_back({str(name), to_str(read_file(test_source_file(std::string("../data/web/") + name)))});
        str error, listing;
        ASSERT_TRUE(read_data_archive(write_data_archive(entries, true, error), listing)) << to_std(error);
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        create_domain({str("d.example")});
        domain = find_domain_exact(str("d.example"));
        account = create_user(domain, 0, {str("40")}, str("extensions"), true, false).to_int();
        int32_t row = memory_table(table_id::extensions).new_row(false);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        set_extension("email_address", "Ann <ann@example.com>");
    }
    void set_extension(const char* column, const char* value) {
        int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
        memory_table(table_id::extensions).set(row, str(column), str(value), db_write::none);
    }
    // Message n of the sink taken apart: its headers and the first part.
    static json_value read_message(const std::string& dir, int n, std::string& body) {
        std::string out = dir + "/m" + std::to_string(n);
        std::filesystem::create_directory(out);
        run_command(std::string(debian_python3) + " " + test_source_file("interfaces/read_message.py") + " " + dir +
                    "/" + std::to_string(n) + ".eml " + out);
        body = read_file(out + "/part-0.bin");
        return json_value(to_str(read_file(out + "/headers.json")));
    }
    int32_t domain = 0, account = 0;
};

TEST_F(notices_interop, missed_call_and_start_notices_arrive) {
    peer_process sink;
    std::string port = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(port.empty());
    set(setting_email_smtp, "127.0.0.1:" + port);

    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t call = cobjs.new_row(false);
    cobjs.set(call, str("from"), str("\"<b>\\\"x\\\"</b>\" <sip:41@d.example>;tag=9"), db_write::none);
    cobjs.set(call, str("to"), str("<sip:40@d.example>"), db_write::none);
    set_extension("email_missed", "false");
    send_missed_call_email(account, call);
    EXPECT_EQ(pending(), 0);  // nothing queued
    set_extension("email_missed", "");
    send_missed_call_email(account, call);
    ASSERT_TRUE(drive([&] { return received("sink", 1); })) << log_text() << read_file("sink/sink.out");
    std::string body;
    json_value headers = read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "Ann<ann@example.com>");
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Missed call from &#60;b&#62;\"x\"&#60;/b&#62; (41)");
    EXPECT_NE(body.find("<b>&#60;b&#62;\"x\"&#60;/b&#62; (41)</b>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<b>\"x\"</b>"), std::string::npos) << body;
    EXPECT_EQ(body.find("{ssi"), std::string::npos) << body;

    // The start notice: the administrators' list and an administrator row.
    set(setting_email_list_performance, "ops@example.com");
    db_table& admins = memory_table(table_id::admins);
    int admin = admins.new_row(false);
    admins.set(admin, str("email"), str("root@example.com"), db_write::none);
    set(setting_email_restart_system, "email");
    send_system_notice(-1, setting_email_restart_system, str("PBX Start"), str("The PBX has started."), str());
    ASSERT_TRUE(drive([&] { return received("sink", 3); })) << log_text();
    std::set<std::string> to;
    for (int n : {2, 3}) {
        json_value h = read_message("sink", n, body);
        to.insert(to_std(h.get_string(str("To"))));
        EXPECT_EQ(to_std(h.get_string(str("Subject"))), "PBX Start");
        EXPECT_NE(body.find("The PBX has started."), std::string::npos);
    }
    EXPECT_EQ(to, (std::set<std::string>{"<ops@example.com>", "<root@example.com>"}));
}

}  // namespace
