// Calls through two call ports between sipp instances with the control
// half's own call-event dispatch behind them: the server half's reports of
// the placed leg's port (83), its responses (22) and the hang-ups (18) go
// through the call routing's handlers to a small application on the call
// object, which relays ringing, lets routing connect the answer, passes a
// failure on and ends the call when a leg ends or the caller's longest call
// is reached.  Only taking the call in (31, 32) is scripted here.  Each case
// checks the sipp scenarios, that both ports are released, that no call
// or leg row is left and that the call left one call record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "../log_capture.h"
#include "calls/call_applications.h"
#include "calls/call_event_dispatch.h"
#include "calls/call_hangup.h"
#include "calls/call_objects.h"
#include "calls/call_responses.h"
#include "calls/leg_ports.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/file.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/installs.h"
#include "net/listening_ports.h"
#include "sip_peers.h"
#include "system/registry.h"
#include "through_scenarios.h"

namespace {

// The application on the test's call objects.
struct relay_application {
    // Static because the handlers are static functions without an object. run_dispatch_call()
    // zeroes the two counters for each case but not the two times, which therefore mean something
    // only once the matching counter is above zero.
    static inline int answered = 0;
    static inline int timeouts = 0;
    static inline std::chrono::steady_clock::time_point answered_at;
    static inline std::chrono::steady_clock::time_point ended_at;

    // Goes from the call row's "leg" to the caller's leg row and returns that row's "id" as the
    // port. It relies on on_incoming() having stored the primary leg in the call row.
    static str primary_port(int32_t call) {
        int32_t primary = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
        return memory_table(table_id::legs).get(primary, str("id"));
    }
    // Whatever progress the placed leg reports, the caller is sent a plain 180, addressed through
    // the primary leg and its port. The response itself is not looked at.
    static void on_progress(int32_t call, int32_t, const call_response&) {
        dialog_state d;
        d.leg = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
        d.port = primary_port(call);
        d.code = 180;
        d.reason = str("Ringing");
        post_dialog_state(d);
    }
    // The time is taken here, at the answer, because the longest-call test measures its limit from
    // this moment and not from the start of ringing.
    static bool on_connected(int32_t, int32_t, const call_response&) {
        ++answered;
        answered_at = std::chrono::steady_clock::now();
        return true;
    }
    // Hands on the status and reason of the placed leg's response, so the caller sees the called
    // side's failure rather than a generic one.
    static void on_failed(int32_t call, int32_t, const call_response& r) {
        hangup_call(call, r.status, r.reason, false);
    }
    // Runs for a hang-up of either leg without asking which one it was, since with two legs the
    // end of one ends the call.
    static void on_hangup(int32_t call, int32_t, int32_t) { hangup_call(call, 487, str("Request Terminated"), false); }
    // Ignores timers of any other name. The end time is recorded before hangup_call() so that the
    // work of releasing the call does not lengthen the measured duration.
    static void on_timeout(int32_t call, int32_t, const str& name, const str&) {
        if (name != str("max_call_duration")) return;
        ++timeouts;
        ended_at = std::chrono::steady_clock::now();
        hangup_call(call, 487, str("Request Terminated"), false);
    }
};

// Takes every call in and rings one fixed target from a call object of
// the relay application; the rest is the call routing's.
struct dispatch_control {
    // Shared between the message handlers and the checks in run_dispatch_call(). A port of -1
    // means that none has been reported for that side in the current case.
    static inline std::string target;
    static inline int32_t caller_account = 0;
    static inline int caller_port = -1;
    static inline int callee_port = -1;
    static inline std::string caller_call_id;

    static void on_authorise(const str& payload) {
        msg_fields f(payload);
        pbxsrv_post(msg_item(64, msg_item(msg_tag::port, f.text(msg_tag::port)) +
                                     msg_item(msg_tag::networks, str("127.0.0.0/8")) +
                                     msg_item(msg_tag::accepted, str("true"))));
        pbxsrv_flush();
    }
    // Builds the rows the call routing later works on: first the call, because both legs carry its
    // row number, then the caller's leg, then the placed leg. Only after that are the commands
    // posted, so the rows are in place when reports about the new leg arrive.
    static void on_incoming(const str& payload) {
        msg_fields f(payload);
        caller_port = f.to_int(msg_tag::port);
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t call = cobjs.new_row(false);
        // This type ties the call to the attendant handlers that start() installs; with another
        // type the relay application would not be the one called.
        cobjs.set(call, str("type"), str("attendant"), db_write::none);
        new_leg in;
        in.inbound = true;
        in.port = f.text(msg_tag::port);
        in.call_id = f.text(msg_tag::call_id);
        in.from = f.text(msg_tag::from);
        in.to = f.text(msg_tag::to);
        in.call = call;
        // The call's record is filed under the caller's Call-ID.
        caller_call_id = std::string(in.call_id.view());
        cobjs.set(call, str("id"), in.call_id, db_write::none);
        cobjs.set(call, str("from"), in.from, db_write::none);
        cobjs.set(call, str("to"), in.to, db_write::none);
        int32_t primary = create_leg(in);
        // Links the caller's leg to the user row made by run_dispatch_call(), which holds
        // "max_call_duration". Without the link the limit could not be traced from this leg to its
        // account.
        memory_table(table_id::legs).set(primary, str("ext"), str(caller_account, 0), db_write::none);
        // primary_port() and on_progress() find the caller's leg through this field.
        cobjs.set(call, str("leg"), str(primary, 0), db_write::none);
        // No port is set, since none is known yet. The freshly made Call-ID identifies this leg
        // until ctrl_on_leg_port() handles the report of its port.
        new_leg out;
        out.call_id = new_call_id();
        out.call = call;
        out.to = str(("<" + target + ">").c_str());
        create_leg(out);
        pbxsrv_post(msg_item(63, msg_item(msg_tag::port, in.port)));
        // The port item carries the placed leg's Call-ID instead of a port number, while the
        // message to the caller's side above uses the real port.
        pbxsrv_post(msg_item(78, msg_item(msg_tag::port, out.call_id) +
                                     msg_item(msg_tag::from, str("<sip:100@127.0.0.1>")) +
                                     msg_item(msg_tag::to, out.to) + msg_item(msg_tag::called, out.to)));
        pbxsrv_flush();
    }
    // Notes the port for the release checks, then passes the payload on unchanged so that the
    // routing's own handler still does the work.
    static void on_leg_port(const str& payload) {
        msg_fields f(payload);
        callee_port = f.to_int(msg_tag::leg_port);
        ctrl_on_leg_port(payload);
    }

    // Prepares one case: the ports and codecs first, then the settings, then the handlers. It has
    // to run before the sipp instances start, and stop() takes the handlers out again.
    static void start(const std::string& second_leg_target) {
        target = second_leg_target;
        // Clears what the previous case left; otherwise port_free() could look at an old port and
        // all_gone() would judge the wrong call.
        caller_port = callee_port = -1;
        install_media();
        // The port table outlives a case, so it is created only when empty and later cases reuse
        // it.
        if (call_ports.empty()) create_call_ports();
        register_codecs();
        // Sends the server half the current registry value of each setting as a name and value
        // pair. The "finished" message without a value comes after the last pair.
        for (int setting :
             {setting_codec_preference, setting_max_ring_duration, setting_port_begin, setting_port_end}) {
            str value;
            ctrl_read_registry(setting, value);
            srv_soap_dispatch(msg_item(60, msg_item(85, setting_name(setting)) + msg_item(159, value)));
        }
        srv_soap_dispatch(msg_item(60, msg_item(85, str("finished"))));
        set_ctrl_message_handler(ctrl_message::ctrl_on_authorise_call, on_authorise);
        set_ctrl_message_handler(ctrl_message::ctrl_on_incoming_call, on_incoming);
        set_ctrl_message_handler(ctrl_message::ctrl_on_leg_port, on_leg_port);
        set_ctrl_message_handler(ctrl_message::ctrl_on_call_response, ctrl_on_call_response);
        set_ctrl_message_handler(ctrl_message::ctrl_on_hangup, ctrl_on_hangup);
        // A reference to the installed entry, so the assignments below take effect directly.
        // stop() resets the same entry to an empty set of handlers.
        call_application_handlers& a = call_application_to_install(call_application::attendant);
        a.on_progress = relay_application::on_progress;
        a.on_connected = relay_application::on_connected;
        a.on_failed = relay_application::on_failed;
        a.on_hangup = relay_application::on_hangup;
        a.on_timeout = relay_application::on_timeout;
    }
    static void stop() {
        for (ctrl_message m :
             {ctrl_message::ctrl_on_authorise_call, ctrl_message::ctrl_on_incoming_call, ctrl_message::ctrl_on_leg_port,
              ctrl_message::ctrl_on_call_response, ctrl_message::ctrl_on_hangup})
            set_ctrl_message_handler(m, nullptr);
        call_application_to_install(call_application::attendant) = call_application_handlers{};
    }
    // A port that was never reported counts as free, so that a side without a port does not hold
    // up all_gone(). That is why run_dispatch_call() checks separately that callee_port was set.
    static bool port_free(int port) {
        if (port < 0) return true;
        srv_run_mutex.lock("dispatch_control", 1);
        // The state is copied to a local while the mutex is held, so that the lock can be released
        // before returning.
        bool free = call_ports[static_cast<size_t>(port)].is_free();
        srv_run_mutex.unlock("dispatch_control", 1);
        return free;
    }
    // Also true before any call has come in, when both ports are -1 and the tables are empty. It
    // therefore says something only after the sipp instances have run.
    static bool all_gone() {
        return port_free(caller_port) && port_free(callee_port) && memory_table(table_id::cobjs).row_count() == 0 &&
               memory_table(table_id::legs).row_count() == 0;
    }
};

// The scenarios are given as functions that produce the XML text, called anew for each case. An
// empty longest_call leaves the caller without a value for the limit.
struct dispatch_case {
    const char* name;
    std::string (*uac)();
    std::string (*uas)();
    const char* longest_call;  // the caller's "max_call_duration"
    int answered;
};

// Runs one complete call. The called side must be listening before the caller starts, and the row
// and port checks come last because the release continues after both sipp processes have ended. It
// returns void, as the ASSERT macros require.
void run_dispatch_call(const dispatch_case& c) {
    SCOPED_TRACE(c.name);
    log_capture sip_log(log_category::sip, 5);
    udp_socket& v4 = sip_udp_sockets()[0];
    // Old error files are removed because their content is added to the failure text below, where
    // lines from an earlier case would mislead.
    std::remove("sipp_errors.log");
    std::remove("uas_errors.log");
    relay_application::answered = relay_application::timeouts = 0;
    db_table& users = memory_table(table_id::users);
    dispatch_control::caller_account = users.new_row(false);
    users.set(dispatch_control::caller_account, str("max_call_duration"), str(c.longest_call), db_write::none);
    // Starts the case without call records, so that the count at the end can come only from this
    // call.
    disk_table_of(table_id::cdr).delete_all();
    int uas_port = claimed_loopback_port();
    dispatch_control::start("sip:200@127.0.0.1:" + std::to_string(uas_port));
    write_text("uas.xml", c.uas());
    write_text("uac.xml", c.uac());
    FILE* called = popen(
        sipp("-sf uas.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(uas_port), 5000, "uas_errors.log").c_str(),
        "r");
    ASSERT_NE(called, nullptr);
    // Keeps serving until the called sipp has bound its port; an INVITE sent earlier would find
    // nobody there.
    ASSERT_TRUE(serve_until_udp_bound(uas_port)) << "the called sipp did not start";
    // The caller sends to the port the test's socket really has, and the server is served while
    // sipp runs, since nothing else in the test drives it.
    std::string caller =
        serve_while(sipp("-sf uac.xml -m 1 -t u1 -i 127.0.0.1 -p " + std::to_string(claimed_loopback_port()) +
                         " 127.0.0.1:" + std::to_string(v4.local_port())),
                    nullptr);
    std::string callee = serve_until_done(called);
    // Hang-ups may still be in the queues when sipp exits, so up to 1000 further passes let the
    // ports and rows go. The bound keeps a leaked leg from hanging the test, and the check below
    // then reports what is left.
    for (int i = 0; i < 1000 && !dispatch_control::all_gone(); ++i) serve_pass();
    std::string logs = "\n" + sip_log.text() +
                       "caller errors: " + std::string(read_file(str("sipp_errors.log"), true).view()) +
                       "\ncalled side errors: " + std::string(read_file(str("uas_errors.log"), true).view());
    EXPECT_EQ(std::atoi(caller.c_str()), 0) << "caller sipp: " << caller << logs;
    EXPECT_EQ(std::atoi(callee.c_str()), 0) << "called sipp: " << callee << logs;
    EXPECT_EQ(relay_application::answered, c.answered);
    EXPECT_GE(dispatch_control::callee_port, 0) << "the placed leg's port was never reported";
    EXPECT_TRUE(dispatch_control::all_gone()) << "left: " << memory_table(table_id::cobjs).row_count() << " calls, "
                                              << memory_table(table_id::legs).row_count() << " legs" << logs;
    // However the call ended, it leaves exactly one call record.
    EXPECT_EQ(disk_table_of(table_id::cdr).count(str("i"), str(dispatch_control::caller_call_id.c_str())), 1) << logs;
    dispatch_control::stop();
}

}  // namespace

TEST(call_dispatch_interop, responses_and_hang_ups_through_the_call_routing) {
    // A skip or fatal failure inside a helper returns only from that helper, so both have to be
    // checked here before going on.
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    init_tables();
    // Port 0 lets the system choose a free port; run_dispatch_call() reads the number back with
    // local_port().
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    const dispatch_case cases[] = {
        {"caller hangs up", caller_hangs_up_uac, caller_hangs_up_uas, "", 1},
        {"called side hangs up", callee_hangs_up_uac, callee_hangs_up_uas, "", 1},
        {"caller cancels while ringing", caller_cancels_uac, caller_cancels_uas, "", 0},
        {"called side busy", callee_busy_uac, callee_busy_uas, "", 0},
    };
    // The cases share the tables and the socket and run one after another, so each depends on the
    // previous one having released its ports and rows.
    for (const dispatch_case& c : cases) run_dispatch_call(c);
}

// The caller's longest call ends an answered call: both sides receive a
// BYE, not before the limit counted from the answer.
TEST(call_dispatch_interop, the_callers_longest_call_ends_both_legs) {
    ASSERT_NO_FATAL_FAILURE(enter_sip_case());
    if (testing::Test::IsSkipped()) return;
    if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
    init_tables();
    ASSERT_TRUE(sip_udp_sockets()[0].open(0, parse_ip_address(str("127.0.0.1"))));
    // Pairs the caller script of one case with the called script of another, so that each side
    // waits for a BYE and neither sends one. The only thing left to end the call is the limit of 2
    // seconds.
    run_dispatch_call({"longest call 2 s", callee_hangs_up_uac, caller_hangs_up_uas, "2", 1});
    EXPECT_EQ(relay_application::timeouts, 1);
    // The limit is 2000 ms and 10 ms of slack is allowed between the two clock readings: 1995 ms
    // passes, 1985 ms fails. There is no upper bound here, so a slow machine does not fail the
    // test.
    EXPECT_GE(relay_application::ended_at - relay_application::answered_at, std::chrono::milliseconds(1990));
}
