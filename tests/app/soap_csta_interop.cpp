// CSTA requests over SOAP with the server program and baresip desk phones
// (csta_phones_client.py, mode "soap"; the SOAP client is trusted as
// loopback, without a login, its Host choosing the domain):
//  - MakeCall of 40 (written "40@x") to 41 without the prompt: 40's phone
//    rings and answers, then 41; the answer's callID is the call object's
//    id and deviceID "40";
//  - ClearCall with the Call-ID of a leg, or from b.example's Host, is the
//    Fault "invalidConnectionIdentifier" and the call goes on; with the id
//    both phones are hung up;
//  - forwarding on no answer after 4 rings read back as 5 rings, do-not-
//    disturb set and read, and the Faults of an unknown device and of an
//    unknown forwarding type.
#include <gtest/gtest.h>

#include "csta_phones.h"

TEST_F(csta_phones, csta_requests_over_soap) {
    ASSERT_NO_FATAL_FAILURE(start_server("server_soap_csta", 7));
    peer_process p40, p41;
    ASSERT_NO_FATAL_FAILURE(start_phone(p40, 0, "40", "auto", 200, "", true, 1000, 60));
    ASSERT_NO_FATAL_FAILURE(start_phone(p41, 1, "41", "auto", 200, "", true, 440, 60));
    const std::string out = client("soap");
    expect_steps(out, {"soap_make_and_clear_call", "soap_features"});
}
