// The system administrators' upkeep screens in headless Chromium
// (client_system_upkeep.py): failover, software update, caches, MongoDB
// connections, system texts, every system screen in German, and the
// domain administrator's own account; a user sees none of them, a system
// administrator ("ops") starts no software update.  The server has the
// domain "pbx.test" with its administrator "boss" and the user 40.
//
// The MongoDB connection the screen drives is the one a call record makes:
// pbx.test's records go to the loopback OP_MSG peer of the MongoDB
// client's checks (tests/interfaces/mongodb_peer.py, pymongo's bson
// module), and a sipp call to IVR node 500 makes one before the browser
// starts.  "mongodb.txt" in the server's directory tells the script the
// connection and the peer's folder; without sipp or the bson module the
// script only looks at the empty list.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "client_suite.h"
#include "extension_caller.h"

namespace {

std::string peer_port;

void upkeep_rows(int32_t domain, int32_t a40, int32_t) {
    add_admin_row("boss", domain, "Boss-Pass-19x");
    add_admin_row("ops", 0, "Ops-Pass-31x");
    set_extension_column(a40, "web_pass", "Web-Pass-40x");
    if (peer_port.empty()) return;
    add_ivr_node(domain);
    memory_table(table_id::domains)
        .set(domain, str("cdr_adr"), str(("mongodb:127.0.0.1:" + peer_port + "/pbx/cdr").c_str()), db_write::notify);
}

class client_system_upkeep : public client_suite {
protected:
    // The peer's folder (absolute), or "" when it cannot run.
    std::string start_peer() {
        if (run_command("command -v sipp").empty() ||
            run_command(std::string(debian_python3) + " -c 'import bson' 2>&1; echo $?") != "0\n")
            return "";
        mkdir("mongo", 0755);
        if (!peer.start({debian_python3, std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/mongodb_peer.py",
                         "mongo/port", "mongo", "ok"},
                        "mongo/out.txt"))
            return "";
        peer_port = wait_for_file("mongo/port", peer);
        char here[4096];
        return !peer_port.empty() && getcwd(here, sizeof here) ? std::string(here) + "/mongo" : "";
    }
    // A call to IVR node 500 whose record reaches the peer (mongo/1.json).
    bool call_record_delivered() {
        const int phone = claimed_loopback_port();
        // The caller's scenario names the domain pbx.example; this server's is pbx.test.
        std::string scenario = ext_keyed_call("ivr", "500", {}, "  <pause milliseconds=\"500\"/>\n" + ext_caller_bye("3"));
        for (size_t at = scenario.find("pbx.example"); at != std::string::npos; at = scenario.find("pbx.example", at))
            scenario.replace(at, 11, "pbx.test");
        std::ofstream("ivr.xml") << scenario;
        run_command(
            "timeout 60 sipp -sf ivr.xml -m 1 -t u1 -au 40 -ap secret40 -auth_uri '500@pbx.test' -i 127.0.0.1 -p " +
            std::to_string(phone) + sipp_media_option() + " 127.0.0.1:" + std::to_string(server.port) +
            " -nostdin -timeout 30s -trace_err -error_file ivr_errors.log "
            ">/dev/null 2>&1");
        for (int n = 0; n < 200 && access("mongo/1.json", F_OK) != 0; ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return access("mongo/1.json", F_OK) == 0;
    }
    peer_process peer;
};

}  // namespace

TEST_F(client_system_upkeep, failover_update_caches_texts_german) {
    const std::string mongo = start_peer();
    ASSERT_NO_FATAL_FAILURE(start_server("client_system_upkeep", upkeep_rows));
    if (!mongo.empty()) {
        ASSERT_TRUE(call_record_delivered())
            << case_file_text("ivr_errors.log") << case_file_text("mongo/out.txt") << server.call_lines();
        std::ofstream(server.dir + "/mongodb.txt") << "127.0.0.1:" << peer_port << "\n" << mongo << "\n";
    }
    run_suite("client_system_upkeep.py");
}
