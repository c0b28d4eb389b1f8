// CSTA requests that place and move real calls (csta_phones_client.py,
// mode "origination"; every phone answers by itself, 41 sends 440 Hz and
// 42 800 Hz):
//  - MakeCall with autoOriginate "DoNotPrompt": 40's phone rings, then 41
//    answers; the callID is the Call-ID of 40's leg as 40's monitor
//    reports it; without autoOriginate 40 hears the click-to-dial prompt
//    and keys 1 before 41 rings;
//  - MakeCall of 43 (no phone) is "invalidDeviceState" and makes no call
//    object; from IVR node 500 (no phone needed) 41's phone rings and
//    answers the node;
//  - ConsultationCall from 40 (talking to 41) to 42, then TransferCall: 41
//    talks to 42 and 40's legs are gone; SingleStepTransferCall of 40's
//    call with 41 to "42": 41 talks to 42;
//  - refusals that leave the call as it was; 43 may not clear 40's call
//    (also naming itself beside its Call-ID), b.example's session cannot
//    find it, the domain-level session clears it; b.example's monitor
//    hears nothing of pbx.example.
#include <gtest/gtest.h>

#include "csta_phones.h"

namespace {

// The domain's dial plan sends every number to the extension of that
// name (action "+"): how an IVR node's own call, which goes by the dial
// plan, rings a desk phone here.
void origination_rows(int32_t domain, int32_t a40, int32_t a41) {
    csta_rows(domain, a40, a41);
    const int32_t plan = memory_table(table_id::dial_plan).new_row(false);
    memory_table(table_id::dial_plan).set(plan, str("name"), str("local"), db_write::notify);
    memory_table(table_id::dial_plan).set(plan, str("domain"), str(domain, 0), db_write::notify);
    db_table& rules = memory_table(table_id::dial_plan_entry);
    const int32_t rule = rules.new_row(false);
    for (const auto& [name, value] : {std::pair<const char*, const char*>{"preference", "10"},
                                      {"trunk", "+"},
                                      {"pattern", "*"}})
        rules.set(rule, str(name), str(value), db_write::none);
    rules.set(rule, str("id"), str(plan, 0), db_write::notify);
    memory_table(table_id::domains).set(domain, str("default_dialplan"), str(plan, 0), db_write::notify);
}

}  // namespace

TEST_F(csta_phones, calls_placed_and_transferred) {
    ASSERT_NO_FATAL_FAILURE(start_server("server_csta_origination", 5, origination_rows));
    peer_process p40, p41, p42;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 200, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 200, "", true, 440, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p42, 2, "42", "auto", 200, "", true, 800, 60));
    const std::string out = client("origination", {server.dir});
    expect_steps(out, {"make_call_without_prompt", "make_call_with_prompt", "make_call_refused_and_from_a_node",
                       "consultation_and_transfer", "single_step_transfer", "refusals_rights_and_domains"});
    EXPECT_GE(server.log_count("aa_clickdial.wav"), 1);
    EXPECT_EQ(server.log_count_within("User 43 in domain pbx.example is not registered", 10, 1), 1);
    EXPECT_EQ(phone_count("41", "Call established: sip:500@pbx.example"), 1) << "41 answered IVR node 500's call";
}
