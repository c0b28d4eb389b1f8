// Scripts that follow real calls in the server program: the dialog states
// of the called phone's account, the call events
// and the "cdr" records of a provider's calls (sipp behind a gateway trunk)
// answered by a baresip phone after the caller lookup rated them (answered
// late, declined, never answered), of a call between two extensions, and
// of a call ringing unanswered on two phones of one extension; the event of
// a remote-call request (curl) for an extension with nothing registered;
// and a trunk script choosing the headers of an outgoing call that a sipp
// provider receives.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "extension_caller.h"
#include "rest_over_https.h"
#include "web/files/web_file_store.h"

namespace {

int provider_in_port = 0;    // the provider calling in (sipp)
int provider_out_port = 0;   // the provider receiving the outgoing calls (sipp)
int provider_ring_port = 0;  // the provider whose calls to 43 ring unanswered (sipp)

void store(const char* name, const char* text) { store_system_file(str(name), str(text), access_tier::super_admin); }

// Calls from the provider go to 41; every number goes out over the trunk
// "Provider", whose script "alpha" writes the headers; 40 has a web
// password and nothing registered.
void script_rows(int32_t domain, int32_t a40, int32_t) {
    store("manifest.json", "{\"events.js\":1}");
    store("events.js",
          "system.events = { dialog: true };\n"
          "system.emit = function (e, d) {\n"
          "  if (/^call-|^cdr$|^dialog$/.test(e)) console.log(1, 'EVENT ' + e + ' ' + JSON.stringify(d));\n"
          "};\n");
    store("trunks.js", "console.log(1, 'EVAL trunks.js');");
    store("trunk-alpha.js",
          "console.log(1, 'EVAL trunk-alpha.js');\n"
          "function header(r) {\n"
          "  return { From: { name: 'Ann Script', uri: 'sip:+4930111@provider.example' },\n"
          "           To: { name: '', uri: r.uri }, uri: r.uri, outbound: 'sip:' + r.settings.outbound_proxy,\n"
          "           'P-Asserted-Identity': '<sip:+4930222@provider.example>', 'X-Unknown': 'y',\n"
          "           'P-Charging-Vector': 'icid-value=1\\r\\nX-Evil: 1' };\n"
          "}\n");
    // The lookup answers after 100 ms (and once more, in vain), declines
    // for +15550111 and never answers for +15550199.
    store("lookup.js",
          "system.lookup = function (domain, provider, names, message, callback) {\n"
          "  var from = names['from-number'];\n"
          "  if (from.indexOf('15550111') >= 0) return 1;\n"
          "  if (from.indexOf('15550199') >= 0) return true;\n"
          "  var answer = { score: 7.9, 'from-display': 'Spam Likely' };\n"
          "  system.setTimeout(function () { callback(message, answer); }, 100);\n"
          "  system.setTimeout(function () { callback(message, answer); }, 200);\n"
          "  return true;\n"
          "};\n");
    memory_table(table_id::domains).set(domain, str("spamreject"), str("true"), db_write::notify);
    set_extension_column(a40, "web_pass", "web-40");
    add_gateway_trunk(domain, "carrier", provider_in_port, "41");
    add_gateway_trunk(domain, "ringing", provider_ring_port, "43");
    real_call_extension(domain, "43", "secret43");
    const std::string out = "127.0.0.1:" + std::to_string(provider_out_port);
    add_plan_over_trunk(
        domain,
        add_trunk_row(
            domain,
            {{"name", "Provider"}, {"type", "gateway"}, {"outbound_proxy", out}, {"aadr", out}, {"code", "alpha"}}));
}

class call_scripts : public rest_over_https {
protected:
    // The JSON of each logged event of that name, in order.
    std::vector<std::string> events(const std::string& name) const {
        std::vector<std::string> out;
        const std::string log = case_file_text(server.dir + "/server.log");
        const std::string mark = "EVENT " + name + " ";
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
            size_t end = log.find('\n', at);
            out.push_back(log.substr(at + mark.size(), end == std::string::npos ? end : end - at - mark.size()));
        }
        return out;
    }
    // The first "dialog" event of the account with a dialog in that state.
    std::string dialog_of(const std::string& user, const std::string& state) const {
        for (const std::string& e : events("dialog"))
            if (e.find("\"user\":\"" + user + "\",\"state\":[") != std::string::npos &&
                e.find("\"state\":\"" + state + "\"") != std::string::npos)
                return e;
        return std::string();
    }
    // The INVITEs the outgoing provider received.
    std::string provider_invites() const { return case_file_text(server.dir + "/provider_out_messages.log"); }
};

// The provider's call to 43, cancelled after two seconds of ringing.
std::string cancelled_provider_call() {
    const std::string from = "From: <sip:+15550100@provider.example>;tag=[call_number]\n";
    const std::string ids = from + "To: <sip:43@[remote_ip]:[remote_port]>\nCall-ID: [call_id]\n";
    const std::string uri = "sip:43@[remote_ip]:[remote_port]";
    const std::string branch = "z9hG4bK-ring[call_number]";
    return "\n" +
           send_request({.method = "INVITE",
                         .ids = ids,
                         .uri = uri,
                         .branch = branch,
                         .headers = sipp_contact("caller"),
                         .body = sipp_sdp("- 1 1", sipp_pcmu_audio)}) +
           "  <recv response=\"100\" optional=\"true\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
           "  <recv response=\"183\"/>\n  <pause milliseconds=\"2000\"/>\n" +
           send_request({.method = "CANCEL", .ids = ids, .uri = uri, .branch = branch}) +
           "  <recv response=\"200\"/>\n  <recv response=\"487\"/>\n" +
           send_request(
               {.method = "ACK", .ids = from + "[last_To:]\nCall-ID: [call_id]\n", .uri = uri, .branch = branch});
}

// A provider that turns every call down, noting the INVITE.
std::string busy_provider() {
    return sipp_scenario("provider", "  <recv request=\"INVITE\"/>\n" +
                                         sipp_answered_with(send_response({.status = "486 Busy Here", .to_tag = "far"})));
}

}  // namespace

TEST_F(call_scripts, events_records_and_trunk_headers_of_real_calls) {
    if (baresip_modules_dir().empty()) GTEST_FAIL() << "baresip is not installed";
    if (run_command("command -v sipp").empty()) GTEST_FAIL() << "sipp is not installed";
    provider_in_port = free_port_block(phone_ports_start(), 6, 6);
    provider_out_port = free_port_block(provider_in_port + 6, 6, 6);
    provider_ring_port = free_port_block(provider_out_port + 6, 6, 6);
    ASSERT_NE(provider_ring_port, 0);
    ASSERT_NE(provider_in_port, 0);
    ASSERT_NE(provider_out_port, 0);
    ASSERT_NO_FATAL_FAILURE(
        start_server("call_scripts", script_rows,
                     "<log_event_script>5</log_event_script><spam_provider>provider.example</spam_provider>"));
    EXPECT_EQ(server.log_count("EVAL "), 0) << "no trunk context before a trunk call";

    // The provider's call, rated by the lookup and answered by 41's phone:
    // leg events of the outgoing leg to 41, the end-of-call event, then the
    // record.
    peer_process phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone, 0, "41", "auto", 60));
    FILE* provider = start_sipp("provider_in", "caller", "41@pbx.example",
                                ext_scenario(provider_caller_scenario("41", "41", 1500)), "", provider_in_port);
    EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider_in");
    ASSERT_GE(server.log_count_within("EVENT cdr ", 15), 1) << server.lines_with("EVENT");
    std::vector<std::string> received = events("call-received"), answered = events("call-answered"),
                             hungup = events("call-hungup"), records = events("cdr");
    ASSERT_EQ(received.size(), 1u) << server.lines_with("EVENT");
    ASSERT_EQ(answered.size(), 1u) << server.lines_with("EVENT");
    ASSERT_EQ(hungup.size(), 1u) << server.lines_with("EVENT");
    EXPECT_TRUE(events("call-missed").empty());
    const std::regex leg_event(
        R"(\{"leg":\{"ref":[1-9][0-9]*,"leg":[1-9][0-9]*,"id":"[^"]*","cid":"[^"]*","ext":"41",.*\},"call":\{"id":"[^"]+","leg":[0-9]+,"ofrom":.*,"score":"[^"]*"\},"user":[1-9][0-9]*\})");
    EXPECT_TRUE(std::regex_match(received[0], leg_event)) << received[0];
    EXPECT_TRUE(std::regex_match(answered[0], leg_event)) << answered[0];
    for (const std::string& e : {received[0], hungup[0]})
        for (const char* hidden : {"\"pcap\"", "\"dtmf\"", "\"911\"", "\"nolog\"", "\"moh\""})
            EXPECT_EQ(e.find(hidden), std::string::npos) << hidden << " in " << e;
    EXPECT_NE(hungup[0].find(R"({"leg":{"ref":0,"leg":0,"id":"")"), std::string::npos) << hungup[0];
    const std::regex record(
        R"(\{"domain":"pbx.example","callid":"[^"]+","from":".*","to":".*","wuc":"[^"]*","rating":"[^"]*","start":[1-9][0-9]*,"connect":[1-9][0-9]*,"end":[1-9][0-9]*,"recordings":\[\],"states":\[.*\],"trunklegs":\[\{"direction".*\],"extensionlegs":\[\{"callid".*\]\})");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(std::regex_match(records[0], record)) << records[0];
    EXPECT_NE(received[0].find(R"("score":"7")"), std::string::npos) << received[0];
    EXPECT_NE(case_file_text(phone_log("41")).find("From: \"Spam Likely\" <sip:+15550100@"), std::string::npos)
        << case_file_text(phone_log("41"));
    EXPECT_EQ(server.log_count_within("Caller lookup answer for a call that is not waiting ignored", 5), 1);

    // A lookup that never answers: the call rings after the deadline; one
    // that declines: the call goes on at once with score 0.
    for (const char* caller : {"+15550199", "+15550111"}) {
        provider = start_sipp("provider_in", "caller", "41@pbx.example",
                              ext_scenario(provider_call_scenario("41", "41", caller, sipp_pcmu_audio,
                                                                  "  <pause milliseconds=\"500\"/>\n")),
                              "", provider_in_port);
        EXPECT_EQ(sipp_finished(provider), 0) << sipp_log("provider_in");
    }
    EXPECT_EQ(server.log_count_within("Caller lookup timed out for", 10, 1), 1);
    received = events("call-received");
    ASSERT_EQ(received.size(), 3u) << server.lines_with("EVENT");
    for (size_t n : {1, 2}) EXPECT_NE(received[n].find(R"("score":"0")"), std::string::npos) << received[n];

    // A call between two extensions of the domain raises no leg event.
    FILE* inside = start_sipp("inside", "40", "41@pbx.example",
                              ext_scenario(ext_invite +
                                           "  <recv response=\"180\" optional=\"true\"/>\n"
                                           "  <recv response=\"183\" optional=\"true\"/>\n"
                                           "  <recv response=\"200\" rrs=\"true\"/>\n" +
                                           ext_ack(true) + "  <pause milliseconds=\"500\"/>\n" + ext_caller_bye("3")));
    EXPECT_EQ(sipp_finished(inside), 0) << sipp_log("inside");
    ASSERT_TRUE(wait_seen([&] { return server.log_count("EVENT cdr ") >= 4; }, 10).found)
        << server.lines_with("EVENT cdr");
    phone.stop();
    EXPECT_EQ(events("call-received").size(), 3u) << server.lines_with("EVENT");
    // The dialog states of 41 during these answered calls.
    EXPECT_NE(dialog_of("41", "confirmed"), "") << server.lines_with("EVENT dialog");
    EXPECT_NE(dialog_of("41", "terminated"), "") << server.lines_with("EVENT dialog");
    EXPECT_EQ(events("call-answered").size(), 3u) << server.lines_with("EVENT");

    // 43 rings on two phones and nobody answers: two "call-received", one
    // "call-missed".
    peer_process first, second;
    ASSERT_NO_FATAL_FAILURE(start_phone(first, 1, "43", "manual", 30));
    const std::string again = server.dir + "/phone_43b";
    ASSERT_TRUE(write_baresip_phone(again, phone_block + 36, phone_block + 38,
                                    baresip_extension_account("43", server.port, true, "manual"), 440, 30));
    ASSERT_TRUE(second.start(baresip_command(again, {"-s", "-t", "30"}), again + ".log"));
    ASSERT_TRUE(file_holds(again + ".log", "} 200 ", 10)) << case_file_text(again + ".log");
    provider = start_sipp("provider_ring", "caller", "43@pbx.example", ext_scenario(cancelled_provider_call()), "",
                          provider_ring_port);
    EXPECT_EQ(sipp_finished(provider), 0)
        << sipp_log("provider_ring") << server.call_lines() << case_file_text(phone_log("43")).substr(0, 3000);
    ASSERT_GE(server.log_count_within("EVENT call-missed ", 10), 1) << server.lines_with("EVENT");
    first.stop();
    second.stop();
    int rung = 0;
    for (const std::string& e : events("call-received")) rung += e.find(R"("ext":"43")") != std::string::npos;
    EXPECT_EQ(rung, 2) << server.lines_with("EVENT");
    std::vector<std::string> missed = events("call-missed");
    ASSERT_EQ(missed.size(), 1u) << server.lines_with("EVENT");
    EXPECT_NE(missed[0].find(R"("ext":"43")"), std::string::npos) << missed[0];
    EXPECT_NE(dialog_of("43", "early"), "") << server.lines_with("EVENT dialog");
    ASSERT_TRUE(wait_seen([&] { return events("cdr").size() >= 5; }, 10).found) << server.lines_with("EVENT cdr");
    EXPECT_NE(events("cdr")[4].find(R"("connect":0,)"), std::string::npos) << events("cdr")[4];

    // A remote call for 40, which has nothing registered.
    EXPECT_NE(run_command(curl("web") + url("/remote_call.htm?user=40@pbx.example&password=web-40&dest=41"))
                  .find("Extension not reachable"),
              std::string::npos);
    EXPECT_EQ(server.log_count_within("EVENT call-error-notavailable ", 5), 1);
    std::vector<std::string> unavailable = events("call-error-notavailable");
    ASSERT_EQ(unavailable.size(), 1u) << server.lines_with("EVENT");
    EXPECT_NE(unavailable[0].find(R"({"leg":{"ref":0,"leg":0,"id":"")"), std::string::npos) << unavailable[0];
    EXPECT_NE(unavailable[0].find(R"("call":{"id":"","leg":0,"ofrom":"","oto":"","from":"40","to":"41",)"),
              std::string::npos)
        << unavailable[0];
    EXPECT_NE(unavailable[0].find(R"("domain":"pbx.example")"), std::string::npos) << unavailable[0];

    // Two calls of 40 to an outside number: the trunk script writes the
    // headers; its files are evaluated at the first call only.
    const std::string busy_answer =
        "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"183\" optional=\"true\"/>\n"
        "  <recv response=\"486\"/>\n";
    for (int n = 0; n < 2; ++n) {
        FILE* far = start_sipp("provider_out", "provider", "sip:pbx.example", busy_provider(), "", provider_out_port);
        ASSERT_TRUE(wait_seen([&] { return udp_port_bound(provider_out_port); }, 10).found);
        FILE* caller = start_sipp("caller", "40", "5551234@pbx.example",
                                  ext_to(ext_scenario(ext_invite + busy_answer + ext_ack(false)), "5551234"));
        EXPECT_EQ(sipp_finished(caller), 0) << sipp_log("caller");
        EXPECT_EQ(sipp_finished(far), 0) << sipp_log("provider_out");
        const std::string invites = provider_invites();
        EXPECT_NE(invites.find("From: \"Ann Script\" <sip:+4930111@provider.example>"), std::string::npos) << invites;
        EXPECT_NE(invites.find("P-Asserted-Identity: <sip:+4930222@provider.example>"), std::string::npos) << invites;
        EXPECT_EQ(invites.find("X-Evil"), std::string::npos) << invites;
        EXPECT_EQ(invites.find("X-Unknown"), std::string::npos) << invites;
        EXPECT_EQ(invites.find("P-Charging-Vector"), std::string::npos) << invites;
    }
    EXPECT_EQ(server.log_count_within("EVAL trunks.js", 10, 1), 1);
    EXPECT_EQ(server.log_count_within("EVAL trunk-alpha.js", 10, 1), 1);
}
