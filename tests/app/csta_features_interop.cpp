// CSTA features with the server program and baresip desk phones
// (csta_phones_client.py, mode "features"):
//  - agent group 600 (agents 40 and 41): "agentReady" while registered and
//    idle, "agentBusy" in a call, "dnd", every group without acdGroup, a
//    group that is an extension ("agentNull"), an unknown group
//    ("invalidAgentGroup"), and "not registered" once 41's registrations
//    are removed;
//  - SetDoNotDisturb "true" on 41: the response before the
//    DoNotDisturbEvent, GetDoNotDisturb "true", 42's call to 41 refused;
//    "TRUE" stored as written (GetDoNotDisturb "false", the event "TRUE");
//    41's star codes give the events too; 43's change, unmonitored, logs
//    no "notifying" line;
//  - SetForwarding forwardNoAns with ringCount 3 (cfn_timeout 18, two
//    ForwardingEvents, GetForwarding ringCount 4); forwardImmediate to 42
//    takes 40's call to 41; cfa with cfb reports forwardImmediate alone,
//    cfr comes first, nothing set gives the fixed form, a type in other
//    letter case is refused; every change has its change-log line;
//  - 42 leaves 41 a message: the lamp is on; Set "false" turns it off and
//    the sipp subscribed to 41's message summary gets "Messages-Waiting:
//    no"; "true" on an empty box leaves it off;
//  - a second phone of 42 registering gives BackInServiceEvent, its
//    refreshes nothing, its removal OutOfServiceEvent; a sipp removing a
//    contact of 42 that was never registered gives no event;
//  - presence: 41 in DND, idle, called; IVR node 500 offline;
//  - PlayMessage into 42's call to IVR node 500: the key 3 ends a message
//    with DTMF termination, the end of the file ends one without, a second
//    message replaces the first, an unknown call is refused and records
//    nothing; both monitors of the node get each StopEvent;
//  - 43 may not set 41's forwarding; b.example does not reach 41.
#include <gtest/gtest.h>

#include "csta_phones.h"
#include "deposit_files.h"
#include "summary_subscriber.h"

namespace {

int32_t group(int32_t domain, const char* name, const char* agents) {
    const int32_t account = create_user(domain, 0, {str(name)}, str("acds"), true, false).to_int();
    db_table& acds = memory_table(table_id::acds);
    const int32_t row = acds.new_row(false);
    memory_table(table_id::users).set(account, str("id"), str(row, 0), db_write::notify);
    acds.set(row, str("all_agents"), str(agents), db_write::notify);
    return account;
}

void feature_rows(int32_t domain, int32_t a40, int32_t a41) {
    csta_rows(domain, a40, a41);
    group(domain, "600", "40 41");
    group(domain, "601", "42");
    set_extension_column(a41, "mb_enable", "");
    write_deposit_prompts(a41);
    write_tone_wav("recordings/play900.wav", 900, 5);
    write_tone_wav("recordings/short900.wav", 900, 2);
}

}  // namespace

TEST_F(csta_phones, features_states_and_messages) {
    if (run_command("command -v sipp").empty() || run_command("command -v sox").empty())
        GTEST_SKIP() << "sipp or sox is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("server_csta_features", 6, feature_rows));
    peer_process p40, p41, p42, subscriber;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 240, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "manual", 240, "", true, 440, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 2, "42", "auto", 240, "", true, 800, 60));
    const int port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(port, 0);
    const std::string mwi = server.dir + "/mwi";
    std::ofstream(mwi + ".xml") << summary_subscriber("41");
    ASSERT_TRUE(subscriber.start(
        summary_subscriber_command("41", mwi + ".xml", port, server.port, mwi + "_messages.log", 240),
        mwi + "_out.txt"));
    ASSERT_TRUE(file_holds(mwi + "_messages.log", "NOTIFY sip:", 10)) << case_file_text(mwi + "_messages.log");
    // A REGISTER with expiry 0 for a contact of 42 that has no binding.
    std::string unbound = sipp_register("42", port + 3);
    unbound.replace(unbound.find("Expires: 600"), 12, "Expires: 0");
    unbound.replace(unbound.find("Expires: 600"), 12, "Expires: 0");
    const std::string out =
        client("features", {server.dir, std::to_string(server.port),
                            sipp_command("unbound42", "42", "127.0.0.1:" + std::to_string(server.port),
                                         ext_scenario(unbound), "", port + 3)});
    expect_steps(out, {"agent_state", "do_not_disturb", "forwarding", "message_waiting", "registrations", "presence",
                       "play_message", "rights_and_domains", "agent_unregistered"});
    const std::string notifies = case_file_text(mwi + "_messages.log");
    EXPECT_NE(notifies.find("Messages-Waiting: yes"), std::string::npos) << notifies;
    EXPECT_NE(last_notify(notifies).find("Messages-Waiting: no"), std::string::npos) << notifies;
    EXPECT_EQ(server.log_count("notifying the dnd=true for 43"), 0);
    // SetDoNotDisturb, the star code, and the presence step's change.
    EXPECT_EQ(server.log_count_within("notifying the dnd=true for 41", 10, 3), 3);
    const std::string changes = run_command("cat " + server.dir + "/extlog/* 2>/dev/null");
    for (const char* line : {"DND set to true", "DND set to TRUE", "Call forward on timeout set to 42 after 18 seconds",
                             "Call forward on timeout cleared", "Call forward set to 42", "Call forward cleared",
                             "Call forward on busy set to 43", "Call forward on busy cleared"})
        EXPECT_NE(changes.find(line), std::string::npos) << line;
}
