// Two servers behind one SIP front, as docs/scaling.md sets them up:
// Kamailio's dispatcher sends the requests of "a.example" to one server
// and those of "b.example" to the other, records the route of each call
// and puts its Path into each REGISTER, so that a server's call to a
// phone goes back through the front.  baresip phones of both domains
// register and call each other through the front; each call is carried
// by the server of its domain only.  Every peer runs on loopback ports of
// the case; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../kamailio_registrar.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "call_server.h"

namespace {

using namespace std::chrono_literals;

// The front on 127.0.0.1:`port`: the dispatcher's list (set 1 the
// server of a.example, set 2 that of b.example) in `dir`, and the route
// choosing the set by the Request-URI's domain.  Requests in a dialog
// follow the recorded route; a new request from a server (its call to a
// phone, sent along the phone's Path) goes on to the phone once the
// front's own Route is taken off: loose_route() takes it off but reports
// such a preloaded route as not route-driven, so the server's source
// decides.
std::string front_config(int port, const std::string& dir) {
    return R"cfg(#!KAMAILIO
debug=1
log_stderror=yes
children=1
auto_aliases=no
disable_tcp=yes
listen=udp:127.0.0.1:)cfg" +
           std::to_string(port) + R"cfg(
mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "xlog.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "maxfwd.so"
loadmodule "path.so"
loadmodule "dispatcher.so"
modparam("dispatcher", "list_file", ")cfg" +
           dir + R"cfg(/dispatcher.list")
request_route {
    xlog("L_ERR", "received $rm $ru from $si:$sp\n");
    if (!mf_process_maxfwd_header("10")) {
        sl_send_reply("483", "Too Many Hops");
        exit;
    }
)cfg" + kamailio_dialog_route() +
           R"cfg(    if (is_method("CANCEL")) {
        if (t_check_trans()) t_relay();
        exit;
    }
    if (ds_is_from_list()) {
        loose_route();
        record_route();
        xlog("L_ERR", "$rm toward the phone $ru\n");
        t_relay();
        exit;
    }
    if ($rd == "a.example") {
        $var(set) = 1;
    } else if ($rd == "b.example") {
        $var(set) = 2;
    } else {
        sl_send_reply("404", "Domain Not Served");
        exit;
    }
    if (!ds_select_dst("$var(set)", "0")) {
        sl_send_reply("503", "No Server");
        exit;
    }
    if (is_method("REGISTER")) {
        add_path();
    } else {
        record_route();
    }
    xlog("L_ERR", "$rm for $rd to $du\n");
    t_relay();
}
)cfg";
}

class ScalingFront : public testing::Test {
protected:
    // The phone of `user` in `domain`, registered at its server through
    // the front (answering by itself), or dialling `dial` there at once.
    void start_phone(peer_process& phone, int n, const std::string& user, const std::string& domain,
                     const std::string& dial = "") {
        const std::string at = dir + "/phone_" + user + "_" + domain;
        const bool calls = !dial.empty();
        ASSERT_TRUE(write_baresip_phone(at, block + 4 + 12 * n, block + 6 + 12 * n,
                                        baresip_extension_account(user, block, !calls, "auto", domain),
                                        calls ? 1000 : 440));
        std::vector<std::string> argv = baresip_command(at, {"-s", "-t", "40"});
        if (calls) argv.insert(argv.end(), {"-e", "/dial sip:" + dial + "@" + domain});
        ASSERT_TRUE(phone.start(argv, at + ".log"));
        if (calls) return;
        ASSERT_TRUE(file_holds(at + ".log", "} 200 ", 15))
            << user << "@" << domain << " registered through the front: " << case_file_text(at + ".log") << front_log();
    }
    std::string phone_log(const std::string& user, const std::string& domain) const {
        return dir + "/phone_" + user + "_" + domain + ".log";
    }
    std::string front_log() const { return "\nfront: " + case_file_text(dir + "/kamailio.log").substr(0, 8000); }

    std::string dir;
    int block = 0;
    call_server servers[2];
    peer_process front;
};

TEST_F(ScalingFront, PhonesOfTwoDomainsCallThroughTheFrontOnTheirOwnServers) {
    if (run_command("command -v kamailio").empty() || run_command("command -v baresip").empty())
        GTEST_SKIP() << "kamailio or baresip is not installed";
    const char* const domains[2] = {"a.example", "b.example"};
    for (int i = 0; i < 2; ++i) {
        servers[i].domain_name = domains[i];
        ASSERT_TRUE(servers[i].start(std::string("scaling_") + domains[i], real_call_server_port(i), nullptr,
                                     "<log_sip_dialog>true</log_sip_dialog>"))
            << case_file_text(servers[i].dir + "/server.log").substr(0, 4000);
    }
    dir = servers[0].dir + "/front";
    block = free_port_block(phone_ports_start(), 52, 40);
    ASSERT_NE(block, 0) << "no free local ports for the front and the phones";
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/dispatcher.list")
        << "1 sip:127.0.0.1:" << servers[0].port << "\n2 sip:127.0.0.1:" << servers[1].port << "\n";
    std::ofstream(dir + "/kamailio.cfg") << front_config(block, dir);
    ASSERT_TRUE(
        front.start({"kamailio", "-DD", "-E", "-f", dir + "/kamailio.cfg", "-Y", dir, "-w", dir, "-m", "32", "-M", "8"},
                    dir + "/kamailio.log"));
    for (int n = 0; n < 200 && !udp_port_bound(block); ++n) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(udp_port_bound(block)) << front_log();

    // Extension 41 of each domain answers; 40 of the same domain calls it.
    peer_process answering[2], calling[2];
    for (int i = 0; i < 2; ++i) start_phone(answering[i], i, "41", domains[i]);
    for (int i = 0; i < 2; ++i) {
        start_phone(calling[i], 2 + i, "40", domains[i], "41");
        EXPECT_TRUE(file_holds(phone_log("41", domains[i]), "Call established", 20))
            << domains[i] << ": " << case_file_text(phone_log("41", domains[i]))
            << case_file_text(phone_log("40", domains[i])) << front_log() << servers[i].call_lines();
        EXPECT_TRUE(file_holds(phone_log("40", domains[i]), "Call established", 10))
            << case_file_text(phone_log("40", domains[i]));
    }
    // Each server registered and carried its own domain's phones only, and
    // the front sent each domain's requests to its server and the calls
    // to the phones along their Path.
    for (int i = 0; i < 2; ++i) {
        const std::string to_server =
            "for " + std::string(domains[i]) + " to sip:127.0.0.1:" + std::to_string(servers[i].port);
        EXPECT_GE(text_count(case_file_text(dir + "/kamailio.log"), "REGISTER " + to_server), 2) << front_log();
        EXPECT_GE(text_count(case_file_text(dir + "/kamailio.log"), "INVITE " + to_server), 1) << front_log();
        EXPECT_GE(servers[i].log_count(domains[i]), 1);
        EXPECT_EQ(servers[i].log_count(domains[1 - i]), 0) << servers[i].lines_with(domains[1 - i]);
    }
    EXPECT_GE(text_count(case_file_text(dir + "/kamailio.log"), "INVITE toward the phone"), 2) << front_log();
}

}  // namespace
