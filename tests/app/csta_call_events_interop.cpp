// CSTA call events of real calls (csta_phones_client.py, mode "events"),
// per monitor and in order, repeats that follow each other counted once:
//  - 40 calls 41, 41 answers, holds and resumes from its console, and 40
//    hangs up: 40's monitor sees Originated, Delivered, Established,
//    ConnectionCleared; 41's Delivered, Established, Held, Retrieved,
//    ConnectionCleared; Delivered and Established once each;
//  - a provider's caller (sipp over a gateway trunk, From +493012345678)
//    reaches 41, whose monitor reports the caller in the domain's dialling
//    form (country code 49, area code 30);
//  - while 41 is in do-not-disturb, neither 40's call to it nor its own
//    call to 40 gives 41's monitor an event;
//  - a call to IVR node 500 gives Delivered (called "500"), Established
//    and ConnectionCleared; with the node's setting csta "true" the call
//    waits for AnswerCall, after which 40 hears the node's 600 Hz prompt.
#include <gtest/gtest.h>

#include "csta_phones.h"
#include "extension_caller.h"
#include "provisioning/number_formats.h"

namespace {

int trunk_caller_port = 0;

void event_rows(int32_t domain, int32_t a40, int32_t a41) {
    csta_rows(domain, a40, a41);
    memory_table(table_id::domains).set(domain, str("country_code"), str("49"), db_write::none);
    memory_table(table_id::domains).set(domain, str("area_code"), str("30"), db_write::notify);
    add_gateway_trunk(domain, "carrier", trunk_caller_port, "41");
}

}  // namespace

TEST_F(csta_phones, call_events_of_extensions_and_ivr_nodes) {
    if (run_command("command -v sipp").empty()) GTEST_SKIP() << "sipp is not installed";
    trunk_caller_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(trunk_caller_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("server_csta_events", 3, event_rows));
    peer_process p40, p41;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 200, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "manual", 200, "", true, 440, 60));
    const std::string caller =
        sipp_command("provider", "caller", "41@pbx.example",
                     ext_scenario(provider_call_scenario("41", "41", "+493012345678", sipp_pcmu_audio,
                                                       "  <pause milliseconds=\"2000\"/>\n")), "", trunk_caller_port);
    const std::string local(to_local_number_cc(str("49"), str("30"), str("+493012345678")).view());
    const std::string out = client("events", {caller, local, phone_dir("40") + "/rec"});
    expect_steps(out, {"call_events", "trunk_caller", "do_not_disturb", "ivr_node", "ivr_node_csta_mode"});
    EXPECT_EQ(server.log_count_within("IVR Node: CSTA mode", 10, 1), 1);
    const std::vector<int> heard = baresip_tones_heard(phone_dir("40"), {600, 1000, 440});
    EXPECT_GE(windows_of(heard, 0, 600), 4) << "the prompt after AnswerCall: " << tones_text(heard);
}
