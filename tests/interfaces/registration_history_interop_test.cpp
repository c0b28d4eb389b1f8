// The registration history of a real phone: baresip registers as 202,
// unregisters as it ends and registers again 30 seconds later (hand clock),
// in the test's own network namespace through both halves of the
// registrar.  The history holds the three changes in order; its summary
// over an hour hides the short outage with a gap of 60 s; and with
// "log_register" "email_both" every change reaches a real SMTP server
// (aiosmtpd) as the administrators' notice and the user's status report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/registration_history.h"
#include "accounts/user_creation.h"
#include "apps/installs.h"
#include "channel/installs.h"
#include "core/json.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "sip/registrar.h"
#include "tests/baresip_config.h"
#include "tests/loopback_ports.h"
#include "tests/interfaces/email_fixture.h"
#include "tests/web/sip_peers.h"

namespace {

class registration_history_interop : public email_fixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        if (IsSkipped()) return;
        email_fixture::SetUp();
        hand_wall_ms = 1700000000000;
        install_accounts();
        install_apps();
        install_channel();
        post_all_settings();
        ASSERT_NO_FATAL_FAILURE(install_default_templates({"email_extstatus.htm"}));
        set(setting_email_from, "PBX <pbx@example.com>");
        set(setting_email_rate_limit, "100");
        set(setting_email_list_performance, "ops@example.com");
        set(setting_email_regstatus, "email");
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        account = create_user(domain, 0, {str("202")}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        for (const auto& [column, value] : {std::pair<const char*, const char*>{"password", "secret202"},
                                            {"log_register", "email_both"},
                                            {"email_address", "Bea <bea@example.com>"}})
            extensions.set(row, str(column), str(value), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        reset_registration_history();
        udp_socket& v4 = sip_udp_sockets()[0];
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        pbxsrv_flush();
    }
    void TearDown() override {
        reset_registrar();
        reset_registration_history();
        hand_wall_ms = 0;
        email_fixture::TearDown();
    }
    bool start_phone(peer_process& phone) {
        EXPECT_EQ(system("rm -rf phone"), 0);
        const int phone_port = free_port_block(phone_ports_start(), 2, 2);
        if (phone_port == 0 || !write_baresip_signalling_config("phone", phone_port)) return false;
        write_text("phone/accounts", "<sip:202@pbx.example>;auth_pass=secret202;outbound=\"sip:127.0.0.1:" +
                                         std::to_string(port) + "\";regint=600;mwi=no\n");
        return phone.start(baresip_command("phone"), "phone.log");
    }
    int bindings() const {
        return memory_table(table_id::registrations).count(str("tuser"), str(account, 0), str("event"), str());
    }
    template <class F>
    static bool served_until(F done, int seconds) {
        for (int i = 0; i < seconds * 100 && !done(); ++i) serve_pass();
        return done();
    }
    std::string history(int64_t period, int64_t gap, const char* format) const {
        return to_std(registration_history_json(account, period, gap, str(format)));
    }
    int32_t account = 0;
    int port = 0;
};

}  // namespace

TEST_F(registration_history_interop, a_phone_that_drops_out_for_half_a_minute) {
    peer_process sink;
    std::string smtp = start_sink(sink, "plain", "sink");
    ASSERT_FALSE(smtp.empty());
    set(setting_email_smtp, "127.0.0.1:" + smtp);
    const int64_t t0 = static_cast<int64_t>(hand_wall_ms / 1000);

    peer_process phone;
    ASSERT_TRUE(start_phone(phone));
    ASSERT_TRUE(served_until([&] { return bindings() == 1; }, 20)) << read_file("phone.log");
    phone.terminate();
    served_until([&] { return bindings() == 0 && !phone.running(); }, 10);
    phone.stop();
    ASSERT_EQ(bindings(), 0);
    advance_clock_s(30);
    peer_process again;
    ASSERT_TRUE(start_phone(again));
    ASSERT_TRUE(served_until([&] { return bindings() == 1; }, 20)) << read_file("phone.log");

    // The raw changes, oldest first.
    json_value raw(to_str(history(0, 0, "raw")));
    const json_value::item_list& changes = raw.items();
    ASSERT_EQ(changes.size(), 3u) << history(0, 0, "raw");
    const bool registered[] = {true, false, true};
    const int64_t times[] = {t0, t0, t0 + 30};
    const int registrations[] = {1, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].get_bool(str("registered")), registered[i]);
        EXPECT_EQ(changes[i].get_long(str("time")), times[i]);
        EXPECT_EQ(changes[i].get_long(str("registrations")), registrations[i]);
        EXPECT_NE(to_std(changes[i].get_string(str("ua"))).find("baresip"), std::string::npos);
        EXPECT_EQ(to_std(changes[i].get_string(str("adr"))).rfind("udp:127.0.0.1:", 0), 0u);
        EXPECT_NE(to_std(changes[i].get_string(str("contact"))).find("@127.0.0.1:"), std::string::npos)
            << to_std(changes[i].get_string(str("contact")));
    }

    // Every change: the administrators' notice and the user's report.  They
    // are delivered before the clock moves on: a jump past the client's
    // time-out would end a session that is only waiting for the server to
    // close after its last QUIT.
    ASSERT_TRUE(drive([] { return received("sink", 6); })) << log_text();
    int notices = 0, reports = 0;
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        std::string body;
        json_value headers = read_message("sink", n, body);
        std::string subject = to_std(headers.get_string(str("Subject")));
        if (subject == "Registration status changed for 202@pbx.example") {
            ++notices;
            EXPECT_EQ(to_std(headers.get_string(str("To"))), "<ops@example.com>");
            // The first change is the new contact, the second its removal.
            if (notices == 1) {
                EXPECT_EQ(body.rfind("Account 202 is registering a new contact from udp:127.0.0.1:", 0), 0u) << body;
            }
            if (notices == 2) {
                EXPECT_EQ(body.rfind("Delete registration for account 202 contact udp:127.0.0.1:", 0), 0u) << body;
            }
        } else if (subject == "Status of extension 202") {
            ++reports;
            EXPECT_EQ(to_std(headers.get_string(str("To"))), "Bea<bea@example.com>");
        }
    }
    EXPECT_EQ(notices, 3);
    EXPECT_EQ(reports, 3);

    // 15 minutes after the first registration, over an hour: the outage of
    // 30 s shows without a gap and is hidden with a gap of 60 s.
    advance_clock_s(870);
    EXPECT_EQ(history(3600, 0, "summary"), R"({"registered":false,"total":870,"percent":24})");
    EXPECT_EQ(history(3600, 60, "summary"), R"({"registered":false,"total":900,"percent":25})");

    again.terminate();
    served_until([&] { return !again.running(); }, 10);
}
