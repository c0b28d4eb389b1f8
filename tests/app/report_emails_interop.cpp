// The e-mails about a domain over what the server program stored of real
// phones and calls, sent to aiosmtpd on loopback and taken apart by
// Python's email package.  The call list: baresip phone 41 calls 40, then a
// provider's sipp caller reaches 40 through a gateway trunk; once the
// server has stopped, its call rows are loaded here and the domain's report
// is sent as a tab-separated file, then with only the calls over a trunk,
// then with a call marked not to be logged.  The status: two sipp phones
// of extension 40 register (bindings saved with "save_registration"), and
// the nightly status counts both.  Every wait is bounded; the cases skip
// without sipp, baresip or aiosmtpd.
// First: its certificate helpers write files with std::string names, which
// the project's write_file(str, str) declared before them makes ambiguous.
#include "tests/interfaces/email_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "accounts/account_names.h"
#include "accounts/installs.h"
#include "apps/notices/domain_emails.h"
#include "billing/domain_cdr_report.h"
#include "core/time_zone.h"
#include "db/disk_table.h"
#include "deposit_files.h"
#include "phone_set.h"

using namespace std::chrono_literals;

namespace {

// The SMTP side of a case: the e-mail fixture set up once the server has
// stopped, since it starts the tables afresh.
class mail_side : public email_fixture {
public:
    void TestBody() override {}
    void open() { SetUp(); }
    void close() { TearDown(); }
    using email_fixture::drive;
    using email_fixture::install_default_templates;
    using email_fixture::log_text;
    using email_fixture::read_message;
    using email_fixture::received;
    using email_fixture::set;
    using email_fixture::start_sink;
};

class report_emails : public phone_set {
protected:
    void SetUp() override {
        if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
        if (run_command(std::string(debian_python3) + " -c 'import aiosmtpd' 2>&1 && echo ok") != "ok\n")
            GTEST_SKIP() << "python3-aiosmtpd is not installed";
    }
    void TearDown() override {
        if (mail_open) mail.close();
    }
    // Sets up the SMTP side with the server's stored domains and accounts
    // and its rows of the tables loaded, and the aiosmtpd sink; the
    // domain's id.
    int32_t open_mail(std::initializer_list<table_id> tables) {
        mail.open();
        mail_open = true;
        install_accounts();
        char home[PATH_MAX];
        EXPECT_NE(getcwd(home, sizeof home), nullptr);
        EXPECT_EQ(chdir(server.dir.c_str()), 0);
        db_row_file_hooks_to_install() = row_file_services();
        for (table_id t : {table_id::domains, table_id::domain_alias, table_id::users, table_id::user_alias,
                           table_id::extensions})
            memory_table(t).load(table_name(t));
        for (table_id t : tables) memory_table(t).load(table_name(t));
        EXPECT_EQ(chdir(home), 0);
        mail.set(setting_email_from, "PBX <pbx@example.com>");
        mail.set(setting_email_rate_limit, "100");
        const std::string port = mail_side::start_sink(sink, "plain", "sink");
        EXPECT_FALSE(port.empty());
        mail.set(setting_email_smtp, "127.0.0.1:" + port);
        return find_domain_exact(str("pbx.example"));
    }
    std::string stored_bindings(const std::string& account) const {
        int n = 0;
        for (auto& row : stored_rows(server.dir, "registrations")) n += row[str("tuser")] == to_str(account);
        return std::to_string(n);
    }
    // The server's stored rows of the disk table, copied into this
    // process's in the order of their start ("t0"), which is the order in
    // which the server made the rows of calls.
    static void copy_stored_rows(const std::string& dir, table_id id) {
        disk_table& table = disk_table_of(id);
        table.delete_all();
        auto rows = stored_rows(dir, std::string(table_name(id).view()));
        auto start = [](const std::map<str, str>& row) {
            const auto at = row.find(str("t0"));
            return at == row.end() ? 0.0 : at->second.to_double();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return start(a) < start(b); });
        for (const auto& row : rows) {
            const int32_t copy = table.new_row(false);
            size_t left = row.size();
            for (const auto& [column, value] : row) table.set(copy, column, value, --left == 0);
        }
    }
    // The next message of the sink: its text attachment (empty without
    // one) and the subject.
    std::string next_attachment(std::string& subject, const char* file = "cdr.txt") {
        ++sent;
        EXPECT_TRUE(mail_side::drive([&] { return mail_side::received("sink", sent); })) << mail_side::log_text();
        std::string body;
        json_value headers = mail_side::read_message("sink", sent, body);
        subject = to_std(headers.get_string(str("Subject")));
        json_value parts(to_str(case_file_text("sink/m" + std::to_string(sent) + "/parts.json")));
        if (parts.items().size() < 2) return std::string();
        EXPECT_EQ(to_std(parts.items()[1].get_string(str("file"))), file);
        return case_file_text("sink/m" + std::to_string(sent) + "/part-1.bin");
    }

    mail_side mail;
    bool mail_open = false;
    int sent = 0;
    peer_process sink;
};

}  // namespace

// Two phones of extension 40 (one binding each) and none of 41; a disabled
// extension 42 is not counted.
TEST_F(report_emails, domain_status_counts_both_phones_of_one_extension) {
    ASSERT_TRUE(server.start(
        "report_status", real_call_server_port(3),
        [](int32_t domain, int32_t, int32_t) {
            memory_table(table_id::domains).set(domain, str("display"), str("Main"), db_write::notify);
            const int32_t a42 = real_call_extension(domain, "42", "secret42");
            memory_table(table_id::users).set(a42, str("disabled"), str("true"), db_write::notify);
        },
        "<save_registration>true</save_registration>"))
        << case_file_text(server.dir + "/server.log");
    const std::string a40 = std::to_string(find_account(find_domain_exact(str("pbx.example")), str("40")));
    for (const char* phone : {"desk40", "cell40"}) {
        const int port = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(port, 0);
        FILE* p = start_sipp(phone, "40", "127.0.0.1:" + std::to_string(server.port),
                             sipp_scenario("register", sipp_register("40", port)), "", port);
        ASSERT_EQ(sipp_finished(p), 0) << sipp_log(phone);
    }
    for (int n = 0; n < 150 && stored_bindings(a40) != "2"; ++n) std::this_thread::sleep_for(100ms);
    server.stop();
    ASSERT_EQ(stored_bindings(a40), "2") << server.lines_with("egist");

    const int32_t domain = open_mail({table_id::registrations, table_id::regidx});
    ASSERT_NE(domain, 0);
    send_domain_status_email(domain, str("Ops Team <ops@example.com>"));
    ASSERT_TRUE(mail_side::drive([] { return mail_side::received("sink"); })) << mail_side::log_text();
    std::string body;
    json_value headers = mail_side::read_message("sink", 1, body);
    EXPECT_EQ(to_std(headers.get_string(str("Subject"))), "Status of Main (pbx.example)");
    EXPECT_EQ(to_std(headers.get_string(str("To"))), "OpsTeam<ops@example.com>");
    const std::string text = case_file_text("sink/m1/part-1.bin");
    EXPECT_EQ(text.rfind("Status of Main (pbx.example) on ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n\r\nTotal: 2\r\n\r\nExtensions: 2\r\nAttendants: 0\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\r\nRegistrations: 2\r\n"), std::string::npos) << text;
}

namespace {

int report_provider_port = 0;

// The lines of a tab-separated report, each split at its tabs.
std::vector<std::vector<std::string>> report_lines(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find("\r\n", from);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> cells;
        const std::string line = text.substr(from, end - from);
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            cells.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        out.push_back(cells);
        from = end + 2;
    }
    return out;
}

}  // namespace

// The report of the day so far lists the extensions' call and the call in
// through the trunk "carrier" (in that order); with "cdr_trunks" "true"
// only the trunk's; a call marked not to be logged never.
TEST_F(report_emails, domain_call_list_over_the_calls_of_the_day) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    report_provider_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(report_provider_port, 0);
    ASSERT_TRUE(server.start("report_calls", real_call_server_port(4), [](int32_t domain, int32_t, int32_t) {
        memory_table(table_id::domains).set(domain, str("display"), str("Main"), db_write::notify);
        add_gateway_trunk(domain, "carrier", report_provider_port, "40");
    })) << case_file_text(server.dir + "/server.log");
    peer_process callee, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(callee, 0, "40", "auto", 90));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 1, "41", "manual", 60, "40", false, 0, 3));
    ASSERT_TRUE(call_ended(1)) << case_file_text(phone_log("41")) << server.call_lines();
    FILE* provider =
        start_sipp("provider", "caller", "40@pbx.example",
                   sipp_scenario("provider", provider_caller_scenario("40", "40", 2000)), "", report_provider_port);
    ASSERT_EQ(sipp_finished(provider), 0) << sipp_log("provider") << server.call_lines();
    for (int n = 0; n < 300 && stored_rows(server.dir, "cdr").size() < 2; ++n) std::this_thread::sleep_for(100ms);
    caller.stop();
    callee.stop();
    server.stop();
    ASSERT_EQ(stored_rows(server.dir, "cdr").size(), 2u) << server.call_lines();

    const int32_t domain = open_mail({table_id::trunks});
    ASSERT_NE(domain, 0);
    for (table_id id : {table_id::cdr, table_id::cdrt, table_id::cdre}) copy_stored_rows(server.dir, id);
    set_time_zone_table_reader(table_cell);
    mail_side::install_default_templates({"email_cdr.htm"});
    const std::string a40 = to_std(account_name(find_account(domain, str("40"))));

    std::string subject;
    send_cdr_report_email(domain, str("ops@example.com"), 1, str("txt"), 0);
    const std::string first = next_attachment(subject);
    auto lines = report_lines(first);
    EXPECT_EQ(subject.rfind("Main (pbx.example): Calls of ", 0), 0u) << subject;
    ASSERT_EQ(lines.size(), 2u) << first << mail_side::log_text();
    for (const auto& cells : lines) ASSERT_EQ(cells.size(), 6u) << first;
    const auto& internal_call = lines[0];
    const auto& trunk_call = lines[1];
    EXPECT_EQ(internal_call[5], "") << "the extensions' call passed no trunk: " << first;
    EXPECT_NE(internal_call[1].find("41"), std::string::npos) << first;
    EXPECT_NE(internal_call[4].find(a40), std::string::npos) << first;
    EXPECT_NE(internal_call[4].find(to_std(account_name(find_account(domain, str("41"))))), std::string::npos) << first;
    EXPECT_EQ(trunk_call[5], "carrier") << first;
    EXPECT_EQ(trunk_call[4], a40) << first;
    EXPECT_NE(trunk_call[1].find("+15550100"), std::string::npos) << first;
    EXPECT_FALSE(trunk_call[3].empty()) << "answered, so it lasted: " << first;

    // The same two calls as the rows of an HTML table that Python's
    // html.parser reads.
    send_cdr_report_email(domain, str("ops@example.com"), 1, str("html"), 0);
    std::ofstream("cdr.htm") << next_attachment(subject, "cdr.htm");
    json_value table(to_str(run_command(std::string(debian_python3) + " " + CALVORN_SOURCE_DIR +
                                        "/tests/interfaces/read_table.py cdr.htm")));
    ASSERT_EQ(table.get_array(str("rows")).items().size(), 2u) << case_file_text("cdr.htm");
    EXPECT_EQ(table.get_array(str("rows")).items()[1].items().size(), 6u) << case_file_text("cdr.htm");

    memory_table(table_id::domains).set(domain, str("cdr_trunks"), str("true"), db_write::none);
    send_cdr_report_email(domain, str("ops@example.com"), 1, str("txt"), 0);
    lines = report_lines(next_attachment(subject));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][5], "carrier") << "the internal call is left out";

    memory_table(table_id::domains).set(domain, str("cdr_trunks"), str(), db_write::none);
    disk_table& cdr = disk_table_of(table_id::cdr);
    for (int32_t row : cdr.all_rows())
        if (cdr.get(row, str("f")).find(str("+15550100")) >= 0) cdr.set(row, str("n"), str("true"), true);
    send_cdr_report_email(domain, str("ops@example.com"), 1, str("txt"), 0);
    lines = report_lines(next_attachment(subject));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][5], "") << "the call marked not to be logged is left out";
}
