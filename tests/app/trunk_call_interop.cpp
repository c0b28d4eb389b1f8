// Calls out through trunks: extension 201 (sipp, digest) dials 004930123456
// in the domain's dial plan ("*" over trunk A at preference 10, "*" over
// trunk B at 20).  Both trunks register at Kamailio, the provider's
// registrar and proxy, which challenges every INVITE of a trunk with 407
// and relays it to the sipp UAS of that trunk (by the authenticated user).
// The UAS checks what the provider receives: the rule's Request-URI, the
// From, P-Asserted-Identity and Privacy of a shown and of a withheld caller
// ID, and the History-Info entries of the first attempt and of a
// failover.  baresip phones make the calls with media: an extension's
// call out to a subscriber of the provider, tones both ways, and a
// provider's call to a DID of trunk A.  Then calls between the baresip
// phones of extensions 201, 202 and 203 (each with its SIP trace) and how
// they ring: no answer forwards or ends, the cell phone rings through the
// provider after its delay, do-not-disturb ends busy, intercom skips apps
// and excluded phones; and what they do to a running call: hold with music
// and resume, and a hold from the provider's side.  Every peer runs on
// loopback ports of the case's own; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../baresip_console.h"
#include "../kamailio_registrar.h"
#include "../loopback_ports.h"
#include "../net/peer_wait.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "accounts/group_rows.h"
#include "extension_caller.h"
#include "phone_set.h"
#include "seen_moments.h"
#include "told_hang_up.h"
#include "web/files/web_file_store.h"

namespace {

using namespace std::chrono_literals;

// The provider: REGISTERs challenged and saved; an INVITE for trunk A's
// account goes to the Contact that trunk A registered; a trunk's INVITE
// is answered with 407 until its credentials hold, then relayed with
// Kamailio on the route to the subscriber registered as the number, else
// to the UAS of the user it authenticated as.
std::string provider_route(int uas_a, int uas_b) {
    return kamailio_provider_route(R"(    if ($rU == "a") {
        if (!lookup("location")) {
            sl_send_reply("404", "Not Found");
            exit;
        }
        record_route();
        xlog("L_ERR", "INVITE to trunk A forwarded\n");
        t_relay();
        exit;
    }
    if (!proxy_authorize("127.0.0.1", "subscriber")) {
        xlog("L_ERR", "INVITE challenged\n");
        proxy_challenge("127.0.0.1", "0");
        exit;
    }
    consume_credentials();
    record_route();
    if (lookup("location")) {
        xlog("L_ERR", "INVITE of $au to a subscriber\n");
        t_relay();
        exit;
    }
    xlog("L_ERR", "INVITE of $au relayed\n");
    if ($au == "a") {
        $du = "sip:127.0.0.1:)" + std::to_string(uas_a) + R"(";
    } else {
        $du = "sip:127.0.0.1:)" + std::to_string(uas_b) + R"(";
    }
    t_relay();
    exit;
)");
}

std::string scenario(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"trunk call\">" + body +
           "</scenario>\n";
}

// The extension's From, To and Call-ID lines outside its dialog, and in
// it.
const std::string caller_ids =
    "From: <sip:[service]@pbx.example>;tag=[call_number]\nTo: <sip:004930123456@pbx.example>\nCall-ID: [call_id]\n";
const std::string caller_dialog_ids = "From: <sip:[service]@pbx.example>;tag=[call_number]\n[last_To:]\nCall-ID: [call_id]\n";

// The extension's INVITE to the number, with its offer.
std::string caller_invite(const char* cseq, const char* extra) {
    return send_request({.method = "INVITE",
                         .cseq = std::atoi(cseq),
                         .ids = caller_ids,
                         .uri = "sip:004930123456@pbx.example",
                         .branch = std::string("z9hG4bK-out[call_number]-") + cseq + ";rport",
                         .headers = sipp_contact("[service]") + extra,
                         .body = sipp_sdp("- 1 1", sipp_pcmu_audio)}) +
           "  <recv response=\"100\" optional=\"true\"/>\n";
}

// The ACK of a final answer to the INVITE numbered `cseq`: it carries that
// number, or the server takes it for the ACK of a later INVITE.
std::string caller_ack(const char* uri, const char* branch, int cseq) {
    return send_request(
        {.method = "ACK", .cseq = cseq, .ids = caller_dialog_ids, .uri = uri, .branch = std::string(branch) + ";rport"});
}

// The extension's INVITE, the digest challenge and its ACK, and the INVITE
// again with credentials.
std::string challenged_invite() {
    return caller_invite("1", "") + "  <recv response=\"401\" auth=\"true\"/>\n" +
           caller_ack("sip:004930123456@pbx.example", "z9hG4bK-out[call_number]-1", 1) +
           caller_invite("2", "[authentication]\n");
}

// The caller's BYE after `pause_ms`, answered.
std::string caller_bye(int pause_ms) {
    return "  <pause milliseconds=\"" + std::to_string(pause_ms) + "\"/>\n" +
           send_request({.method = "BYE",
                         .cseq = 3,
                         .ids = "[routes]\n" + caller_dialog_ids,
                         .branch = "[branch];rport",
                         .send_attributes = " retrans=\"500\""}) +
           "  <recv response=\"200\"/>\n";
}

// The extension's call: the digest challenge, then the final answer
// `status` with its reason phrase; an answered call is ended by the
// extension's BYE after `talk_ms`.
std::string caller(int status, int talk_ms = 300) {
    std::string s = challenged_invite() + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
)";
    if (status != 200)
        return s + "  <recv response=\"" + std::to_string(status) + "\"><action><ereg regexp=\"SIP/2.0 " +
               std::to_string(status) + " (Busy Here|Not Found|Forbidden)\" search_in=\"msg\" check_it=\"true\" " +
               "assign_to=\"phrase\"/></action></recv>\n  <Reference variables=\"phrase\"/>\n" + caller_ack("sip:004930123456@pbx.example",
                                                                       "z9hG4bK-out[call_number]-2", 2);
    return s + "  <recv response=\"200\" rrs=\"true\"/>\n" + caller_ack("[next_url]", "[branch]", 2) + caller_bye(talk_ms);
}

// What a UAS checks of the INVITE it receives: (name, regular expression
// over the whole message, whether it must be absent).
struct header_check {
    const char* name;
    std::string regexp;
    bool absent = false;
};

// The text as an XML attribute value.
std::string xml_attribute(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

std::string checks_of(const std::vector<header_check>& checks) {
    std::string out = "<action>";
    for (const header_check& c : checks)
        out += "<ereg regexp=\"" + xml_attribute(c.regexp) + "\" search_in=\"msg\" " +
               (c.absent ? "check_it_inverse=\"true\"" : "check_it=\"true\"") + " assign_to=\"checked_" + c.name + "\"/>";
    return out + "</action>";
}
// sipp refuses a variable that is only assigned; the checks' are named here.
std::string references_of(const std::vector<header_check>& checks) {
    std::string names;
    for (const header_check& c : checks) names += (names.empty() ? "checked_" : ",checked_") + std::string(c.name);
    return "  <Reference variables=\"" + names + "\"/>\n";
}

// The 180 of a UAS that rings, in its dialog (tag and Record-Route).
const char* const uas_ringing = R"(SIP/2.0 180 Ringing
[last_Via:]
[last_From:]
[last_To:];tag=uas[call_number]
[last_Call-ID:]
[last_CSeq:]
[last_Record-Route:]
Contact: <sip:uas@[local_ip]:[local_port]>
)";

// A trunk's UAS (or a phone): the INVITE with its checks, then 180 and,
// `answer_ms` later, 200 and the BYE of the far end, or the final failure
// `status` and its ACK.  The provider repeats its INVITE until an answer
// reaches it: each repeat that waited behind a UAS held back by a busy
// machine is answered again.
std::string uas(const std::vector<header_check>& checks, int status, const char* reason, int answer_ms = 0) {
    std::string s = "  <recv request=\"INVITE\">" + checks_of(checks) + "</recv>\n" + references_of(checks);
    if (status != 200)
        return s + sipp_answered_with(send_response({.status = std::to_string(status) + " " + reason, .to_tag = "uas"}));
    return s + "  <send><![CDATA[\n" + uas_ringing + R"(Content-Length: 0

]]></send>
)" + (answer_ms > 0 ? "  <pause milliseconds=\"" + std::to_string(answer_ms) + "\"/>\n" : std::string()) +
           sipp_answered_with(send_response({.status = "200 OK",
                                             .to_tag = "uas",
                                             .headers = "[last_Record-Route:]\n" + sipp_contact("uas"),
                                             .sdp = sipp_sdp("- 2 2", sipp_pcmu_audio)})) +
           "  <recv request=\"BYE\"/>\n" + sipp_ok();
}

// A trunk's UAS (or a phone) that never answers: the INVITE (taken with
// 100, or with 180 when it `rings`, again for each repeat), then the
// CANCEL with its checks.
std::string silent_uas(const std::vector<header_check>& cancel_checks = {}, bool rings = false) {
    const std::string taken = rings ? uas_ringing
                                    : R"(SIP/2.0 100 Trying
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
)";
    return std::string("  <recv request=\"INVITE\"/>\n") + sipp_answer_again + "  <send><![CDATA[\n" + taken +
           R"(Content-Length: 0

]]></send>
)" + sipp_repeated_invite_answered +
           "  <recv request=\"CANCEL\">" +
           (cancel_checks.empty() ? std::string() : checks_of(cancel_checks)) + "</recv>\n" +
           (cancel_checks.empty() ? std::string() : references_of(cancel_checks)) + sipp_ok() +
           sipp_request_terminated() + "  <recv request=\"ACK\"/>\n";
}

// An extension refused at its first INVITE, before any challenge.
std::string refused_caller() {
    return caller_invite("1", "") + R"(  <recv response="403"/>
)" + caller_ack("sip:004930123456@pbx.example", "z9hG4bK-out[call_number]-1", 1);
}

// An extension whose call is answered with prompts in early media (183):
// it hears them, then cancels.
std::string prompted_caller() {
    return challenged_invite() + R"(  <recv response="183"/>
  <send><![CDATA[
CANCEL sip:004930123456@pbx.example SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=z9hG4bK-out[call_number]-2;rport
From: <sip:[service]@pbx.example>;tag=[call_number]
To: <sip:004930123456@pbx.example>
Call-ID: [call_id]
CSeq: 2 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="487"/>
)" + caller_ack("sip:004930123456@pbx.example", "z9hG4bK-out[call_number]-2", 2);
}

// The provider's ports: Kamailio, the UAS of trunk A and of trunk B, the
// extension's SIP port, the first of the media ports (four for each sipp:
// the extension's, A's, B's, the second extension's) and a second
// extension's SIP port.
struct provider_ports {
    int kamailio = 0, uas_a = 0, uas_b = 0, phone = 0, media = 0, phone2 = 0;
};
provider_ports ports;
const char* failover_a = "";  // trunk A's "failover"
// Further cells of trunk A, of the domain and of extension 202, per case.
std::vector<std::pair<const char*, std::string>> trunk_a_cells, domain_cells, ext202_cells;
// What the extensions dial.
std::string dialled = "004930123456";
// Trunk A's CO lines: the parameter of each ("on", "ov") and where it
// goes ("oh").
struct co_line_row {
    const char *on, *ov, *oh;
};
std::vector<co_line_row> trunk_a_lines;
// The domain's billing plan ("rates" of a "billcfg" row; none when empty),
// with the credit of 201 and 202.
std::string plan_rates, credit_201, credit_202;
// The number 201's address book marks "do not call" (none when empty).
std::string dnc_of_201;
// Rows of the case beyond the fixture's, made last (none when null).
void (*more_rows)(int32_t domain) = nullptr;

void set_row(table_id id, int32_t row, std::initializer_list<std::pair<const char*, std::string>> cells) {
    for (const auto& [name, value] : cells) memory_table(id).set(row, str(name), str(value.c_str()), db_write::notify);
}

// Extensions 201 (its caller ID shown; the DID 4930201 its alias), 202
// (withheld) and 203 (its mailbox only), trunks A and B at the provider,
// and the domain's plan.
void add_trunks_and_plan(int32_t domain, int32_t, int32_t) {
    int32_t a201 = real_call_extension(domain, "201", "secret201", "4930201");
    int32_t a202 = real_call_extension(domain, "202", "secret202");
    int32_t a203 = real_call_extension(domain, "203", "secret203");
    db_table& users = memory_table(table_id::users);
    set_row(table_id::extensions, users.get(a201, str("id")).to_int(), {{"first_name", "Ann"}});
    set_row(table_id::extensions, users.get(a202, str("id")).to_int(), {{"first_name", "Bob"}, {"block_cid", "true"}});
    set_row(table_id::users, a201, {{"ani", "4930201"}});
    set_row(table_id::users, a202, {{"ani", "4930202"}});
    set_row(table_id::extensions, users.get(a203, str("id")).to_int(), {{"euse", "mailbox"}});
    for (const auto& [name, value] : ext202_cells)
        set_row(table_id::extensions, users.get(a202, str("id")).to_int(), {{name, value}});
    real_call_extension(domain, "204", "secret204");
    if (!plan_rates.empty()) {
        int32_t plan = memory_table(table_id::billcfg).new_row(false);
        set_row(table_id::billcfg, plan, {{"name", "plan"}, {"rates", plan_rates}});
        set_row(table_id::domains, domain, {{"bill_plan", std::to_string(plan)}});
        set_row(table_id::users, a201, {{"credit", credit_201}});
        set_row(table_id::users, a202, {{"credit", credit_202}});
    }
    if (!dnc_of_201.empty()) {
        int32_t entry = memory_table(table_id::adrbook).new_row(false);
        set_row(table_id::adrbook, entry,
                {{"domain", std::to_string(domain)}, {"user", std::to_string(a201)}, {"number", dnc_of_201}, {"dnc", "true"}});
    }
    for (const auto& [name, value] : domain_cells) set_row(table_id::domains, domain, {{name, value}});
    const std::string registrar = "127.0.0.1:" + std::to_string(ports.kamailio);
    int32_t trunk_ids[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string user = i == 0 ? "a" : "b";
        int32_t trunk = memory_table(table_id::trunks).new_row(false);
        trunk_ids[i] = trunk;
        set_row(table_id::trunks, trunk,
                {{"name", "trunk-" + user},
                 {"type", "register"},
                 {"domain", std::to_string(domain)},
                 {"reg_account", user},
                 {"reg_registrar", registrar},
                 {"reg_pass", "pw-" + user},
                 {"failover", i == 0 ? failover_a : ""},
                 {"hf", "\"{ani-cnam}\" <sip:{ani}@{trunk-host}>"},
                 {"hpai", "{ifn clip true}\"{ext-display}\" <sip:{ext-ani}@{trunk-host}>{fin clip true}"},
                 {"hpr", "{if clip true}id{fi clip true}"},
                 {"hru", "{replacement}"},
                 {"use_history", "true"}});
        if (i == 0)
            for (const auto& [name, value] : trunk_a_cells) set_row(table_id::trunks, trunk, {{name, value}});
    }
    int nth_line = 0;
    for (const co_line_row& l : trunk_a_lines) {
        // Every line is an account of the domain too.
        const std::string name = "line" + std::to_string(++nth_line);
        int32_t account = create_user(domain, 0, {str(name.c_str())}, str("colines"), true, false).to_int();
        int32_t line = memory_table(table_id::colines).new_row(false);
        set_row(table_id::users, account, {{"id", std::to_string(line)}});
        set_row(table_id::colines, line,
                {{"trunk", std::to_string(trunk_ids[0])}, {"on", l.on}, {"ov", l.ov}, {"oh", l.oh}});
    }
    int32_t plan = memory_table(table_id::dial_plan).new_row(false);
    set_row(table_id::dial_plan, plan, {{"name", "outside"}, {"domain", std::to_string(domain)}});
    for (int i = 0; i < 2; ++i) {
        int32_t rule = memory_table(table_id::dial_plan_entry).new_row(false);
        set_row(table_id::dial_plan_entry, rule,
                {{"id", std::to_string(plan)},
                 {"preference", i == 0 ? "10" : "20"},
                 {"trunk", std::to_string(trunk_ids[i])},
                 {"pattern", "*"},
                 {"replacement", ""}});
    }
    set_row(table_id::domains, domain, {{"default_dialplan", std::to_string(plan)}});
    if (more_rows) more_rows(domain);
}

class trunk_call : public phone_set {
protected:
    void SetUp() override {
        trunk_a_cells.clear();
        domain_cells.clear();
        ext202_cells.clear();
        dialled = "004930123456";
        trunk_a_lines.clear();
        plan_rates.clear();
        dnc_of_201.clear();
        more_rows = nullptr;
        if (run_command("command -v kamailio").empty() || run_command("command -v sipp").empty())
            GTEST_SKIP() << "kamailio or sipp is not installed";
        const int base = free_port_block(phone_ports_start(), 24, 40);
        ASSERT_NE(base, 0) << "no free local ports for the peers";
        ports = {base, base + 1, base + 2, base + 3, base + 4, base + 20};
        char home[PATH_MAX];
        ASSERT_TRUE(getcwd(home, sizeof home));
        dir = std::string(home) + "/provider";
        const std::vector<std::string> provider =
            write_kamailio_provider(dir, ports.kamailio, {"a:pw-a", "b:pw-b", "004930123456:secret-far"},
                                    provider_route(ports.uas_a, ports.uas_b));
        ASSERT_FALSE(provider.empty());
        ASSERT_TRUE(kamailio.start(provider, dir + "/kamailio.log"));
        for (int n = 0; n < 200 && !udp_port_bound(ports.kamailio); ++n) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(udp_port_bound(ports.kamailio)) << provider_log();
    }

    std::string provider_log() const { return case_file_text(dir + "/kamailio.log"); }
    int provider_count(const std::string& text) const {
        std::string log = provider_log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    // Starts the server with trunk A's failover (and the settings
    // elements); both trunks registered.
    void start_server(const char* failover, int lane, const std::string& settings = "") {
        failover_a = failover;
        int saved_before = provider_count("REGISTER saved");
        ASSERT_TRUE(server.start("server_" + std::to_string(lane), real_call_server_port(lane), add_trunks_and_plan,
                                 "<log_event_trunk>8</log_event_trunk>" + settings))
            << case_file_text(server.dir + "/server.log");
        for (int n = 0; n < 200 && provider_count("REGISTER saved") < saved_before + 2; ++n)
            std::this_thread::sleep_for(50ms);
        ASSERT_EQ(provider_count("REGISTER saved"), saved_before + 2)
            << "both trunks registered: " << provider_log() << server.lines_with("runk");
    }

    // A UAS on the port, in the background; what it sends and receives goes
    // to dir/<name>_messages.log.
    FILE* start_uas(const std::string& name, int port, const std::string& body, int calls = 1) {
        const int media = ports.media + (port == ports.uas_a ? 4 : 8);
        std::ofstream(dir + "/" + name + ".xml") << scenario(body);
        FILE* p = popen(("sipp -sf " + dir + "/" + name + ".xml -m " + std::to_string(calls) + " -t u1 -i 127.0.0.1 -p " +
                         std::to_string(port) +
                         " -mp " + std::to_string(media) + " -nostdin -timeout 30s -recv_timeout 15000" +
                         " -trace_err -error_file " + dir + "/" + name + "_errors.log -trace_msg -message_file " + dir +
                         "/" + name + "_messages.log >/dev/null 2>&1; echo $?")
                            .c_str(),
                        "r");
        for (int n = 0; n < 100 && !udp_port_bound(port); ++n) std::this_thread::sleep_for(50ms);
        return p;
    }
    static int finished(FILE* p) {
        std::string r;
        char buf[64];
        while (fgets(buf, sizeof buf, p)) r += buf;
        pclose(p);
        return std::atoi(r.c_str());
    }

    // The extension's call, its answer `status` (183: prompts, then the
    // extension cancels; -1: refused before the challenge); `second`
    // places it from the ports of a second phone.
    std::string caller_command(const char* extension, int status, int talk_ms, bool second) {
        const std::string name = second ? "caller2" : "caller";
        std::string text =
            scenario(status < 0 ? refused_caller() : status == 183 ? prompted_caller() : caller(status, talk_ms));
        for (size_t at = text.find("004930123456@"); at != std::string::npos; at = text.find("004930123456@", at + 1))
            text.replace(at, 12, dialled);
        std::ofstream(dir + "/" + name + ".xml") << text;
        return "sipp -sf " + dir + "/" + name + ".xml -s " + extension + " -m 1 -t u1 -au " + extension +
               " -ap secret" + extension + " -auth_uri " + dialled + "@pbx.example -i 127.0.0.1 -p " +
               std::to_string(second ? ports.phone2 : ports.phone) + " -mp " +
               std::to_string(ports.media + (second ? 12 : 0)) + " 127.0.0.1:" + std::to_string(server.port) +
               " -aa -nostdin -timeout 30s -recv_timeout 15000 -trace_err -error_file " + dir + "/" + name +
               "_errors.log >/dev/null 2>&1; echo $?";
    }
    int place_call(const char* extension, int status, int talk_ms = 300, bool second = false) {
        return std::atoi(run_command(caller_command(extension, status, talk_ms, second)).c_str());
    }

    std::string logs() const {
        return "\nprovider: " + provider_log().substr(0, 6000) + "\ncaller: " +
               case_file_text(dir + "/caller_errors.log").substr(0, 3000) +
               case_file_text(dir + "/caller2_errors.log").substr(0, 3000) +
               "\nuas a: " + case_file_text(dir + "/uas_a_errors.log").substr(0, 3000) +
               "\nuas b: " + case_file_text(dir + "/uas_b_errors.log").substr(0, 3000) + "\nserver: " +
               server.lines_with("runk") + server.call_lines();
    }

    std::string dir;
    peer_process kamailio;
};

std::string request_line() {
    return "INVITE sip:004930123456@127.0.0.1:" + std::to_string(ports.kamailio) + ";user=phone SIP/2.0";
}

}  // namespace

// 201 (caller ID shown) and then 202 (withheld) call out over trunk A: the
// provider's 407 is answered with the trunk's credentials, the UAS gets the
// rule's Request-URI with the caller's identity or with Privacy "id" and
// no P-Asserted-Identity, and History-Info names the number dialled (index
// 1) and the trunk's target (1.1); the UAS rings and answers, and the
// extension's BYE ends both legs.
TEST_F(trunk_call, an_extension_calls_out_through_the_first_trunk_with_the_trunks_headers) {
    ASSERT_NO_FATAL_FAILURE(start_server("", 7));
    struct caller_case {
        const char* extension;
        std::vector<header_check> checks;
    };
    const caller_case cases[] = {
        {"201",
         {{"ruri", request_line()},
          {"from", "From: \"Ann\" <sip:[+]?[0-9]*4930201@127.0.0.1"},
          {"pai", "P-Asserted-Identity: \"Ann\" <sip:[+]?[0-9]*4930201@127.0.0.1"},
          {"privacy", "Privacy:", true},
          {"dialled", "History-Info: <sip:004930123456@pbx.example>;index=1[^0-9.]"},
          {"history", "<sip:004930123456@127.0.0.1:[0-9]+;user=phone>;index=1.1[^0-9.]"}}},
        {"202",
         {{"ruri", request_line()},
          {"pai", "P-Asserted-Identity", true},
          {"privacy", "Privacy: id"},
          {"history", ";index=1.1[^0-9.]"}}},
    };
    int nth = 0;
    for (const caller_case& c : cases) {
        SCOPED_TRACE(c.extension);
        FILE* a = start_uas("uas_a", ports.uas_a, uas(c.checks, 200, ""));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(place_call(c.extension, 200), 0) << "the call connected and ended" << logs();
        EXPECT_EQ(finished(a), 0) << "trunk A's UAS got the headers and the BYE" << logs();
        ++nth;
        std::string ended = "Call " + std::to_string(nth) + ": Last leg disconnected";
        for (int n = 0; n < 100 && server.log_count(ended) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.log_count_within(ended, 10, 1), 1) << logs();
    }
    EXPECT_EQ(provider_count("INVITE challenged"), 2) << "each INVITE was challenged once" << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 2) << logs();
}

// The messages aiosmtpd received whose text holds `needle` (the bodies are
// Base64, the subjects plain).
int mails_with(const std::string& dir, const std::string& needle) {
    int n = 0;
    for (int i = 1; access((dir + "/" + std::to_string(i) + ".json").c_str(), F_OK) == 0; ++i)
        n += case_file_text(dir + "/" + std::to_string(i) + ".eml").find(needle) != std::string::npos;
    return n;
}

// Trunk A's UAS fails the call; trunk A's "failover" decides whether
// trunk B gets it (its target a sibling of the failed one in History-Info:
// 1.2 beside 1.1), with the failure notice mailed to the administrators,
// or the extension gets the failure with its reason phrase.
TEST_F(trunk_call, a_failed_trunk_call_fails_over_as_the_trunk_allows) {
    mkdir("mail", 0755);
    peer_process mail;
    ASSERT_TRUE(mail.start({"/usr/bin/python3", std::string(CALVORN_SOURCE_DIR) + "/tests/interfaces/aiosmtpd_sink.py",
                            "plain", "mail/port", "mail"},
                           "mail/sink.out"));
    const std::string mail_port = wait_for_file("mail/port", mail);
    ASSERT_FALSE(mail_port.empty()) << case_file_text("mail/sink.out");
    const std::string settings = "<email_smtp>127.0.0.1:" + mail_port +
                                 "</email_smtp><email_from>pbx@example.com</email_from>"
                                 "<email_list_performance>admin@example.com</email_list_performance>";
    struct failover_case {
        int status;
        const char* reason;
        const char* failover;
        int caller_gets;
    };
    const failover_case cases[] = {
        {503, "Service Unavailable", "only_5xx", 200},
        {486, "Busy Here", "except_busy", 486},
        {404, "Not Found", "only_5xx", 404},
    };
    int lane = 1;
    for (const failover_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.failover);
        ASSERT_NO_FATAL_FAILURE(start_server(c.failover, lane++, settings));
        FILE* a = start_uas("uas_a", ports.uas_a, uas({{"ruri", request_line()}}, c.status, c.reason));
        FILE* b = c.caller_gets == 200
                      ? start_uas("uas_b", ports.uas_b,
                                  uas({{"dialled", "History-Info: <sip:004930123456@pbx.example>;index=1[^0-9.]"},
                                           {"history", "<sip:004930123456@127.0.0.1:[0-9]+;user=phone>;index=1.2[^0-9.]"}},
                                      200, ""))
                      : nullptr;
        EXPECT_EQ(place_call("201", c.caller_gets), 0) << logs();
        EXPECT_EQ(finished(a), 0) << logs();
        if (b) {
            EXPECT_EQ(finished(b), 0) << "trunk B took the call" << logs();
            for (int n = 0; n < 100 && mails_with("mail", "trunk-a@pbx.example") == 0; ++n)
                std::this_thread::sleep_for(100ms);
        }
        server.stop();
    }
    EXPECT_EQ(mails_with("mail", "trunk-a@pbx.example"), 1) << "one failure notice, for the one failover";
}

// The domain's trunk-call limit of 1 with one trunk call up refuses the
// second call with 403; an extension that may only reach its mailbox is
// refused at its first INVITE; the provider sees one INVITE.
TEST_F(trunk_call, the_domains_limit_and_the_outbound_permission_refuse_calls) {
    domain_cells = {{"max_trunk_calls", "1"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 3));
    FILE* a = start_uas("uas_a", ports.uas_a, uas({{"ruri", request_line()}}, 200, ""));
    FILE* first = popen(caller_command("201", 200, 3000, false).c_str(), "r");
    ASSERT_NE(first, nullptr);
    for (int n = 0; n < 200 && provider_count("INVITE of a relayed") == 0; ++n) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(provider_count("INVITE of a relayed"), 1) << logs();
    EXPECT_EQ(place_call("202", 403, 300, true), 0) << "the second trunk call is refused" << logs();
    EXPECT_EQ(server.log_count_within("Domain pbx.example has already 1 trunk calls, rejecting additional outbound call "
                               "because of maximum 1", 10, 1), 1)
        << logs();
    EXPECT_EQ(place_call("203", -1, 0, true), 0) << "203 may not call out" << logs();
    EXPECT_EQ(finished(first), 0) << "the first call went on" << logs();
    EXPECT_EQ(finished(a), 0) << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 1) << logs();
}

// Trunk A's UAS never answers: after the trunk's request time-out of 5 s
// the call counts as failed with 408, which "only_5xx" lets fail over to
// trunk B; the answer there cancels A's INVITE.
TEST_F(trunk_call, a_trunk_that_does_not_answer_in_time_fails_over) {
    trunk_a_cells = {{"request_timeout", "5"}};
    ASSERT_NO_FATAL_FAILURE(start_server("only_5xx", 4));
    FILE* a = start_uas("uas_a", ports.uas_a, silent_uas());
    FILE* b = start_uas("uas_b", ports.uas_b, uas({{"history", ";index=1.2[^0-9.]"}}, 200, ""));
    EXPECT_EQ(place_call("201", 200), 0) << logs();
    EXPECT_EQ(finished(b), 0) << "trunk B took the call" << logs();
    EXPECT_EQ(finished(a), 0) << "trunk A's INVITE was cancelled" << logs();
    EXPECT_EQ(server.log_count_within("Setting request timeout to 5", 10, 1), 1) << logs();
}

// 201 calls 202 (baresip phones), whose desk phone rings without answering
// and whose cell number (reached over trunk A) rings "cell_time" 3 s after
// the desk phone: the cell phone's answer wins and the desk phone gets
// CANCEL as completed elsewhere.  A caller in "cell_never", and
// "disable_cell" "true", leave the cell phone alone: the provider sees no
// INVITE while the desk phone rings until the caller gives up.
TEST_F(trunk_call, cell_phones_ring_through_the_provider_after_their_delay) {
    if (baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed";
    struct cell_case {
        const char* column;
        const char* value;
        bool cell_rings;
    };
    const cell_case cases[] = {{"cell_time", "3", true}, {"cell_never", "*", false}, {"disable_cell", "true", false}};
    int lane = 1;
    for (const cell_case& c : cases) {
        SCOPED_TRACE(c.column);
        ext202_cells = {{"cell_dis", "004930123456"}, {"cell_time", "3"}, {c.column, c.value}};
        const int relayed_before = provider_count("INVITE of a relayed");
        ASSERT_NO_FATAL_FAILURE(start_server("", lane++));
        FILE* a = c.cell_rings ? start_uas("uas_a", ports.uas_a, uas({{"ruri", request_line()}}, 200, "")) : nullptr;
        peer_process desk, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 30));
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 10, "202"));
        const seen_at rung = wait_seen(phone_log("202"), "INVITE sip:202", 10);
        ASSERT_TRUE(rung.found) << phone_logs() << logs();
        if (c.cell_rings) {
            const seen_at cell =
                wait_seen([&] { return provider_count("INVITE of a relayed") > relayed_before; }, 10);
            ASSERT_TRUE(cell.found) << phone_logs() << logs();
            // The delay runs from the server's INVITE to the desk phone,
            // which the phone logs a moment later (a few hundred
            // milliseconds on a loaded machine); at once would be well
            // under a second.
            EXPECT_GE(cell.at - rung.before, 2500ms) << "the cell phone rings after its delay";
            EXPECT_TRUE(file_holds(phone_log("202"), "Reason: SIP;cause=200;text=\"Call completed elsewhere\"", 10))
                << phone_logs() << logs();
            EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
            EXPECT_EQ(finished(a), 0) << "the cell phone answered and got the BYE" << phone_logs() << logs();
        } else {
            EXPECT_TRUE(file_holds(phone_log("202"), "CANCEL sip:202", 15)) << "the caller gave up" << phone_logs()
                                                                             << logs();
        }
        EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
        EXPECT_EQ(provider_count("INVITE of a relayed") - relayed_before, c.cell_rings ? 1 : 0) << logs();
        // The phones first: each un-REGISTERs as it quits.
        desk.stop();
        caller.stop();
        server.stop();
    }
}

// The other way round: 202's desk phone answers (told to by its console)
// once its cell number, reached over trunk A, rings.  The desk phone's
// answer wins: the cell phone's UAS gets CANCEL as completed elsewhere, and
// 201 and 202 hear each other's tones.
TEST_F(trunk_call, the_desk_phones_answer_cancels_the_ringing_cell_phone) {
    if (baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed";
    ext202_cells = {{"cell_dis", "004930123456"}, {"cell_time", "3"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 4));
    FILE* a = start_uas("uas_a", ports.uas_a,
                        silent_uas({{"reason", "Reason: SIP;cause=200;text=\"Call completed elsewhere\""}}, true));
    peer_process desk, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 30, "", true));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 14, "202"));
    ASSERT_TRUE(file_holds(phone_log("202"), "INVITE sip:202", 10)) << phone_logs() << logs();
    ASSERT_TRUE(file_holds(dir + "/uas_a_messages.log", "SIP/2.0 180 Ringing", 15))
        << "the cell phone rings" << phone_logs() << logs();
    phone_console(console_port(0)).send("/accept\n");
    EXPECT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_EQ(finished(a), 0) << "the cell phone got CANCEL as completed elsewhere" << logs()
                              << case_file_text(dir + "/uas_a_messages.log");
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 1) << logs();
    const std::string heard_by_201 = baresip_heard(phone_dir("201")), heard_by_202 = baresip_heard(phone_dir("202"));
    EXPECT_EQ(heard_by_201.substr(0, 4), "440 ") << heard_by_201 << phone_logs();
    EXPECT_EQ(heard_by_202.substr(0, 5), "1000 ") << heard_by_202 << phone_logs();
}

// The cell-call code "*00" and 202: only 202's cell numbers that are not
// kept out ("cell_in" ones are) ring, through the provider; the first
// answers.
TEST_F(trunk_call, a_cell_prefix_call_rings_only_the_numbers_not_kept_out) {
    dialled = "*00202";
    domain_cells = {{"code_callcell", "*00"}};
    ext202_cells = {{"cell_dis", "004930123456"}, {"cell_in", "004930999999"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 5));
    FILE* a = start_uas("uas_a", ports.uas_a, uas({{"ruri", request_line()}}, 200, ""));
    EXPECT_EQ(place_call("201", 200), 0) << logs();
    EXPECT_EQ(finished(a), 0) << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 1) << "only the number not kept out" << logs();
}

// A provider's caller dials 4930201, a DID of trunk A: Kamailio forwards the
// INVITE to the Contact trunk A registered, with the DID in To; trunk A's
// rule takes the number from To, which names extension 201, and baresip
// registered as 201 answers.  While the call is up its trunk leg counts in
// the domain's trunk calls: with a limit of one, 202's call out is refused.
TEST_F(trunk_call, a_call_to_a_did_of_the_trunk_rings_the_extension_and_counts_as_a_trunk_call) {
    if (baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed";
    trunk_a_cells = {{"dial_extension", "!(.*)!\\1!t!"}};
    domain_cells = {{"max_trunk_calls", "1"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 5));
    const int phone_ports = free_port_block(phone_ports_start(), 12, 40);
    ASSERT_NE(phone_ports, 0) << "no free local ports for the phone";
    ASSERT_TRUE(write_baresip_phone(dir + "/phone", phone_ports, phone_ports + 2,
                                    baresip_extension_account("201", server.port, true, "auto"), 440));
    peer_process phone;
    ASSERT_TRUE(phone.start(baresip_command(dir + "/phone", {"-t", "30"}), dir + "/phone.log"));
    ASSERT_TRUE(file_holds(dir + "/phone.log", "} 200 ", 10)) << "baresip registered as 201: "
                                                               << case_file_text(dir + "/phone.log");

    std::ofstream(dir + "/provider_caller.xml") << scenario(provider_caller_scenario("a", "4930201", 3000));
    FILE* caller = popen(("sipp -sf " + dir + "/provider_caller.xml -m 1 -t u1 -i 127.0.0.1 -p " +
                          std::to_string(ports.uas_b) + " -mp " + std::to_string(ports.media + 8) + " 127.0.0.1:" +
                          std::to_string(ports.kamailio) + " -nostdin -timeout 30s -recv_timeout 15000 -trace_err " +
                          "-error_file " + dir + "/uas_b_errors.log >/dev/null 2>&1; echo $?")
                             .c_str(),
                         "r");
    ASSERT_NE(caller, nullptr);
    const std::string phone_log = dir + "/phone.log";
    EXPECT_TRUE(file_holds(phone_log, "Call established", 15)) << "baresip answered" << case_file_text(phone_log)
                                                                << logs();
    EXPECT_EQ(place_call("202", 403, 300, true), 0) << "the second trunk call is refused" << logs();
    EXPECT_EQ(server.log_count_within("Domain pbx.example has already 1 trunk calls", 10, 1), 1) << logs();
    EXPECT_EQ(finished(caller), 0) << "the provider's caller was answered and ended the call" << logs();
    EXPECT_EQ(provider_count("INVITE to trunk A forwarded"), 1) << logs();
    EXPECT_EQ(provider_count("BYE relayed in the dialog"), 1) << logs();
    EXPECT_TRUE(file_holds(phone_log, "terminated", 10)) << case_file_text(phone_log);
}

// Extension 201 (baresip, 1000 Hz) dials 004930123456 out over trunk A; the
// provider knows the number as its subscriber (baresip registered at
// Kamailio, 440 Hz) and forwards the INVITE there.  Each phone hears the
// other's tone, and the BYE of the side that quits first ends the call
// at the other side too.
TEST_F(trunk_call, tones_cross_an_outbound_trunk_call_and_either_sides_bye_ends_it) {
    if (baresip_modules_dir().empty())
        GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("", 6));
    const int phone_ports = free_port_block(phone_ports_start(), 24, 40);
    ASSERT_NE(phone_ports, 0) << "no free local ports for the phones";
    struct ending {
        const char* who;
        int caller_seconds, far_seconds;
    };
    const ending endings[] = {{"the extension hangs up", 5, 9}, {"the far end hangs up", 9, 5}};
    int nth = 0;
    for (const ending& e : endings) {
        SCOPED_TRACE(e.who);
        const std::string caller_dir = dir + "/caller", far_dir = dir + "/far";
        ASSERT_TRUE(write_baresip_phone(far_dir, phone_ports, phone_ports + 2,
                                        "<sip:004930123456@127.0.0.1>;auth_pass=secret-far;outbound=\"sip:127.0.0.1:" +
                                            std::to_string(ports.kamailio) +
                                            "\";regint=600;ptime=20;mwi=no;audio_codecs=PCMU;answermode=auto",
                                        440));
        ASSERT_TRUE(write_baresip_phone(caller_dir, phone_ports + 12, phone_ports + 14,
                                        baresip_extension_account("201", server.port, false, "manual"), 1000));
        const int saved = provider_count("REGISTER saved");
        peer_process far;
        ASSERT_TRUE(far.start(baresip_command(far_dir, {"-t", std::to_string(e.far_seconds)}), far_dir + ".log"));
        for (int n = 0; n < 100 && provider_count("REGISTER saved") == saved; ++n) std::this_thread::sleep_for(50ms);
        ASSERT_EQ(provider_count("REGISTER saved"), saved + 1) << "the far end registered" << logs();
        peer_process caller;
        ASSERT_TRUE(caller.start(baresip_command(caller_dir, {"-e", "/dial sip:004930123456@pbx.example", "-t",
                                  std::to_string(e.caller_seconds)}),
                                 caller_dir + ".log"));
        // The side that quits first sends its BYE; the call ends at the
        // other side while that one still runs.
        peer_process& first = e.caller_seconds < e.far_seconds ? caller : far;
        peer_process& second = e.caller_seconds < e.far_seconds ? far : caller;
        const std::string second_log = e.caller_seconds < e.far_seconds ? far_dir + ".log" : caller_dir + ".log";
        for (int n = 0; n < 150 && first.running(); ++n) std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(first.running());
        const std::string ended = "Call " + std::to_string(++nth) + ": Last leg disconnected";
        for (int n = 0; n < 150 && server.log_count(ended) == 0; ++n) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.log_count_within(ended, 10, 1), 1) << logs();
        EXPECT_TRUE(file_holds(second_log, "terminated", 15)) << "the BYE reached the other side";
        EXPECT_TRUE(second.running()) << "the other side did not wait for its own end";
        for (int n = 0; n < 150 && second.running(); ++n) std::this_thread::sleep_for(100ms);
        const std::string phones = "\ncaller: " + case_file_text(caller_dir + ".log") +
                                   "\nfar end: " + case_file_text(far_dir + ".log");
        EXPECT_EQ(provider_count("INVITE of a to a subscriber"), nth) << logs() << phones;
        const std::string heard_by_caller = baresip_heard(caller_dir), heard_far = baresip_heard(far_dir);
        EXPECT_EQ(heard_by_caller.substr(0, 4), "440 ") << heard_by_caller << phones << logs();
        EXPECT_EQ(heard_far.substr(0, 5), "1000 ") << heard_far << phones << logs();
    }
}

// Trunk A's CO lines.  With one line, which puts "tgrp=first" on the To
// URI: 202's call takes it, and while that call is up 204 finds no line
// free and, trunk A not failing over, is refused; trunk B never sees a
// call.  With one line that puts "otg=second" on the Request-URI: 201's
// call carries it there, and its To stays as it was.
TEST_F(trunk_call, co_lines_mark_the_calls_and_no_free_line_refuses_the_call) {
    trunk_a_lines = {{"tgrp", "first", "to"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 2));
    FILE* a = start_uas("uas_a", ports.uas_a,
                        uas({{"to_line", "\nTo: [^<]*<sip:004930123456@[^>]*;tgrp=first>"}, {"ruri", request_line()}},
                            200, ""));
    FILE* first = popen(caller_command("202", 200, 3000, true).c_str(), "r");
    ASSERT_NE(first, nullptr);
    for (int n = 0; n < 200 && provider_count("INVITE of a relayed") == 0; ++n) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(provider_count("INVITE of a relayed"), 1) << logs();
    EXPECT_EQ(place_call("204", 404), 0) << "no free CO line" << logs();
    EXPECT_EQ(finished(first), 0) << "202's call went on" << logs();
    EXPECT_EQ(finished(a), 0) << "the line's parameter on To" << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 1) << "204's call never left" << logs();
    server.stop();

    trunk_a_lines = {{"otg", "second", ""}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 3));
    a = start_uas("uas_a", ports.uas_a,
                  uas({{"ruri_line", "^INVITE sip:004930123456@127.0.0.1:[0-9]+;[^ ]*otg=second[; ]"},
                       {"to_plain", "tgrp=", true}},
                      200, ""));
    EXPECT_EQ(place_call("201", 200), 0) << logs();
    EXPECT_EQ(finished(a), 0) << "the line's parameter on the Request-URI" << logs();
}

// What the domain's billing plan and the caller's address book let
// through (the domain in Germany): the plan rates +4930 with a connection charge of 0.10 and 0.05
// per minute, so 201's credit of 0.15 covers the start of the call and
// 202's 0.14 does not (the "empty" prompt); 204, without credit of its
// own, calls on the domain's credit of 0.15, whose connection charge
// leaves it below the recharge level of 1, so "billing.js" is asked to
// refill with no request waiting ("id" 0); a plan without a rate for the
// number refuses it; a number on 201's do-not-call list gets its prompt.
// Only the calls that may go out reach the provider.
TEST_F(trunk_call, the_rate_the_credit_and_the_do_not_call_list_decide_whether_a_call_goes_out) {
    struct refusal_case {
        const char* rates;
        const char* dnc;
        const char* extension;
        int caller_gets;
        std::string log_line;
        const char* domain_credit;  // with a recharge level of 1 (none when empty)
    };
    const refusal_case cases[] = {
        {"Berlin,+4930,0.05,60,0.10\n", "", "201", 200, "", ""},
        {"Berlin,+4930,0.05,60,0.10\n", "", "202", 183, "Extension 202 has not enough credit for destination", ""},
        {"Berlin,+4930,0.05,60,0.10\n", "", "204", 200,
         R"(BILL {"id":0,"domain":"pbx.example","action":"refill"})", "0.15"},
        {"London,+44,0.05,60,0.10\n", "", "201", 404,
         "No rate found for destination sip:030123456@127.0.0.1:" + std::to_string(ports.kamailio) +
             ";user=phone on trunk trunk-a",
         ""},
        {"", "+4930123456", "201", 183, "is on to do-not-call list of the user", ""},
    };
    int lane = 1, relayed = 0;
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(std::string(c.extension) + " " + c.rates + c.dnc);
        plan_rates = c.rates;
        credit_201 = "0.15";
        credit_202 = "0.14";
        dnc_of_201 = c.dnc;
        domain_cells = {{"country_code", "49"}};  // the number in global form: +4930123456
        more_rows = nullptr;
        if (*c.domain_credit) {
            domain_cells.insert(domain_cells.end(), {{"credit", c.domain_credit}, {"recharge", "1"}});
            more_rows = [](int32_t) {
                store_system_file(str("billing.js"),
                                  str("system.bill = function (r) { console.log(1, 'BILL ' + JSON.stringify(r)); };"),
                                  access_tier::super_admin);
            };
        }
        ASSERT_NO_FATAL_FAILURE(start_server("", lane++, "<log_event_script>5</log_event_script>"));
        FILE* a = c.caller_gets == 200
                      ? start_uas("uas_a", ports.uas_a, uas({{"ruri", "^INVITE sip:[0-9]*30123456@"}}, 200, ""))
                                       : nullptr;
        EXPECT_EQ(place_call(c.extension, c.caller_gets), 0) << logs();
        if (a) {
            EXPECT_EQ(finished(a), 0) << logs();
            ++relayed;
        }
        if (!c.log_line.empty()) {
            EXPECT_EQ(server.log_count_within(c.log_line, 5), 1) << logs() << server.lines_with("BILL");
        }
        EXPECT_EQ(provider_count("INVITE of a relayed"), relayed) << logs();
        server.stop();
    }
}

// 201 calls 202 (baresip phones), whose phone rings without answering:
// after its "cfn_timeout" of 5 s the phone gets CANCEL and the call goes
// to its "cfn" 203, whose phone answers.  201's phone quits and its BYE
// ends the call.
TEST_F(trunk_call, no_answer_forwards_after_the_extensions_time_out) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ext202_cells = {{"cfn", "203"}, {"cfn_timeout", "5"}, {"mb_enable", "false"}};
    more_rows = [](int32_t domain) { set_extension_cells(domain, "203", {{"euse", ""}, {"mb_enable", "false"}}); };
    ASSERT_NO_FATAL_FAILURE(start_server("", 1));
    peer_process desk, forwarded, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(forwarded, 1, "203", "auto", 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 14, "202"));
    const seen_at rung = wait_seen(phone_log("202"), "INVITE sip:202", 10);
    ASSERT_TRUE(rung.found) << phone_logs() << logs();
    const seen_at cancelled = wait_seen(phone_log("202"), "CANCEL sip:202", 15);
    ASSERT_TRUE(cancelled.found) << phone_logs() << logs();
    // The time-out runs from the server's INVITE; the phone's log shows it
    // a scheduling delay later on a busy machine.
    EXPECT_GE(cancelled.at - rung.before, 5s - 250ms) << "not before the time-out";
    EXPECT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("203"), "terminated", 15)) << "the BYE reached 203" << phone_logs();
}

// 202 rings without answering and forwards nowhere: after its
// "cfn_timeout" of 5 s its phone gets CANCEL and the caller 201 the
// no-answer ending: 408 "Request Timeout" with camp-on off, else (201 is
// internal) the answer that offers the callback.
TEST_F(trunk_call, no_answer_without_forwarding_ends_the_call_or_offers_camp_on) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    struct ending_case {
        const char* camp_enabled;  // nullptr: the domain's default
        const char* caller_sees;
    };
    const ending_case cases[] = {{"false", "SIP/2.0 408 Request Timeout"}, {nullptr, "Call established"}};
    int lane = 2;
    for (const ending_case& c : cases) {
        SCOPED_TRACE(c.caller_sees);
        ext202_cells = {{"cfn_timeout", "5"}, {"mb_enable", "false"}};
        domain_cells.clear();
        if (c.camp_enabled) domain_cells = {{"camp_enabled", c.camp_enabled}};
        ASSERT_NO_FATAL_FAILURE(start_server("", lane++));
        peer_process desk, caller;
        ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "manual", 30));
        // The server arms the time-out after this moment (the caller has
        // not dialled yet), whenever 202's phone logs its INVITE.
        const auto dialling = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 12, "202"));
        const seen_at rung = wait_seen(phone_log("202"), "INVITE sip:202", 10);
        ASSERT_TRUE(rung.found) << phone_logs() << logs();
        const seen_at cancelled = wait_seen(phone_log("202"), "CANCEL sip:202", 15);
        ASSERT_TRUE(cancelled.found) << phone_logs() << logs();
        EXPECT_GE(cancelled.at - dialling, 5s) << "not before the time-out";
        EXPECT_TRUE(file_holds(phone_log("201"), c.caller_sees, 15)) << phone_logs() << logs();
        EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
        desk.stop();
        caller.stop();
        server.stop();
    }
}

// 202's phone (sipp) turns do-not-disturb on with its "as-feature-event"
// SUBSCRIBE (SetDoNotDisturb): 201's call takes the busy ending (486; no
// camp-on, no mailbox) and 202's baresip phone does not ring.  Then, 202
// still in DND, a caller that holds "disturb" on it rings it as usual.
TEST_F(trunk_call, do_not_disturb_ends_busy_unless_the_caller_may_disturb) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ext202_cells = {{"mb_enable", "false"}};
    domain_cells = {{"camp_enabled", "false"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 1));
    peer_process desk, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 30));
    std::ofstream(dir + "/subscribe.xml") << scenario(feature_subscribe(
        "202", "<SetDoNotDisturb><doNotDisturbOn>true</doNotDisturbOn></SetDoNotDisturb>"));
    ASSERT_EQ(std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + dir +
                                    "/subscribe.xml -m 1 -t u1 -au 202 -ap secret202 -auth_uri "
                                    "202@pbx.example -i 127.0.0.1 -p " +
                                    std::to_string(ports.phone) + " 127.0.0.1:" + std::to_string(server.port) +
                                    " -nostdin -timeout 10s -recv_timeout 5000 -trace_err -error_file " + dir +
                                    "/subscribe_errors.log >/dev/null 2>&1; echo $?")
                            .c_str()),
              0)
        << case_file_text(dir + "/subscribe_errors.log");
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 10, "202"));
    EXPECT_TRUE(file_holds(phone_log("201"), "SIP/2.0 486 ", 10)) << phone_logs() << logs();
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
    EXPECT_EQ(case_file_text(phone_log("202")).find("INVITE sip:"), std::string::npos) << "202's phone rang";
    desk.stop();
    caller.stop();
    server.stop();

    ext202_cells = {{"mb_enable", "false"}, {"dnd", "true"}};
    more_rows = [](int32_t domain) {
        id_set callers;
        callers.insert(find_account(domain, str("201")));
        new_public_group(domain, str("disturbers"), str("disturb"), callers);
    };
    ASSERT_NO_FATAL_FAILURE(start_server("", 2));
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 8, "202"));
    EXPECT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
}

// The intercom code "*90" and 202: of its three registrations the app
// (Contact "wrtc=true") and the one whose User-Agent holds "ZoIPer" (both
// sipp, answering nothing) are skipped, so 202's baresip phone, the one
// left, rings with the intercom tone (its header for baresip:
// "Answer-Mode: Auto") and answers.
TEST_F(trunk_call, intercom_rings_the_one_phone_left_with_the_intercom_tone) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    domain_cells = {{"code_intercom", "*90"}};
    more_rows = [](int32_t domain) {
        id_set callers;
        callers.insert(find_account(domain, str("201")));
        new_public_group(domain, str("intercom"), str("intercom"), callers);
    };
    ASSERT_NO_FATAL_FAILURE(start_server("", 3, "<log_event_app>9</log_event_app>"));
    struct skipped_phone {
        const char* agent;
        int contact_port;
        const char* parameters;
    };
    for (const skipped_phone& p : {skipped_phone{"browser", ports.phone, ";wrtc=true"},
                                   skipped_phone{"Acme ZoIPer 5", ports.phone2, ""}}) {
        std::ofstream(dir + "/register.xml") << scenario(sipp_register("202", p.contact_port, p.agent, p.parameters));
        ASSERT_EQ(std::atoi(run_command("sipp" + sipp_media_option() + " -sf " + dir +
                                        "/register.xml -m 1 -t u1 -au 202 -ap secret202 -i "
                                        "127.0.0.1 -p " +
                                        std::to_string(ports.uas_b) + " 127.0.0.1:" + std::to_string(server.port) +
                                        " -nostdin -timeout 10s -recv_timeout 5000 -trace_err -error_file " + dir +
                                        "/register_errors.log >/dev/null 2>&1; echo $?")
                                .c_str()),
                  0)
            << p.agent << ": " << case_file_text(dir + "/register_errors.log");
    }
    peer_process desk, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 30));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 8, "*90202"));
    EXPECT_TRUE(file_holds(phone_log("202"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << phone_logs() << logs();
    EXPECT_NE(case_file_text(phone_log("202")).find("Answer-Mode: Auto"), std::string::npos) << phone_logs();
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
    EXPECT_EQ(server.log_count_within("is an app and will not be called during intercom", 10, 1), 1) << server.call_lines();
    EXPECT_EQ(server.log_count_within("matches zoiper and will not be called during intercom", 10, 1), 1) << server.call_lines();
}

// Click-to-dial from the remote-call page with "connect" "true" (201's SIP
// password as the page's password): 201's desk phone rings as an intercom
// call and answers by itself, and the destination is then dialled out over
// trunk A with 201's identity; the end of the phone's tone ends the call.
TEST_F(trunk_call, click_to_dial_rings_the_user_as_intercom_then_dials_out_through_the_trunk) {
    if (baresip_modules_dir().empty() || run_command("command -v curl").empty())
        GTEST_SKIP() << "baresip or curl is not installed";
    const int web_port = ports.kamailio + 23;
    ASSERT_NO_FATAL_FAILURE(start_server("", 4, "<ip_http_port>" + std::to_string(web_port) + "</ip_http_port>"));
    FILE* a = start_uas("uas_a", ports.uas_a,
                        uas({{"ruri", request_line()}, {"from", "From: \"Ann\" <sip:[+]?[0-9]*4930201@127.0.0.1"}},
                            200, ""));
    ASSERT_NE(a, nullptr);
    peer_process phone;
    ASSERT_NO_FATAL_FAILURE(start_phone(phone, 0, "201", "auto", 40, "", false, 0, 5));
    // The page's own file is not among the shipped web files: its answer
    // (the file or 404) says nothing about the call.
    const std::string page = run_command("timeout 30 curl -s -o /dev/null -w '%{http_code}' 'http://127.0.0.1:" +
                                         std::to_string(web_port) +
                                         "/remote_call.htm?user=201%40pbx.example&password=secret201&dest=004930123456"
                                         "&connect=true'");
    EXPECT_TRUE(file_holds(phone_log("201"), "Call established", 15)) << "page: " << page << phone_logs() << logs();
    EXPECT_NE(case_file_text(phone_log("201")).find("Answer-Mode: Auto"), std::string::npos) << phone_logs();
    EXPECT_EQ(finished(a), 0) << "trunk A's UAS got the call, answered it and got the BYE" << logs();
    EXPECT_TRUE(call_ended(1)) << phone_logs() << logs();
    EXPECT_EQ(provider_count("INVITE of a relayed"), 1) << logs();
}

namespace {

// The seconds of audio that the phone has decoded, from its console's
// "/audio_debug" (the "time" of its "rx:" part); -1 without an answer in
// 10 s.
double decoded_seconds(phone_console& console) {
    const size_t from = console.printed().size();
    console.send("/audio_debug\n");
    for (int n = 0; n < 100; ++n) {
        const std::string& text = console.printed();
        const size_t rx = text.find(" rx:", from);
        const size_t end = rx == std::string::npos ? rx : text.find("jitter buffer debug", rx);
        if (end != std::string::npos) {
            const size_t time = text.find("time = ", rx);
            return time < end ? std::strtod(text.c_str() + time + 7, nullptr) : -1;
        }
        std::this_thread::sleep_for(100ms);
    }
    return -1;
}

// Waits (30 s at most) until the phone has decoded `seconds` of audio in
// all; the seconds decoded then.
double decoded_up_to(phone_console& console, double seconds) {
    double decoded = decoded_seconds(console);
    for (int n = 0; n < 60 && decoded < seconds; ++n) {
        std::this_thread::sleep_for(500ms);
        decoded = decoded_seconds(console);
    }
    return decoded;
}

}  // namespace

// 201 (sending 1000 Hz) calls 202 (440 Hz), which answers and holds with
// baresip's /hold: its sendonly re-INVITE is answered recvonly and 201
// hears the domain's music on hold (audio_moh/moh.wav, 700 Hz here)
// instead of 202.  /resume reconnects them: 201 hears 202 again and 202
// decodes 201's audio again (read from its console: baresip 1.0 leaves its
// recorder out of the receiving pipeline once it has held, so 202's
// recording ends at the hold).  The call's records add up to the held
// time in "dh": the server's time from the hold to the resume, each of
// which came after 202 was told and before 202 had the answer.
TEST_F(trunk_call, hold_plays_the_music_to_the_other_party_and_resume_reconnects) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ext202_cells = {{"mb_enable", "false"}};
    ASSERT_NO_FATAL_FAILURE(start_server("", 1));
    ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
    ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
    peer_process desk, caller;
    ASSERT_NO_FATAL_FAILURE(start_phone(desk, 0, "202", "auto", 120, "", true));
    phone_console console(console_port(0));
    ASSERT_NO_FATAL_FAILURE(start_phone(caller, 2, "201", "manual", 120, "202"));
    ASSERT_TRUE(file_holds(phone_log("202"), "Call established", 30)) << phone_logs() << logs();
    // Three seconds of each other's tones before the hold.
    const double talked = decoded_up_to(console, 3.0);
    EXPECT_GE(talked, 3.0) << console.printed();
    seen_moment held{seconds_now(), 0};
    console.send("/hold\n");
    EXPECT_TRUE(file_holds(phone_log("202"), "a=recvonly", 30)) << "the hold was answered" << phone_logs();
    held.before = seconds_now();
    std::this_thread::sleep_for(5s);  // the hold's length: 201 hears the music meanwhile
    // The resume's re-INVITE and its answer each say a=sendrecv.
    const int sendrecv = phone_count("202", "a=sendrecv");
    seen_moment resumed{seconds_now(), 0};
    console.send("/resume\n");
    for (int n = 0; n < 300 && phone_count("202", "a=sendrecv") < sendrecv + 2; ++n) std::this_thread::sleep_for(100ms);
    resumed.before = seconds_now();
    EXPECT_GE(phone_count("202", "a=sendrecv"), sendrecv + 2) << "the resume was answered" << phone_logs();
    const double decoded_at_resume = decoded_seconds(console);
    const double decoded_later = decoded_up_to(console, decoded_at_resume + 2.0);
    EXPECT_TRUE(console.shows("audio dir=sendrecv")) << console.printed();
    EXPECT_GE(decoded_later - decoded_at_resume, 2.0) << "202 decodes 201's audio after the resume\n"
                                                      << console.printed();
    // And 201 hears 202 again, for two seconds, before the call ends.
    const auto hears_202_again = [this] {
        return runs_in_order(baresip_tones_heard(phone_dir("201"), {440, 700, 1000}), {440, 700, 440}, 4);
    };
    for (int n = 0; n < 60 && !hears_202_again(); ++n) std::this_thread::sleep_for(500ms);
    console.send("/hangup\n");
    ASSERT_TRUE(call_ended(1)) << phone_logs() << logs();
    const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {440, 700, 1000});
    EXPECT_TRUE(runs_in_order(heard_by_201, {440, 700, 440}, 4)) << tones_text(heard_by_201) << phone_logs() << logs();
    const std::vector<int> heard_by_202 = baresip_tones_heard(phone_dir("202"), {1000, 440});
    EXPECT_TRUE(runs_in_order(heard_by_202, {1000}, 4)) << tones_text(heard_by_202);
    server.stop();

    // The call's records, read from the server's directory.
    char home[PATH_MAX];
    ASSERT_TRUE(getcwd(home, sizeof home));
    ASSERT_EQ(chdir(server.dir.c_str()), 0);
    init_tables();
    disk_table& records = disk_table_of(table_id::cdri);
    int64_t held_ms = 0;
    for (int row : records.select(str("d"), str(find_domain_exact(str("pbx.example")), 0)))
        held_ms += records.get(row, str("dh")).to_int();
    ASSERT_EQ(chdir(home), 0);
    EXPECT_TRUE(lasted_between(static_cast<double>(held_ms) / 1000, held, resumed, 0.25));
}

// 201 calls the provider's subscriber over trunk A (as above), and the far
// end holds with baresip's /hold and resumes: the server ignores a hold
// from a trunk leg ("Ignore call hold from trunk"), so 201 never hears the
// music on hold (700 Hz here) and the call goes on as before.
TEST_F(trunk_call, a_hold_from_a_trunk_leg_changes_nothing) {
    if (baresip_modules_dir().empty()) GTEST_SKIP() << "baresip is not installed";
    ASSERT_NO_FATAL_FAILURE(start_server("", 6));
    ASSERT_EQ(mkdir((server.dir + "/audio_moh").c_str(), 0755), 0);
    ASSERT_TRUE(write_tone_wav(server.dir + "/audio_moh/moh.wav", 700));
    const int phone_ports = free_port_block(phone_ports_start(), 27, 40);
    ASSERT_NE(phone_ports, 0) << "no free local ports for the phones";
    const std::string caller_dir = dir + "/caller", far_dir = dir + "/far";
    ASSERT_TRUE(write_baresip_phone(far_dir, phone_ports, phone_ports + 2,
                                    "<sip:004930123456@127.0.0.1>;auth_pass=secret-far;outbound=\"sip:127.0.0.1:" +
                                        std::to_string(ports.kamailio) +
                                        "\";regint=600;ptime=20;mwi=no;audio_codecs=PCMU;answermode=auto",
                                    440));
    std::ofstream(far_dir + "/config", std::ios::app) << baresip_console_config(phone_ports + 26);
    ASSERT_TRUE(write_baresip_phone(caller_dir, phone_ports + 12, phone_ports + 14,
                                    baresip_extension_account("201", server.port, false, "manual"), 1000));
    const int saved = provider_count("REGISTER saved");
    peer_process far, caller;
    ASSERT_TRUE(far.start(baresip_command(far_dir, {"-s", "-t", "120"}), far_dir + ".log"));
    for (int n = 0; n < 100 && provider_count("REGISTER saved") == saved; ++n) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(provider_count("REGISTER saved"), saved + 1) << "the far end registered" << logs();
    phone_console console(phone_ports + 26);
    ASSERT_TRUE(caller.start(baresip_command(caller_dir, {"-e", "/dial sip:004930123456@pbx.example", "-t", "120"}),
                             caller_dir + ".log"));
    ASSERT_TRUE(file_holds(far_dir + ".log", "Call established", 30)) << case_file_text(far_dir + ".log") << logs();
    const std::vector<int> tones = {440, 700, 1000};
    tones_heard_once(caller_dir, tones, holds_windows(440, 4));
    console.send("/hold\n");
    for (int n = 0; n < 100 && server.log_count("Ignore call hold from trunk") == 0; ++n)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.log_count_within("Ignore call hold from trunk", 10, 1), 1) << case_file_text(far_dir + ".log") << logs();
    // Held, from the server's word that it ignores the hold: the fault
    // would be music at 201, watched for 4 s; then the talk goes on until
    // 201 has heard the far end for four seconds in all.
    tones_heard_once(caller_dir, tones, holds_windows(700, 1), 4);
    console.send("/resume\n");
    tones_heard_once(caller_dir, tones, holds_windows(440, 8));
    console.send("/hangup\n");
    ASSERT_TRUE(call_ended(1)) << logs();
    const std::vector<int> heard_by_201 = baresip_tones_heard(caller_dir, {440, 700, 1000});
    EXPECT_EQ(windows_of(heard_by_201, 0, 700), 0) << "no music " << tones_text(heard_by_201);
    EXPECT_GE(windows_of(heard_by_201, 0, 440), 8) << tones_text(heard_by_201);
    EXPECT_EQ(baresip_heard(far_dir).substr(0, 4), "1000") << "the far end hears 201";
}

namespace {

// Calling card 500 of the domain, with the case's number style; extension
// 201's PIN is 4711; the card's do-not-call entry (none when empty).
std::string card_autodial, card_dnc;
int32_t card_dnc_entry = 0;
void add_calling_card(int32_t domain) {
    int32_t card = create_user(domain, 0, {str("500")}, str("callingcards"), true, false).to_int();
    int32_t row = memory_table(table_id::callingcards).new_row(false);
    set_row(table_id::users, card, {{"id", std::to_string(row)}});
    set_row(table_id::callingcards, row, {{"autodial", card_autodial}, {"callback", "false"}});
    int32_t a201 = find_account(domain, str("201"));
    set_row(table_id::extensions, memory_table(table_id::users).get(a201, str("id")).to_int(), {{"mb_pin", "4711"}});
    card_dnc_entry = 0;
    if (card_dnc.empty()) return;
    card_dnc_entry = memory_table(table_id::adrbook).new_row(false);
    set_row(table_id::adrbook, card_dnc_entry,
            {{"domain", std::to_string(domain)}, {"user", std::to_string(card)}, {"number", card_dnc}, {"dnc", "true"}});
}

// The server's BYE, answered.
const std::string server_bye = "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok();

}  // namespace

// 201 (sipp, with RFC 4733 keys) calls calling card 500, which answers
// with its prompts: the keys name the extension, its PIN and the number,
// which goes out through trunk A to the provider's UAS.
//  - "#" ends the number; "nanpa" dials an eleven-digit number beginning
//    with 1 at its last digit; "row" dials five seconds after the last key.
//  - Three wrong PINs end the call (the server's BYE to the answered call).
//  - The PIN keyed in during the connected call ends the far end (its BYE)
//    and brings back the number prompt: the next number goes out again.
//  - A number on the card's do-not-call list gets the "dncu" prompt; key 1
//    clears the mark, and the call ends after "dnc2".
TEST_F(trunk_call, a_calling_card_caller_keys_extension_pin_and_number) {
    struct card_case {
        const char* why;
        const char* autodial;
        std::vector<int> keys;  // key codes, -1 a second of silence
        const char* ruri;       // what the UAS must get; none when null
        int uas_calls;
        int hold_ms;            // the caller hangs up once the UAS has its call's ACK, or after this
        std::string end;
        const char* log_line;
        const char* dnc;
    };
    auto codes = [](const std::string& text) {
        std::vector<int> out;
        for (char c : text) out.push_back(c == '*' ? 10 : c == '#' ? 11 : c == ' ' ? -1 : c - '0');
        return out;
    };
    const card_case cases[] = {
        {"number ended by #", "", codes("2014711004930123456#"), "^INVITE sip:004930123456@", 1, 9000, "", "", ""},
        {"nanpa", "nanpa", codes("201471112125551234"), "^INVITE sip:12125551234@", 1, 9000, "", "", ""},
        {"row", "row", codes("2014711004930123456"), "^INVITE sip:004930123456@", 1, 14000, "", "", ""},
        {"three wrong PINs", "", codes("201111122223333"), nullptr, 0, 0, server_bye, "3 wrong PINs, hanging up", ""},
        {"the PIN again takes the line back", "", codes("2014711004930123456#    4711   004930123456#"),
         "^INVITE sip:004930123456@", 2, 0, caller_bye(16000), "", ""},
        {"do-not-call, key 1", "", codes("2014711004930123456#   1"), nullptr, 0, 0, server_bye, "", "+4930123456"},
    };
    domain_cells = {{"country_code", "49"}};
    more_rows = add_calling_card;
    int lane = 1;
    for (const card_case& c : cases) {
        SCOPED_TRACE(c.why);
        card_autodial = c.autodial;
        card_dnc = c.dnc;
        ASSERT_NO_FATAL_FAILURE(start_server("", lane++));
        FILE* a = c.ruri ? start_uas("uas_a", ports.uas_a, uas({{"ruri", c.ruri}}, 200, ""), c.uas_calls) : nullptr;
        const std::string pcap = dir + "/card_keys.pcap";
        write_rtp_pcap(pcap.c_str(), rtp_dtmf_events(c.keys));
        std::string body = challenged_invite() + R"(  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" + caller_ack("[next_url]", "[branch]", 2) +
                           "  <pause milliseconds=\"500\"/>\n  <nop><action><exec play_pcap_audio=\"" + pcap +
                           "\"/></action></nop>\n" +
                           (c.hold_ms > 0 ? told_hang_up(c.hold_ms, caller_bye(0), "caller_waits") : c.end);
        std::string text = scenario(body);
        const std::string offer = "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n";
        for (size_t at = text.find(offer); at != std::string::npos; at = text.find(offer, at + 1))
            text.replace(at, offer.size(),
                         "m=audio [media_port] RTP/AVP 0 101\na=rtpmap:0 PCMU/8000\na=rtpmap:101 telephone-event/8000\n"
                         "a=fmtp:101 0-15\n");
        for (size_t at = text.find("004930123456@pbx"); at != std::string::npos;
             at = text.find("004930123456@pbx", at + 1))
            text.replace(at, 12, "500");
        std::ofstream(dir + "/card.xml") << text;
        const std::string call_id = "card-" + std::to_string(lane) + "@127.0.0.1";
        unlink("caller_waits");
        FILE* caller = popen(
            ("sipp -sf " + dir + "/card.xml -s 201 -m 1 -t u1 -au 201 -ap secret201 -auth_uri 500@pbx.example "
             "-i 127.0.0.1 -p " + std::to_string(ports.phone) + " -mp " + std::to_string(ports.media) + " -cid_str " +
             call_id + " 127.0.0.1:" + std::to_string(server.port) +
             " -nostdin -timeout 60s -recv_timeout 30000 -trace_err -error_file " + dir +
             "/caller_errors.log >/dev/null 2>&1; echo $?")
                .c_str(),
            "r");
        ASSERT_NE(caller, nullptr);
        if (c.hold_ms > 0)
            hang_up_when([&] { return text_count(case_file_text(dir + "/uas_a_messages.log"), "ACK sip:") == 1; },
                         "caller_waits", caller, ports.phone, call_id,
                         std::chrono::steady_clock::now() + std::chrono::milliseconds(c.hold_ms + 1000 * c.keys.size()));
        EXPECT_EQ(finished(caller), 0) << logs() << server.lines_with("DTMF");
        if (a) {
            EXPECT_EQ(finished(a), 0) << "the UAS got the number" << logs();
        }
        if (*c.log_line) {
            EXPECT_EQ(server.log_count_within(c.log_line, 10, 1), 1) << server.call_lines();
        }
        server.stop();
        if (card_dnc_entry != 0) {
            const std::string row = case_file_text(server.dir + "/" +
                                                   std::string(row_file_path(str("adrbook"), card_dnc_entry).view()));
            std::map<str, str> cells = parse_row_file(str(row.data(), static_cast<int>(row.size())));
            EXPECT_EQ(std::string(cells[str("dnc")].view()), "") << row;
            EXPECT_EQ(std::string(cells[str("number")].view()), "+4930123456") << row;
        }
    }
}

namespace {

// The signing certificate of the STIR/SHAKEN cases (none when empty) and
// the row it went into.
std::string stir_cert_pem, stir_key_pem, stir_cert_url;
int32_t stir_cert_row = 0;

void add_signing_certificate(int32_t) {
    stir_cert_row = 0;
    if (stir_cert_pem.empty()) return;
    stir_cert_row = memory_table(table_id::certificates).new_row(false);
    set_row(table_id::certificates, stir_cert_row,
            {{"subject", "pbx.example"},
             {"type", "ss-domain"},
             {"public", stir_cert_pem},
             {"private", stir_key_pem},
             {"url", stir_cert_url}});
}

// The value of the first Identity header in a sipp message trace.
std::string identity_in(const std::string& trace) {
    size_t at = trace.find("\nIdentity: ");
    if (at == std::string::npos) return "";
    at += 11;
    return trace.substr(at, trace.find_first_of("\r\n", at) - at);
}

}  // namespace

// Trunk A signs its calls ("identity" "stir/shaken") with the domain's
// "ss-domain" certificate, a P-256 key made here by openssl: the provider's
// UAS gets an Identity header that python3-cryptography finds byte for byte
// the SHAKEN PASSporT (attest "A", the numbers global without "+", a
// signature of 86 characters, x5u the domain's certificate URL, with the
// HTTPS port when it is not 443, or the row's own URL) and that secsipidx
// verifies with the certificate.  secsipidx 1.2.0 splits the header's
// parameters at every "=", so it refuses any info URL with a query (its own
// tokens too); it checks the case whose certificate row has a URL of its
// own.  27 days left warn on the call, 28 do not; without a certificate the
// call goes out unsigned with one log line.
TEST_F(trunk_call, a_stir_shaken_trunk_signs_the_callers_identity) {
    if (run_command("command -v secsipidx").empty() || run_command("command -v openssl").empty())
        GTEST_SKIP() << "secsipidx or openssl is not installed";
    struct signing_case {
        const char* why;
        int valid_days;  // 0: no certificate
        bool https_port;
        const char* url;  // the row's own
        int warnings;
    };
    const signing_case cases[] = {
        {"27 days left", 28, false, "", 1},
        {"28 days left, HTTPS on its own port", 29, true, "", 0},
        {"the row's own URL", 365, false, "https://certs.pbx.example/ss-domain.pem", 0},
        {"no certificate", 0, false, "", 0},
    };
    trunk_a_cells = {{"identity", "Stir/Shaken"},
                     {"country_code", "49"},
                     {"hf", "\"Ann\" <sip:+4930201@{trunk-host}>"}};
    more_rows = add_signing_certificate;
    const std::string warning = "STIR/SHAKEN Certificate for pbx.example will expire in 27 days";
    int lane = 1;
    for (const signing_case& c : cases) {
        SCOPED_TRACE(c.why);
        stir_cert_pem.clear();
        stir_key_pem.clear();
        stir_cert_url = c.url;
        const std::string cert = dir + "/ss.crt", key = dir + "/ss.key";
        if (c.valid_days > 0) {
            run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key +
                        " -out " + cert + " -days " + std::to_string(c.valid_days) +
                        " -subj /CN=pbx.example 2>/dev/null");
            stir_cert_pem = case_file_text(cert);
            stir_key_pem = case_file_text(key);
            ASSERT_NE(stir_cert_pem.find("BEGIN CERTIFICATE"), std::string::npos);
        }
        const int https = ports.kamailio + 22;
        std::string settings = "<provision_domain_name>true</provision_domain_name><http_tls_web>true</http_tls_web>";
        if (c.https_port) settings += "<ip_https_port>" + std::to_string(https) + "</ip_https_port>";
        ASSERT_NO_FATAL_FAILURE(start_server("", lane++, settings));
        const std::string x5u = *c.url ? c.url
                                       : "https://pbx.example" +
                                             (c.https_port ? ":" + std::to_string(https) : std::string()) +
                                             "/rest/system/certs?id=" + std::to_string(stir_cert_row);
        std::string escaped_x5u;
        for (char ch : x5u) escaped_x5u += std::string(ch == '?' || ch == '.' ? "\\" : "") + ch;
        const std::vector<header_check> checks = {
            c.valid_days > 0 ? header_check{"identity",
                                            "Identity: [A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]{86};info=<" +
                                                escaped_x5u + ">;alg=ES256;ppt=shaken"}
                             : header_check{"identity", "[^-]Identity:", true}};
        std::remove((dir + "/uas_a_messages.log").c_str());
        FILE* a = start_uas("uas_a", ports.uas_a, uas(checks, 200, ""));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(place_call("201", 200), 0) << logs();
        EXPECT_EQ(finished(a), 0) << "the UAS got the INVITE as expected" << logs();
        EXPECT_EQ(server.log_count(warning), c.warnings) << server.lines_with("STIR");
        EXPECT_EQ(server.log_count("No certificate found for STIR/SHAKEN"), c.valid_days > 0 ? 0 : 1)
            << server.lines_with("STIR");
        if (c.valid_days > 0) {
            const std::string identity = identity_in(case_file_text(dir + "/uas_a_messages.log"));
            ASSERT_FALSE(identity.empty()) << case_file_text(dir + "/uas_a_messages.log").substr(0, 4000);
            std::ofstream(dir + "/identity.txt") << identity;
            int status = -1;
            if (*c.url) {
                const std::string secsipidx = run_command(
                    "secsipidx -c -fidentity " + dir + "/identity.txt -p " + cert + " -expire 300 2>&1", &status);
                EXPECT_EQ(status, 0) << secsipidx << identity;
            }
            const std::string python =
                run_command(std::string(debian_python3) + " " + CALVORN_SOURCE_DIR + "/tests/trunks/passport_check.py " +
                                dir + "/identity.txt " + cert + " " + key + " 4930201 4930123456 '" + x5u + "' 2>&1",
                            &status);
            EXPECT_EQ(status, 0) << python << identity;
        }
        server.stop();
    }
}
