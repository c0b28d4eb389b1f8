// Agents of an agent group whose phones are real: two baresip phones
// register as 201 and 202 through both halves of the registrar on the
// loopback of the test's own network namespace, 203 has no phone.  The
// availability of each agent for a queued call and the group-wide
// "all agents unregistered" test then read the bindings the phones made;
// an agent on the phone (sipp calling out as 201 through the server, the
// call held by the application it reached) is busy until that call ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../baresip_config.h"
#include "../log_capture.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_availability.h"
#include "calls/call_applications.h"
#include "calls/call_hangup.h"
#include "calls/installs.h"
#include "channel/ctrl_posters.h"
#include "channel/installs.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "net/udp_socket.h"
#include "phone_call_steps.h"
#include "scripted_control.h"
#include "sip/registrar.h"
#include "sip_peers.h"
#include "sipp_messages.h"
#include "system/registry.h"

namespace {

// Runs real phones against the server and asks whether the agents of a group can take a queued
// call. SetUp creates the domain, group 800, agents 201 to 203 and a waiting call, and opens a SIP
// socket on the loopback to which the phones register. The server works only while the test gives
// it passes, so each wait on a phone or on sipp goes through served_until or serve_until_done. The
// availability checks then read the registrations and call legs that those passes left in the
// tables.
int32_t agent_extension(int32_t domain, const char* name, const char* password) {
    int32_t account = create_user(domain, 0, {str(name)}, str("extensions"), true, false).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = extensions.new_row(false);
    extensions.set(row, str("password"), str(password), db_write::none);
    // The account's id cell holds the row of its extension, and settings such as the password or
    // cell_acd are reached through it.
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::none);
    // Comes last, when the account already points to its extension row.
    agent_acd_cache_fill(account);
    return account;
}

// The call that the application it reached holds: no answer, no refusal,
// until the case hangs it up.
int32_t held_call = 0;
void hold_call(int32_t call, const call_start&) { held_call = call; }

class acd_agents_interop : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in a helper leaves only the helper; the macro makes SetUp return as
        // well.
        ASSERT_NO_FATAL_FAILURE(enter_sip_case());
        // A skip inside the helper also returns from the helper alone, so it has to be asked for
        // here.
        if (IsSkipped()) return;
        init_tables();
        install_accounts();
        install_channel();
        control.start("sip:nobody@127.0.0.1:9");
        install_calls();
        post_all_settings();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        group = create_user(domain, 0, {str("800")}, str("acds"), true, false).to_int();
        int32_t row = memory_table(table_id::acds).new_row(false);
        memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::none);
        memory_table(table_id::acds).set(row, str("all_agents"), str("201 202 203"), db_write::none);
        agents = {agent_extension(domain, "201", "secret201"), agent_extension(domain, "202", "secret202"),
                  agent_extension(domain, "203", "secret203")};
        // The queued call is only a table row, of type "acd", waiting, with the group's account in
        // iu; no phone is behind it.
        call = memory_table(table_id::cobjs).new_row(false);
        for (auto [column, value] : {std::pair{"type", "acd"}, {"is", "waiting"}})
            memory_table(table_id::cobjs).set(call, str(column), str(value), db_write::none);
        memory_table(table_id::cobjs).set(call, str("iu"), str(group, 0), db_write::none);
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        // Port 0 leaves the choice to the system, so the number is read back afterwards for the
        // phones and sipp.
        ASSERT_TRUE(v4.open(0, parse_ip_address(str("127.0.0.1"))));
        port = v4.local_port();
        pbxsrv_flush();
        // The variable is global and would still hold the call of an earlier case, which would end
        // the wait for a new one at once.
        held_call = 0;
        // A call to an outside number ends up in hold_call instead of being dialled.
        call_application_to_install(call_application::extcall).start = hold_call;
    }
    // The framework calls this even when SetUp returned early, so both steps must work with
    // nothing set up.
    void TearDown() override {
        call_application_to_install(call_application::extcall) = call_application_handlers{};
        reset_registrar();
    }

    // baresip as the agent, in its own directory.
    bool start_phone(peer_process& phone, const std::string& name) {
        // The search for 202 starts 20 ports higher, which keeps the two phones apart. A result of
        // 0 means that no free block was found.
        const int phone_port = free_port_block(phone_ports_start() + (name == "202" ? 20 : 0), 2, 2);
        if (phone_port == 0) return false;
        const std::string dir = "phone" + name;
        if (!write_baresip_signalling_config(dir, phone_port)) return false;
        // The outbound entry sends the requests to the test's own port, so pbx.example need not
        // resolve. The password follows the pattern given to agent_extension in SetUp, and an
        // interval of 600 seconds is far longer than the waits of a case.
        write_text((dir + "/accounts").c_str(), "<sip:" + name + "@pbx.example>;auth_pass=secret" + name +
                                                    ";outbound=\"sip:127.0.0.1:" + std::to_string(port) +
                                                    "\";regint=600;mwi=no\n");
        // Success means only that the process was started; the registration comes later, during
        // the serving passes.
        return phone.start(baresip_command(dir.c_str()), (dir + ".log").c_str());
    }
    // The condition is tested before each pass, so one that already holds costs no pass. Running
    // out of time is not reported, so the caller has to check the condition again afterwards.
    template <class F>
    static void served_until(F done, int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) serve_pass();
    }
    static int bindings_of(int32_t account) {
        // Only rows with an empty event cell count as bindings of the account.
        return memory_table(table_id::registrations).count(str("tuser"), str(account, 0), str("event"), str());
    }
    bool available(int32_t agent, const char* name) {
        // The group is passed as the row its account points to, not as the account number.
        return agent_is_available(call, memory_table(table_id::users).get(group, str("id")).to_int(), str(name), agent,
                                  5, false);
    }

    static int legs_of(int32_t account) { return memory_table(table_id::legs).count(str("ext"), str(account, 0)); }

    scripted_control control;
    int32_t domain = 0, group = 0, call = 0;
    // In the order 201, 202, 203, so index 2 is the agent without a phone.
    std::vector<int32_t> agents;
    int port = 0;
};

}  // namespace

TEST_F(acd_agents_interop, registered_phones_make_agents_available) {
    peer_process phone201, phone202;
    ASSERT_TRUE(start_phone(phone201, "201"));
    ASSERT_TRUE(start_phone(phone202, "202"));
    served_until(
        [&] {
            // A phone that has died ends the wait early, and the assertions after it report the
            // missing binding without the full 30 seconds going by.
            return (bindings_of(agents[0]) > 0 && bindings_of(agents[1]) > 0) || !phone201.running() ||
                   !phone202.running();
        },
        30);
    ASSERT_EQ(bindings_of(agents[0]), 1) << "baresip registered as 201";
    ASSERT_EQ(bindings_of(agents[1]), 1) << "baresip registered as 202";

    struct row {
        int index;
        const char* name;
        const char* cell_acd;  // of 203
        bool available;
        const char* line;
    };
    // The last two rows differ only in the cell_acd of 203: empty, the missing registration makes
    // the agent unavailable and leaves a log line; with "unreg" the same agent is available.
    const row rows[] = {
        {0, "201", "", true, ""},
        {1, "202", "", true, ""},
        {2, "203", "", false, "Extension 203 has no registrations and does not include the cell phone"},
        {2, "203", "unreg", true, ""},
    };
    for (const row& r : rows) {
        memory_table(table_id::extensions)
            .set(memory_table(table_id::users).get(agents[2], str("id")).to_int(), str("cell_acd"), str(r.cell_acd),
                 db_write::none);
        // Made anew for each row and before the check, so a line found in it comes from that row.
        log_capture log(log_category::app, 9);
        EXPECT_EQ(available(agents[r.index], r.name), r.available) << r.name << " " << r.cell_acd;
        if (*r.line != 0) {
            EXPECT_NE(log.text().find(r.line), std::string::npos) << log.text();
        }
    }
    id_set all;
    for (int32_t a : agents) all.insert(a);
    // 203 has no binding, but two registered agents are enough to make both answers false. The
    // first function is given the set of agents, the second only the group.
    EXPECT_FALSE(agents_all_unregistered(domain, group, all));
    EXPECT_FALSE(acd_all_agents_unregistered(group));

    // Both phones end and unregister: every agent is unregistered now.
    phone201.terminate();
    // A phone sends its un-REGISTER while it is ending, so the server must go on serving between
    // terminate and stop.
    phone202.terminate();
    served_until([&] { return bindings_of(agents[0]) == 0 && bindings_of(agents[1]) == 0; }, 15);
    phone201.stop();
    phone202.stop();
    ASSERT_EQ(bindings_of(agents[0]) + bindings_of(agents[1]), 0) << "the un-REGISTERs removed the bindings";
    // 203 still has "unreg" from the last table row and is counted as unregistered all the same.
    EXPECT_TRUE(agents_all_unregistered(domain, group, all));
    EXPECT_TRUE(acd_all_agents_unregistered(group));
    EXPECT_FALSE(available(agents[0], "201"));
}

// Agent 201's phone is registered; 201 is then on the phone (sipp calls an
// outside number as 201 and the call is held): 201 is not available for
// the queued call while 202 is, and 201 is available again once the call
// has ended.
TEST_F(acd_agents_interop, an_agent_in_a_call_is_busy_until_it_ends) {
    // The shell's command -v returns 0 only when it finds the program.
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    peer_process phone201, phone202;
    ASSERT_TRUE(start_phone(phone201, "201"));
    ASSERT_TRUE(start_phone(phone202, "202"));
    served_until(
        [&] {
            return (bindings_of(agents[0]) > 0 && bindings_of(agents[1]) > 0) || !phone201.running() ||
                   !phone202.running();
        },
        30);
    ASSERT_EQ(bindings_of(agents[0]) + bindings_of(agents[1]), 2) << "baresip registered as 201 and 202";
    EXPECT_TRUE(available(agents[0], "201"));

    std::remove("sipp_errors.log");
    write_text("busy.xml", sipp_scenario("busy", incoming_challenged("201@pbx.example", "0301234567") +
                                                     incoming_unavailable("0301234567", "2")));
    // popen does not wait for sipp, so the test can serve the call while sipp runs. It logs in
    // with 201's name and password from a port of its own, and the phone of 201 stays registered
    // meanwhile.
    FILE* caller = popen(sipp("-sf busy.xml -m 1 -au 201 -ap secret201 -auth_uri 0301234567@pbx.example -t u1 "
                              "-i 127.0.0.1 -p " +
                                  std::to_string(claimed_loopback_port()) + " 127.0.0.1:" + std::to_string(port),
                              20000)
                             .c_str(),
                         "r");
    ASSERT_NE(caller, nullptr);
    served_until([&] { return held_call != 0; }, 30);
    // Not fatal, so that the case goes on to wait for sipp and to end the phones even when no call
    // arrived.
    EXPECT_NE(held_call, 0) << "the call of 201 reached the outside number";
    EXPECT_EQ(legs_of(agents[0]), 1);
    {
        log_capture log(log_category::app, 9);
        EXPECT_FALSE(available(agents[0], "201")) << "201 is in a call";
        EXPECT_NE(log.text().find("Extension 201 has 1 more call (Call "), std::string::npos) << log.text();
        // The group and the queued call are the same as for 201, so the refusal above comes from
        // that agent's own call.
        EXPECT_TRUE(available(agents[1], "202")) << "202 is free";
    }

    // The held call is never answered, so this 480 is what brings sipp's scenario to its end.
    if (held_call != 0) hangup_call(held_call, 480, str("Temporarily Unavailable"), false);
    int status = -1;
    // sipp needs further passes to receive the refusal and finish, so the server is served while
    // its output is awaited.
    EXPECT_EQ(std::atoi(serve_until_done(caller, &status).c_str()), 0) << "sipp saw the call refused and ended it";
    // The leg may outlast sipp by some passes, and 201 counts as busy while it is there.
    served_until([&] { return legs_of(agents[0]) == 0; }, 15);
    EXPECT_EQ(legs_of(agents[0]), 0) << "the call's leg is gone";
    EXPECT_TRUE(available(agents[0], "201")) << "201 is free again";
    phone201.terminate();
    phone202.terminate();
    served_until([&] { return bindings_of(agents[0]) == 0 && bindings_of(agents[1]) == 0; }, 15);
    phone201.stop();
    phone202.stop();
}
