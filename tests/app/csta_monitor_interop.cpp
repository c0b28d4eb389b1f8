// A CSTA application (python3, csta_phones_client.py) with the server
// program and baresip desk phones: GetLogicalDeviceInformation of 40 names
// its registered phone with the bare UUID of its +sip.instance; a
// MonitorStart of 41 with reportStatus lists the Call-ID of 41's leg while
// 40 talks to 41 (and none without reportStatus); two monitors of IVR node
// 500 (40's session and the domain-level one) each receive one
// DtmfDetectedEvent for the key 5 of 40's call, under the call id that
// reportStatus listed, and none for the key that completes the node's
// pattern.  At CSTA level 8 no web password reaches the server's log.
#include <gtest/gtest.h>

#include "csta_phones.h"

TEST_F(csta_phones, device_information_active_calls_and_dtmf_events) {
    ASSERT_NO_FATAL_FAILURE(start_server("server_csta_monitor", 2));
    peer_process p40, p41;
    // 40's phone registers as an RFC 5626 outbound client, with +sip.instance.
    outbound_client = true;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 200, "", true));
    outbound_client = false;
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 200));
    const std::string out = client("monitors");
    expect_steps(out, {"device_information", "report_status", "dtmf_events"});
    const std::string leg = value_of(out, "leg of 41");
    ASSERT_FALSE(leg.empty()) << out;
    EXPECT_NE(case_file_text(phone_log("41")).find("Call-ID: " + leg), std::string::npos) << leg;
    EXPECT_GE(server.log_count("Processing startapplicationsession"), 1);
    for (const char* secret : {"web40", "cti-secret"}) EXPECT_EQ(server.log_count(secret), 0) << secret;
}
