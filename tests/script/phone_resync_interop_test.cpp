// Resynchronising and restarting the phones of an extension reaches a real
// phone: baresip, registered as extension 41 on the loopback of the test's
// own network namespace, receives a NOTIFY whose event is the check-sync
// text, in the dialog of its registration, once for a resynchronisation and
// once, with the restart flag, for a reboot.  The text comes from the
// shipped checksync.js; a replaced one that answers by User-Agent changes
// it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "../baresip_config.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../test_sources.h"
#include "../web/sip_peers.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/phone_resync.h"
#include "accounts/user_creation.h"
#include "apps/installs.h"
#include "channel/ctrl_posters.h"
#include "channel/installs.h"
#include "db/schema.h"
#include "net/udp_socket.h"
#include "core/file.h"
#include "script/installs.h"
#include "script/js_host.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "web/files/web_file_store.h"

namespace {

// Returns the whole file, or an empty string if it cannot be opened, so the log can be polled
// before the phone has created it.
std::string text_of(const char* name) {
    std::ifstream in(name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int occurrences(const std::string& text, const std::string& needle) {
    int found = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

// Sets up one domain with one extension, writes the configuration with which baresip registers
// there, and offers the wait loop in which the server and the phone make progress.
class phone_resync_interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        // A skip inside enter_sip_case leaves only that function, so SetUp has to notice it and
        // stop as well.
        if (IsSkipped()) return;
        if (system("command -v baresip >/dev/null 2>&1") != 0) GTEST_SKIP() << "baresip is not installed";
        init_tables();
        install_accounts();
        install_channel();
        install_apps();
        install_script();
        post_all_settings();
        store_system_file(str("checksync.js"),
                          read_file(str(test_source_file("../data/web/checksync.js").c_str()), false),
                          access_tier::super_admin);
        js_init();
        create_domain({str("pbx.example")});
        int32_t domain = find_domain_exact(str("pbx.example"));
        account = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
        db_table& extensions = memory_table(table_id::extensions);
        int32_t row = extensions.new_row(false);
        // The phone logs in with this password, so it must equal auth_pass in the accounts file
        // below. The user's "id" column then links the account to the extension's row.
        extensions.set(row, str("password"), str("secret41"), db_write::none);
        memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
        udp_socket& v4 = sip_udp_sockets()[0];
        // Opened with port 0, the socket gets a free port from the system. It must be open before
        // the accounts file is written, which takes the number from local_port().
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        pbxsrv_flush();
        const int phone_port = free_port_block(phone_ports_start(), 2, 2);
        ASSERT_GT(phone_port, 0);
        ASSERT_TRUE(write_baresip_signalling_config("phone", phone_port));
        // The outbound address leads the phone to the loopback socket, so pbx.example need not
        // resolve. With mwi=no it does not subscribe to message waiting, whose NOTIFYs would
        // disturb the count at the end.
        write_text("phone/accounts", "<sip:41@pbx.example>;auth_pass=secret41;outbound=\"sip:127.0.0.1:" +
                                         std::to_string(v4.local_port()) + "\";regint=600;mwi=no\n");
    }
    void TearDown() override { reset_registrar(); }

    // Counts the rows of this account whose event is empty; a row that names an event is not a
    // binding of the phone.
    int bindings() const {
        return memory_table(table_id::registrations).count(str("tuser"), str(account, 0), str("event"), str());
    }
    // Serves until `done` or for at most 20 seconds.
    template <class F>
    static bool served_until(F done) {
        // The server has no thread of its own here: it answers the phone only while serve_pass is
        // called, so every wait has to go through this loop. done() is asked once more at the end,
        // so a condition met in the last pass still counts.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) serve_pass();
        return done();
    }

    int32_t account = 0;
};

TEST_F(phone_resync_interop, a_registered_phone_gets_the_check_sync_notify) {
    peer_process phone;
    // -s: baresip writes every SIP message it sends and receives.
    ASSERT_TRUE(phone.start({"baresip", "-s", "-f", "phone"}, "phone.log"));
    // The wait also ends when the phone exits, so a failed start shows at once in the next check
    // and not after 20 seconds.
    ASSERT_TRUE(served_until([&] { return bindings() > 0 || !phone.running(); }));
    ASSERT_EQ(bindings(), 1) << "baresip registered";

    resync_account_phones(account);
    // The line end belongs to the pattern: it keeps the form with ";reboot=true" from matching.
    EXPECT_TRUE(served_until([] { return occurrences(text_of("phone.log"), "Event: check-sync\r\n") == 1; }))
        << text_of("phone.log").substr(0, 4000);
    reboot_account_phones(account);
    EXPECT_TRUE(served_until([] { return text_of("phone.log").find("Event: check-sync;reboot=true\r\n") != std::string::npos; }))
        << text_of("phone.log").substr(0, 4000);
    // Stored under the same name, the new function takes over without a reload call in the test.
    // It returns its text only if the User-Agent it is given contains "baresip", so the event
    // below also proves that the agent was passed.
    store_system_file(str("checksync.js"),
                      str("system.checksync = function (agent, reboot) {\n"
                          "  return agent.indexOf('baresip') >= 0 ? 'resync-by-agent' : '';\n"
                          "};\n"),
                      access_tier::super_admin);
    resync_account_phones(account);
    EXPECT_TRUE(served_until([] { return text_of("phone.log").find("Event: resync-by-agent\r\n") != std::string::npos; }))
        << text_of("phone.log").substr(0, 4000);
    std::string log = text_of("phone.log");
    // One NOTIFY for each of the three calls. The leading line break limits the match to the start
    // of a request, and a repeated or additional NOTIFY would raise the count.
    EXPECT_EQ(occurrences(log, "\nNOTIFY sip:41"), 3) << "all to the registered contact\n" << log;
    phone.terminate();
    // Serving goes on while the phone shuts down, so that its last requests are still answered;
    // stop() follows once it has exited or the wait has run out.
    served_until([&] { return !phone.running(); });
    phone.stop();
}

}  // namespace
