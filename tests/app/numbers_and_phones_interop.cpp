// Emergency locations, the provisioned-phone list and DIDs on the server
// program, over verified HTTPS with curl: the system administrator "ops",
// "chief" of "pbx.example", user 41 and "boss" of "other.example".  sipp
// plays a new desk phone (its ua-profile SUBSCRIBE, then a REGISTER under
// its MAC that the binding answers with a check-sync NOTIFY) and the
// provider behind a gateway trunk calling a DID that rings 41 (baresip)
// until the DID is deleted; an account whose only name was a DID stays
// when the DID is assigned to another.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../peer_process.h"
#include "accounts/domain_creation.h"
#include "rest_over_https.h"

namespace {

int provider_port = 0;
int32_t provider_trunk = 0;

void numbers_rows(int32_t domain, int32_t, int32_t a41) {
    add_admin_row("ops", 0, "ops-pw");
    add_admin_row("chief", domain, "chief-pw");
    set_extension_column(a41, "web_pass", "web-41");
    set_extension_column(a41, "mb_enable", "false");
    create_domain({str("other.example")});
    add_admin_row("boss", find_domain_exact(str("other.example")), "boss-pw");
    provider_trunk = add_trunk_row(domain, {{"name", "Provider"},
                                            {"type", "gateway"},
                                            {"aadr", "127.0.0.1:" + std::to_string(provider_port)}});
}

constexpr const char* mac = "000C29AB12CD";

// The phone's ua-profile subscription (its answer waits for the model
// script's profile URL, which no script gives here).
std::string profile_subscription() {
    return sipp_scenario("subscribe", sipp_profile_subscribe("000c29ab12cd") + "  <pause milliseconds=\"200\"/>\n");
}

// The phone registered under its MAC for eight seconds.  The check-sync
// NOTIFY comes in a dialog of its own, which sipp answers by itself and
// notes in its message log.
std::string mac_registration() {
    return sipp_scenario(
        "register",
        send_request({.method = "REGISTER",
                      .ids = std::string("From: <sip:") + mac + "@pbx.example>;tag=[call_number]\nTo: <sip:" + mac +
                             "@pbx.example>\nCall-ID: [call_id]\n",
                      .uri = "sip:pbx.example",
                      .headers = "Expires: 600\nUser-Agent: Yealink SIP-T46S 66.85.0.5\n" + sipp_contact(mac)}) +
            "  <recv response=\"200\"/>\n"
            "  <recv request=\"OPTIONS\" timeout=\"8000\" ontimeout=\"1\"/>\n  <label id=\"1\"/>\n");
}

// The provider's caller of the DID, refused as an unknown number.
std::string refused_call(const std::string& did) {
    return sipp_scenario("refused",
                         send_request({.method = "INVITE",
                                       .ids = "From: <sip:+15550100@provider.example>;tag=[call_number]\nTo: <sip:" +
                                              did + "@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\n",
                                       .uri = "sip:" + did + "@[remote_ip]:[remote_port]",
                                       .headers = sipp_contact("caller"),
                                       .body = sipp_sdp("- 1 1", sipp_pcmu_audio)}) +
                             "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"404\"/>\n");
}

class numbers_and_phones : public rest_over_https {
protected:
    // sipp as `name` from `port` running the scenario; its exit status.
    int run_sipp(const std::string& name, const std::string& scenario, int port) {
        return sipp_finished(start_sipp(name, "phone", "sip:pbx.example", scenario, "", port));
    }
    static testing::AssertionResult holds(const std::string& text, const std::string& part) {
        if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no " << part << " in " << text;
    }
};

}  // namespace

TEST_F(numbers_and_phones, locations_phone_binding_and_dids_over_https) {
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    provider_port = free_port_block(phone_ports_start(), 6, 6);
    const int phone_port = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(provider_port, 0);
    ASSERT_NE(phone_port, 0);
    ASSERT_NO_FATAL_FAILURE(start_server("numbers_and_phones", numbers_rows));
    ASSERT_EQ(log_in("ops", "ops", "ops-pw").size(), 22u);
    ASSERT_EQ(log_in("chief", "chief@pbx.example", "chief-pw").size(), 22u);
    ASSERT_EQ(log_in("u41", "41@pbx.example", "web-41").size(), 22u);
    ASSERT_EQ(log_in("boss", "boss@other.example", "boss-pw").size(), 22u);
    const std::string pbx = "/rest/domain/pbx.example/";

    // Emergency locations: the default reaches every extension.
    EXPECT_EQ(as("chief", "POST", pbx + "locations", R"({"name":"HQ","city":"Boston","active":"true"})"), "true");
    EXPECT_EQ(as("chief", "POST", pbx + "locations", R"({"name":"Lab","active":true,"user":"41"})"), "true");
    const std::string located = as("chief", "GET", pbx + "location");
    EXPECT_TRUE(holds(located, R"({"user":"40","locid":"1","locname":"HQ","comment":"","street":"","apartment":"",)"
                               R"("city":"Boston",)"));
    EXPECT_TRUE(holds(located, R"({"user":"41","locid":"2","locname":"Lab",)"));
    EXPECT_TRUE(holds(as("chief", "GET", pbx + "locations"), R"("name":"Lab","user":"41",)"));
    EXPECT_EQ(status("boss", "POST", pbx + "locations", R"({"name":"Theirs"})"), "403 0");
    EXPECT_EQ(status("chief", "POST", pbx + "location", R"({"user":"49","loc":"1"})"), "404 0");
    EXPECT_EQ(as("ops", "GET", "/rest/system/location?sync=1"), "true");
    EXPECT_EQ(status("ops", "GET", "/rest/system/location"), "404 0");
    EXPECT_EQ(status("chief", "GET", "/rest/system/location?sync=1"), "403 0");

    // A new phone subscribes for its profile and is listed.
    ASSERT_EQ(run_sipp("subscribe", profile_subscription(), phone_port), 0) << sipp_log("subscribe");
    std::string listed;
    for (int n = 0; n < 100 && (listed = as("ops", "GET", "/rest/system/prov_phones")) == "[]"; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(listed,
              R"([{"vendor":"Yealink","model":"T46S","version":"66.85","mac":"000C29AB12CD","ip":"127.0.0.1",)"
              R"("hostname":"","vci":"","assigned":[],"provisional":false}])");
    EXPECT_EQ(status("chief", "GET", "/rest/system/prov_phones"), "403 0");

    // It registers under its MAC; the binding sends it the check-sync.
    FILE* phone = start_sipp("register", "phone", "sip:pbx.example", mac_registration(), "", phone_port);
    ASSERT_NE(phone, nullptr);
    for (int n = 0; n < 100 && !holds(listed = as("ops", "GET", "/rest/system/prov_phones"), "\"provisional\":true");
         ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(holds(listed, "\"provisional\":true"));
    const std::string binding =
        R"({"mac":"00:0c:29:ab:12:cd","domain":"pbx.example","extension":"41","vendor":"Yealink"})";
    EXPECT_EQ(status("boss", "POST", "/rest/system/prov_phones", binding), "403 0");
    EXPECT_EQ(as("chief", "POST", "/rest/system/prov_phones", binding), "true");
    // sipp counts the NOTIFY's dialog, which it answered by itself, as a
    // failed call: its exit status only says that it ran.
    EXPECT_GE(sipp_finished(phone), 0) << sipp_log("register");
    const std::string heard = case_file_text(server.dir + "/register_messages.log");
    EXPECT_TRUE(holds(heard, "NOTIFY sip:") && holds(heard, "Event: check-sync")) << heard;
    EXPECT_TRUE(holds(as("ops", "GET", "/rest/system/prov_phones"), R"("assigned":["41@pbx.example"])"));
    EXPECT_EQ(as("chief", "POST", "/rest/system/prov_phones", R"({"mac":"12:34","domain":"pbx.example",)"
                                                                R"("extension":"41"})"),
              "false");

    // DIDs: stored once, hidden from users, and routed to 41 on the trunk.
    const std::string add = R"({"cmd":"add","did":"+1 (212) 555-0100","user":"41","trunk":")" +
                            std::to_string(provider_trunk) + "\"}";
    EXPECT_EQ(as("chief", "POST", pbx + "did", add), "true");
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"add","did":"+12125550100","user":"40"})"), "false");
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"add","did":"40","user":"40"})"), "false");
    // No such account: nothing stored, and the answer says so.
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"add","did":"+12125550199","user":"49"})"), "false");
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"delete","did":"+1 (212) 555-0100"})"), "false");
    EXPECT_EQ(status("ops", "POST", "/rest/system/did", R"({"cmd":"delete","did":"+1 (212) 555-0100"})"), "404 0");
    EXPECT_EQ(status("chief", "PUT", pbx + "did", add), "404 0");
    EXPECT_EQ(status("u41", "GET", pbx + "did"), "403 0");
    EXPECT_EQ(status("u41", "GET", "/rest/system/did"), "403 0");
    const std::string numbers = as("chief", "GET", pbx + "did");
    EXPECT_TRUE(holds(numbers, R"({"did":"+12125550100","name":"+1 (212) 555-0100",)"));
    EXPECT_FALSE(holds(numbers, "+12125550199")) << numbers;
    // An extension whose only name is a DID keeps its account when the DID
    // is assigned to 40.
    EXPECT_EQ(as("chief", "POST", pbx + "addacc", R"({"type":"extensions","account_ext":"+12125550120"})"), "{}");
    const std::string total = as("chief", "GET", pbx + "status/total");
    EXPECT_TRUE(holds(total, "\"total\":3")) << total;
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"assign","did":"+12125550120","assign":"40"})"), "true");
    EXPECT_EQ(as("chief", "GET", pbx + "status/total"), total);

    peer_process desk;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "41", "auto", 90, "", false, 0, 2));
    ASSERT_EQ(run_sipp("call", sipp_scenario("call", provider_caller_scenario("+12125550100", "+12125550100", 1000)),
                       provider_port),
              0)
        << sipp_log("call") << case_file_text(phone_log("41")).substr(0, 6000);
    EXPECT_EQ(phone_count("41", "Call established"), 1) << case_file_text(phone_log("41")).substr(0, 6000);
    EXPECT_EQ(as("chief", "POST", pbx + "did", R"({"cmd":"delete","did":"+12125550100"})"), "true");
    EXPECT_EQ(run_sipp("refused", refused_call("+12125550100"), provider_port), 0) << sipp_log("refused");
    EXPECT_EQ(phone_count("41", "Call established"), 1);
}
