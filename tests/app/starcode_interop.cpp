// Star codes through the server program: a sipp phone of extension 201
// dials the domain's default codes, some with RFC 2833 keys behind them;
// each call is answered, plays its step's prompts (sox tones the test
// writes) and is ended by the server, and the settings the code changed
// are in 201's stored row.  Calls of a sipp 202 (or 201) then show what
// the change does, to a registered sipp phone of 203 or to aiosmtpd for
// the call trace.  The cases skip without sipp or sox.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "starcode_phone.h"
#include "../loopback_ports.h"
#include "../peer_process.h"
#include "../run_command.h"
#include "../web/rtp_pcap.h"
#include "../web/sipp_messages.h"
#include "accounts/account_lookup.h"
#include "accounts/group_rows.h"
#include "call_server.h"
#include "caller_ear.h"
#include "case_directory.h"
#include "deposit_files.h"
#include "extension_caller.h"
#include "notice_peers.h"

namespace {

// 201 without a mailbox: a call it does not take ends with the status of
// its cause.
void rows_without_mailbox(int32_t domain, int32_t main, int32_t other) {
    starcode_rows(domain, main, other);
    set_extension_column(find_account(domain, str("201")), "mb_enable", "false");
}

// Users may present any number.
void rows_any_caller_id(int32_t domain, int32_t main, int32_t other) {
    starcode_rows(domain, main, other);
    memory_table(table_id::domains).set(domain, str("anipolicy"), str("ani"), db_write::notify);
}

TEST_F(starcode_phone, forwarding_codes_and_keys) {
    dial("*71203");
    EXPECT_EQ(setting("cfa"), "203");
    dial("*72");
    EXPECT_EQ(setting("cfa"), "");
    dial("*71", {2, 0, 3, 11});
    EXPECT_EQ(setting("cfa"), "203") << server.lines_with("star code");
    dial("*607");
    EXPECT_EQ(setting("cfa"), "") << "the toggle switches it off";
    dial("*607203");
    EXPECT_EQ(setting("cfa"), "203") << "and on again to the digits behind it";
}

TEST_F(starcode_phone, do_not_disturb_and_blocking_codes) {
    struct row {
        const char* code;
        const char* column;
        const char* value;
    } rows[] = {
        {"*78", "dnd", "true"},        {"*79", "dnd", "false"},       {"*606", "dnd", "true"},
        {"*67", "block_cid", "true"},  {"*68", "block_cid", "false"}, {"*88", "anonymous", "true"},
        {"*89", "anonymous", "false"},
    };
    for (const row& r : rows) {
        dial(r.code);
        EXPECT_EQ(setting(r.column), r.value) << r.code;
    }
}

// A caller's end of a call refused with the status.
std::string refused_call(const char* status) {
    return std::string("  <recv response=\"183\" optional=\"true\"/>\n  <recv response=\"") + status + "\"/>\n" +
           ext_ack(false);
}

// Do-not-disturb ends a call the busy way: with a mailbox the mailbox takes
// it (and answers), so 201 has none here and the call ends with 486; once
// "*79" has cleared it, 201 (no phone registered) is unavailable: 480.
class starcode_without_mailbox : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", rows_without_mailbox));
    }
};

TEST_F(starcode_without_mailbox, do_not_disturb_refuses_calls_as_busy) {
    dial("*78");
    EXPECT_TRUE(call("202", "201", refused_call("486"))) << case_file_text("caller_errors.log") << server.call_lines();
    dial("*79");
    EXPECT_TRUE(call("202", "201", refused_call("480"))) << case_file_text("caller_errors.log") << server.call_lines();
}

// 201's phone subscribes to "as-feature-event": the first NOTIFY carries
// the four documents in one multipart body (do-not-disturb, forward all,
// busy, no answer); "*71203" then sends the ForwardingEvent alone, "*78"
// the DoNotDisturbEvent alone.
TEST_F(starcode_phone, feature_events_of_the_subscription_and_a_change) {
    using namespace std::chrono_literals;
    const int port = claimed_loopback_port();
    ASSERT_NE(port, 0);
    const std::string notify = "  <recv request=\"NOTIFY\" timeout=\"20000\"/>\n" + sipp_ok();
    std::ofstream("subscriber.xml") << ext_scenario(feature_subscribe("201", "") + notify + notify + notify);
    peer_process subscriber;
    ASSERT_TRUE(subscriber.start({"sipp",
                                  "-mp",
                                  std::to_string(sipp_media_block()),
                                  "-sf",
                                  "subscriber.xml",
                                  "-m",
                                  "1",
                                  "-t",
                                  "u1",
                                  "-au",
                                  "201",
                                  "-ap",
                                  "secret201",
                                  "-auth_uri",
                                  "201@pbx.example",
                                  "-i",
                                  "127.0.0.1",
                                  "-p",
                                  std::to_string(port),
                                  "127.0.0.1:" + std::to_string(server.port),
                                  "-nostdin",
                                  "-timeout",
                                  "40s",
                                  "-trace_msg",
                                  "-message_file",
                                  "subscriber_messages.log"},
                                 "subscriber.out"));
    ASSERT_TRUE(file_holds("subscriber_messages.log", "</ForwardingEvent>", 10)) << server.lines_with("otif");
    dial("*71203");
    ASSERT_TRUE(file_holds("subscriber_messages.log", "<forwardTo>203</forwardTo>", 10))
        << case_file_text("subscriber_messages.log");
    const std::string messages = case_file_text("subscriber_messages.log");
    const size_t first = messages.find("Content-Type: multipart/mixed;boundary=\"b-");
    ASSERT_NE(first, std::string::npos) << messages;
    size_t at = first;
    for (const char* document : {"<DoNotDisturbEvent", "<forwardingType>forwardImmediate</forwardingType>",
                                 "<forwardingType>forwardBusy</forwardingType>",
                                 "<forwardingType>forwardNoAns</forwardingType>"}) {
        at = messages.find(document, at);
        ASSERT_NE(at, std::string::npos) << document << " in order:\n" << messages;
    }
    // The change's NOTIFY, the last one the phone received, up to its answer.
    const size_t last = messages.rfind("NOTIFY sip:201@");
    ASSERT_GT(last, at) << messages;
    const std::string change = messages.substr(last, messages.find("SIP/2.0 200", last) - last);
    EXPECT_NE(change.find("Content-Type: application/x-as-feature-event+xml"), std::string::npos) << change;
    EXPECT_EQ(change.find("multipart"), std::string::npos) << "one document alone:\n" << change;
    for (const char* line : {"<forwardingType>forwardImmediate</forwardingType>", "<forwardStatus>true</forwardStatus>",
                             "<forwardTo>203</forwardTo>"})
        EXPECT_NE(change.find(line), std::string::npos) << line << " in\n" << change;
    dial("*78");
    ASSERT_TRUE(file_holds("subscriber_messages.log", "<doNotDisturbOn>true</doNotDisturbOn>", 10))
        << case_file_text("subscriber_messages.log");
    const std::string all = case_file_text("subscriber_messages.log");
    const size_t dnd = all.rfind("NOTIFY sip:201@");
    ASSERT_GT(dnd, last) << all;
    const std::string dnd_change = all.substr(dnd, all.find("SIP/2.0 200", dnd) - dnd);
    EXPECT_EQ(dnd_change.find("multipart"), std::string::npos) << dnd_change;
    EXPECT_EQ(dnd_change.find("ForwardingEvent"), std::string::npos) << dnd_change;
    EXPECT_NE(dnd_change.find("<DoNotDisturbEvent"), std::string::npos) << dnd_change;
    for (int n = 0; n < 100 && subscriber.running(); ++n) std::this_thread::sleep_for(100ms);
}

// After "*71203" the call of 202 to 201 rings 203.
TEST_F(starcode_phone, forwarding_set_by_code_reaches_the_destination) {
    dial("*71203");
    ASSERT_EQ(setting("cfa"), "203");
    ASSERT_NO_FATAL_FAILURE(answering_203());
    EXPECT_TRUE(call("202", "201", answered_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log");
}

// "*70", the extension 203 and its mailbox PIN: 203's calls go to 201.
// Taking 202 next replaces 203; three wrong PINs end the call.
TEST_F(starcode_phone, hot_desking_with_extension_and_pin) {
    dial("*70", {2, 0, 3, 4, 7, 1, 1});
    EXPECT_EQ(setting("cfr", "secret203"), "201") << server.lines_with("star code");
    dial("*70", {2, 0, 2, 5, 8, 2, 2});
    EXPECT_EQ(setting("cfr", "secret202"), "201") << server.lines_with("hot desking");
    EXPECT_EQ(setting("cfr", "secret203"), "") << "the earlier desk is given up";
    dial("*70", {2, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    EXPECT_NE(server.lines_with("third wrong PIN").find("203"), std::string::npos) << server.lines_with("star code");
    EXPECT_EQ(setting("cfr", "secret203"), "");
}

// With "multiple_hot_destking" a user keeps every desk taken.
class starcode_several_desks : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("<multiple_hot_destking>true</multiple_hot_destking>"));
    }
};

TEST_F(starcode_several_desks, a_second_desk_keeps_the_first) {
    dial("*70", {2, 0, 3, 4, 7, 1, 1});
    dial("*70", {2, 0, 2, 5, 8, 2, 2});
    EXPECT_EQ(setting("cfr", "secret202"), "201") << server.lines_with("hot desking");
    EXPECT_EQ(setting("cfr", "secret203"), "201") << server.lines_with("hot desking");
}

// "*92" just after 202's call, answered by 201's phone, black-lists 202 in
// 201's address book; 202's next call meets the black list (201's phone
// is gone, so it would camp on).
TEST_F(starcode_phone, black_list_code_takes_the_last_caller) {
    ASSERT_NO_FATAL_FAILURE(answering(phone203, "201", sipp_ports + 1, sipp_ports + 2, sipp_ports + 8));
    EXPECT_TRUE(call("202", "201", answered_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done("201")) << case_file_text("phone201_errors.log");
    dial("*92");
    bool listed = false;
    for (auto& row : stored_rows(server.dir, "adrbook"))
        listed = listed || (row[str("number")] == "202" && row[str("type")] == "black");
    EXPECT_TRUE(listed) << server.lines_with("star code");
    // 202 is an extension, which the black list does not refuse; the list
    // keeps it from camping on 201 when 201 does not answer.
    call("202", "201", answered_call);
    EXPECT_TRUE(file_holds(server.dir + "/server.log", "Caller 202 is on the black list", 10)) << server.call_lines();
}

// What a phone's sipp error file may hold after a good call: only the
// copy of a request it had taken already.
TEST(starcode_phone_errors, only_a_repeated_request_of_an_ended_call_is_not_an_error) {
    const std::string bye = "BYE sip:203@127.0.0.1 SIP/2.0\r\nCall-ID: c1@pbx\r\nCSeq: 25621 BYE\r\n\r\n";
    const std::string taken = "----- UDP message received -----\n" + bye + "----- UDP message sent -----\n";
    auto dead = [](const std::string& why, const std::string& message) {
        return "2026-12-30\t05:03:28.647068\t1798607008.647068: Dead call c1@pbx (" + why + "), received '" +
               message + "'\n";
    };
    const std::string heading = "The following events occurred:\n";
    const std::string other = "2026-12-30\t05:03:29.000001\t1798607009.000001: Aborting call on unexpected message\n";
    const std::string second_bye = "BYE sip:203@127.0.0.1 SIP/2.0\r\nCall-ID: c1@pbx\r\nCSeq: 25622 BYE\r\n\r\n";
    const struct {
        std::string errors;
        std::string left;
    } cases[] = {
        {"", ""},
        {dead("successful", bye), ""},
        {heading + dead("successful", bye) + dead("successful", bye), ""},
        {dead("successful", second_bye), dead("successful", second_bye)},
        {dead("failed", bye), dead("failed", bye)},
        {other, other},
        {heading + dead("successful", bye) + other, other},
    };
    for (const auto& c : cases) EXPECT_EQ(errors_beyond_repeats(c.errors, taken), c.left) << c.errors;
}

// "*59", a number, '*' and 203: the caller-ID is set and 203 rings at once
// with it.
class starcode_caller_id : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", rows_any_caller_id));
    }
};

TEST_F(starcode_caller_id, the_code_with_a_destination_dials_it_with_the_new_number) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    dial("*59+4930123456*203", {}, "  <pause milliseconds=\"1500\"/>\n" + ext_caller_bye("3"));
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log") << server.call_lines();
    const std::string messages = case_file_text("phone203_messages.log");
    const size_t invite = messages.find("INVITE sip:");
    ASSERT_NE(invite, std::string::npos) << messages;
    const size_t from = messages.find("\nFrom:", invite);
    const std::string from_line = messages.substr(from + 1, messages.find('\n', from + 1) - from - 1);
    EXPECT_NE(from_line.find("4930123456"), std::string::npos) << from_line;
    bool chosen = false;
    for (auto& row : stored_rows(server.dir, "users"))
        chosen = chosen || row[str("ani")].view().find("4930123456") != std::string::npos;
    EXPECT_TRUE(chosen) << server.lines_with("star code");
}

// "*63" mails 201's newest call record to 201's address; without any
// record it sends nothing.
class starcode_trace : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_TRUE(peers.start()) << case_file_text("mail/sink.out");
        ASSERT_NO_FATAL_FAILURE(start_server("<email_smtp>127.0.0.1:" + notice_peers::mail_port +
                                             "</email_smtp><email_from>PBX &lt;pbx@example.com&gt;</email_from>"));
    }
    notice_peers peers;
};

TEST_F(starcode_trace, the_last_call_record_reaches_the_mail_server) {
    dial("*63");
    ASSERT_NO_FATAL_FAILURE(answering_203());
    EXPECT_TRUE(call("201", "203", answered_call)) << case_file_text("caller_errors.log") << server.call_lines();
    EXPECT_TRUE(phone203_done()) << case_file_text("phone203_errors.log");
    dial("*63");
    ASSERT_TRUE(notice_peers::arrived("mail/1.json")) << server.lines_with("mail");
    std::string body;
    json_value headers = notice_peers::message(1, body);
    auto text = [](const str& s) { return std::string(s.view()); };
    EXPECT_NE(text(headers.get_string(str("To"))).find("<ann@example.com>"), std::string::npos)
        << text(headers.get_string(str("To")));
    EXPECT_NE(text(headers.get_string(str("Subject"))).find("CDR for call with"), std::string::npos)
        << text(headers.get_string(str("Subject")));
    EXPECT_NE(body.find("203"), std::string::npos) << body;
    EXPECT_FALSE(notice_peers::arrived("mail/2.json")) << "the first \"*63\" found no record to send";
}

}  // namespace

namespace {

std::map<std::string, int32_t>& starcode_agents_group_ids() {
    static std::map<std::string, int32_t> ids;
    return ids;
}

// Agent groups 700 and 701 list 201; 702 lists 202 only.
void agent_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    for (const auto& [name, agents] : {std::pair{"700", "201"}, {"701", "201"}, {"702", "202"}}) {
        int32_t group = create_user(domain, 0, {str(name)}, str("acds"), true, false).to_int();
        starcode_agents_group_ids()[name] = group;
        int32_t row = memory_table(table_id::acds).new_row(false);
        memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
        memory_table(table_id::acds).set(row, str("all_agents"), str(agents), db_write::notify);
    }
}

class starcode_agents : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", agent_rows));
    }
    // The groups of 201's lists that it has not left ("loggedout").
    std::string logged_into() {
        std::string left = " " + setting("loggedout") + " ";
        std::string out;
        for (const char* group : {"700", "701"})
            if (left.find(" " + std::to_string(group_ids[group]) + " ") == std::string::npos)
                out += std::string(out.empty() ? "" : " ") + group;
        return out;
    }
    // 201's login rows: "<group> <a>" each.
    std::multiset<std::string> login_rows() {
        std::multiset<std::string> out;
        for (auto& row : stored_rows(server.dir, "login"))
            out.insert(std::string(row[str("g")].view()) + " " + std::string(row[str("a")].view()));
        return out;
    }
    std::map<std::string, int32_t>& group_ids = starcode_agents_group_ids();
};

// Logins and logouts through the codes, each checked by the login rows
// the server stored and its log.
TEST_F(starcode_agents, the_agent_codes_log_into_and_out_of_the_groups) {
    auto id = [&](const char* group) { return std::to_string(group_ids[group]); };
    struct step {
        const char* code;
        const char* logged_into;
        std::vector<std::string> new_rows;  // "<group> <logged in>"
        const char* log_line;
    } steps[] = {
        {"*65", "", {id("700") + " false", id("701") + " false"}, "Agent 201@pbx.example logged out"},
        {"*64", "700 701", {id("700") + " true", id("701") + " true"}, "Agent 201@pbx.example logged in"},
        {"*605", "", {id("700") + " false", id("701") + " false"}, "Agent 201@pbx.example logged out"},
        {"*605", "700 701", {id("700") + " true", id("701") + " true"}, "Agent 201@pbx.example logged in"},
        {"*65700", "701", {id("700") + " false"}, "Agent 201@pbx.example trying to log out of 700@pbx.example"},
        {"*605700", "700 701", {id("700") + " true"}, "Agent 201@pbx.example trying to log in to 700@pbx.example"},
        {"*605", "", {id("700") + " false", id("701") + " false"}, "Agent 201@pbx.example logged out"},
        {"*64701", "701", {id("701") + " true"}, "Agent 201@pbx.example trying to log in to 701@pbx.example"},
        {"*64702", "701", {}, "Agent 201@pbx.example could not log into 702@pbx.example"},
    };
    for (const step& s : steps) {
        const int before = server.log_count(s.log_line);
        std::multiset<std::string> rows = login_rows();
        dial(s.code);
        EXPECT_EQ(logged_into(), s.logged_into) << s.code << server.lines_with("Agent");
        EXPECT_EQ(server.log_count(s.log_line), before + 1) << s.code << server.lines_with("Agent");
        rows.insert(s.new_rows.begin(), s.new_rows.end());
        EXPECT_EQ(login_rows(), rows) << s.code;
    }
    // An extension's name behind the login code is no agent code.
    const int tries = server.log_count("trying to log");
    dial("*64202");
    EXPECT_EQ(server.log_count("trying to log"), tries) << server.lines_with("Agent");
    EXPECT_EQ(logged_into(), "701");
}

// 201 is a hotel room with its own and its domain's room-cleaned action
// URL at the python web service.
void room_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    const std::string service = "http://127.0.0.1:" + notice_peers::web_port;
    const int32_t room = find_account(domain, str("201"));
    set_extension_column(room, "euse", "hotel");
    memory_table(table_id::users)
        .set(room, str("acturl_roomcleaned"),
             str((R"({"url":")" + service + R"(/room?x={extension}&d={domain}","method":"get"})").c_str()),
             db_write::notify);
    memory_table(table_id::domains)
        .set(domain, str("acturl_roomcleaned"),
             str((R"({"url":")" + service + R"(/front?x={extension}","method":"get"})").c_str()), db_write::notify);
}

class starcode_room : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_TRUE(peers.start()) << case_file_text("web/out.txt");
        ASSERT_NO_FATAL_FAILURE(start_server("", room_rows));
    }
    notice_peers peers;
};

// "*57" (and with a status behind it, valid or not) reports the room to
// the room's and the domain's web service.
TEST_F(starcode_room, the_room_cleaned_code_calls_the_action_urls) {
    int n = 0;
    for (const char* code : {"*57", "*573", "*5711"}) {
        dial(code);
        ASSERT_TRUE(notice_peers::arrived("web/" + std::to_string(n + 2) + ".json"))
            << code << server.lines_with("Action URL");
        EXPECT_EQ(std::string(notice_peers::request(++n).get_string(str("path")).view()), "/room?x=201&d=pbx.example");
        EXPECT_EQ(std::string(notice_peers::request(++n).get_string(str("path")).view()), "/front?x=201");
    }
}

// 201 is the front desk that may clean up room 203, whose calls are
// forwarded.
void cleanup_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    int32_t room = find_account(domain, str("203"));
    int32_t desk = new_group(domain, str("front desk"));
    add_group_permission(desk, str("cleanup"));
    add_group_members(desk, id_set(find_account(domain, str("201"))));
    set_group_access(desk, id_set(room));
    set_extension_column(room, "cfa", "555");
    write_prompt_tone("audio_en/code_pound_confirm.wav", 600);
}

class starcode_cleanup : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", cleanup_rows));
    }
};

// "*84203" asks for the confirmation; a digit changes nothing, "#" resets
// the room (its forwarding goes, its password stays) and ends the call.
TEST_F(starcode_cleanup, the_front_desk_resets_a_room_after_the_pound_key) {
    EXPECT_EQ(setting("cfa", "secret203"), "555");
    dial("*84203", {5, 11});
    EXPECT_EQ(setting("cfa", "secret203"), "") << server.lines_with("star code");
    EXPECT_EQ(server.log_count("Cleaning up of extension"), 0);
}

// Orbit 700 is the domain's park orbit (701 is named when parking), the
// conference rooms follow, and 201 may barge in on and teach 203 (not 202).
void park_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    int32_t supervisors = new_group(domain, str("supervisors"));
    add_group_permission(supervisors, str("barge"));
    add_group_permission(supervisors, str("teach"));
    add_group_members(supervisors, id_set(find_account(domain, str("201"))));
    set_group_access(supervisors, id_set(find_account(domain, str("203"))));
    for (const char* name : {"700", "701"}) {
        int32_t orbit = create_user(domain, 0, {str(name)}, str("orbits"), true, false).to_int();
        int32_t row = memory_table(table_id::orbits).new_row(false);
        memory_table(table_id::users).set(orbit, str("id"), str(row, 0), db_write::notify);
        memory_table(table_id::orbits).set(row, str("reminder"), str("false"), db_write::notify);
    }
    memory_table(table_id::domains).set(domain, str("orbits"), str("700"), db_write::notify);
    // Conference rooms 800 (closed) and 801 (open, no introduction).
    for (const auto& [name, type] : {std::pair{"800", "closed"}, {"801", "open"}}) {
        int32_t room = create_user(domain, 0, {str(name)}, str("conferences"), true, false).to_int();
        int32_t cells = memory_table(table_id::conferences).new_row(false);
        memory_table(table_id::users).set(room, str("id"), str(cells, 0), db_write::notify);
        memory_table(table_id::conferences).set(cells, str("type"), str(type), db_write::notify);
        memory_table(table_id::conferences).set(cells, str("intro"), str("none"), db_write::notify);
    }
}

class starcode_call_control : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", park_rows));
    }
    // `from` calls `to` from ports of its own and holds the call; returns
    // once the server has the call on hold.
    void hold_call(const std::string& from, const std::string& to) {
        const int ports = free_port_block(phone_ports_start(), 6, 6);
        ASSERT_NE(ports, 0);
        hold_call(held, "held", from, to, ports, ports + 2);
    }
    // The same as the sipp `phone` (its files named `name`) on the ports given.
    void hold_call(peer_process& phone, const std::string& name, const std::string& from, const std::string& to,
                   int sip_port, int media_port) {
        using namespace std::chrono_literals;
        std::ofstream(name + ".xml") << held_call(from, to);
        // An earlier case's messages would tell of a hold not made yet.
        std::remove((name + "_messages.log").c_str());
        ASSERT_TRUE(phone.start({"sipp", "-sf", name + ".xml", "-m", "1", "-t", "u1", "-au", from, "-ap",
                                 "secret" + from, "-auth_uri", to + "@pbx.example", "-i", "127.0.0.1", "-p",
                                 std::to_string(sip_port), "-mp", std::to_string(media_port),
                                 "127.0.0.1:" + std::to_string(server.port), "-nostdin", "-timeout", "60s",
                                 "-trace_err", "-error_file", name + "_errors.log", "-trace_msg", "-message_file",
                                 name + "_messages.log"},
                                name + ".out"));
        ASSERT_TRUE(file_holds(name + "_messages.log", "CSeq: 3 ACK", 15))
            << case_file_text(name + "_messages.log") << server.call_lines();
        std::this_thread::sleep_for(300ms);
    }
    // True once the holding phone has ended well (the server's BYE taken).
    bool held_done(peer_process& phone, const std::string& name = "held") {
        using namespace std::chrono_literals;
        for (int n = 0; n < 200 && phone.running(); ++n) std::this_thread::sleep_for(100ms);
        return !phone.running() && case_file_text(name + "_errors.log").empty();
    }
    bool held_done() { return held_done(held); }
    peer_process held;
};

// "*85" parks 203, whom 201 holds, on orbit 700: the server ends 201's held
// leg, and the answer to 201's code carries the orbit as its identity.
TEST_F(starcode_call_control, the_park_code_parks_the_held_call_and_shows_the_orbit) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    dial("*85");
    EXPECT_TRUE(held_done()) << "the server ended 201's held leg: " << case_file_text("held_errors.log");
    const std::string messages = case_file_text("starcode_messages.log");
    const size_t answer = messages.find("SIP/2.0 200");
    ASSERT_NE(answer, std::string::npos) << messages;
    const std::string head = messages.substr(answer, messages.find("\n\n", answer) - answer);
    EXPECT_NE(head.find("P-Asserted-Identity: sip:700@pbx.example"), std::string::npos) << head;
    EXPECT_EQ(server.log_count_within("Park call from user 201", 10, 1), 1) << server.lines_with("ark");
    phone203.stop();
}

// The orbit list "*": the park code asks for the orbit.
void typed_orbit_rows(int32_t domain, int32_t a, int32_t b) {
    park_rows(domain, a, b);
    memory_table(table_id::domains).set(domain, str("orbits"), str("*"), db_write::notify);
    write_prompt_tone("audio_en/aa_enter_extension_number.wav", 600);
}

class starcode_typed_orbit : public starcode_call_control {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", typed_orbit_rows));
    }
};

// "*85" and the keys 7 0 0 park 203, whom 201 holds, on orbit 700; 201's
// phone is told the orbit in the answered call (an INFO).
TEST_F(starcode_typed_orbit, the_park_code_parks_on_the_orbit_typed) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    dial("*85", {7, 0, 0},
         "  <recv request=\"INFO\" timeout=\"30000\"/>\n" + sipp_ok() +
             "  <recv request=\"BYE\" timeout=\"30000\"/>\n" + sipp_ok());
    EXPECT_TRUE(held_done()) << "the server ended 201's held leg: " << case_file_text("held_errors.log");
    EXPECT_EQ(server.log_count_within("Park call from user 201", 10, 1), 1) << server.lines_with("ark");
    const std::string messages = case_file_text("starcode_messages.log");
    const size_t info = messages.find("INFO sip:");
    ASSERT_NE(info, std::string::npos) << messages;
    EXPECT_NE(messages.find("P-Asserted-Identity: sip:700@pbx.example", info), std::string::npos) << messages;
    phone203.stop();
}

// 202 holds its call with 203.  Teach finds no connected call of 203 (its
// only call is on hold); barge joins it, stays until 201 hangs up and
// tells 201's phone that it shows 203 (an INFO with the identity); 202 is
// not in 201's reach.
TEST_F(starcode_call_control, the_barge_code_joins_a_call_of_an_extension_in_reach) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("202", "203"));
    dial("*81202");
    EXPECT_EQ(server.log_count_within("Call barge in to 202 failed, permission denied", 10, 1), 1) << server.lines_with("barge");
    dial("*82203");
    EXPECT_EQ(server.log_count_within("Teach: No call found", 10, 1), 1) << server.lines_with("Teach");
    std::remove("starcode_messages.log");
    dial("*81203", {},
         "  <recv request=\"INFO\" timeout=\"10000\"/>\n" + sipp_ok() + "  <pause milliseconds=\"2000\"/>\n" +
             ext_caller_bye("3"));
    const std::string messages = case_file_text("starcode_messages.log");
    const size_t info = messages.find("INFO sip:201@");
    ASSERT_NE(info, std::string::npos) << messages;
    const std::string head = messages.substr(info, messages.find("\n\n", info) - info);
    EXPECT_NE(head.find("P-Asserted-Identity: \"203\" <sip:203@pbx.example>"), std::string::npos) << head;
    EXPECT_EQ(server.log_count("Call barge in: No call found"), 0) << server.lines_with("barge");
    EXPECT_TRUE(held.running()) << "the joined call goes on";
    held.stop();
    phone203.stop();
}

// "*77202": 201's held call with 203 is handed on to 202, whose phone
// answers; 201's held leg is ended.
TEST_F(starcode_call_control, the_transfer_code_hands_the_held_call_on) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    const int ports = free_port_block(phone_ports_start(), 6, 6);
    ASSERT_NE(ports, 0);
    peer_process phone202;
    ASSERT_NO_FATAL_FAILURE(answering(phone202, "202", ports, ports + 1, ports + 2));
    dial("*77202");
    EXPECT_TRUE(held_done()) << "the server ended 201's held leg: " << case_file_text("held_errors.log");
    EXPECT_TRUE(file_holds("phone202_messages.log", "ACK sip:202@", 15))
        << case_file_text("phone202_messages.log") << server.call_lines();
    EXPECT_EQ(server.log_count_within("Dial number 202 from user 201", 10, 1), 1) << server.call_lines();
    phone202.stop();
    phone203.stop();
}

// "*53" while 201 holds calls with 203 and 202: naming the closed room
// changes nothing; alone, both held legs of 201 end and the star-code call
// stays in the open room until 201 hangs up.
TEST_F(starcode_call_control, the_conference_code_merges_the_held_calls_into_the_open_room) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    const int ports = free_port_block(phone_ports_start(), 12, 12);
    ASSERT_NE(ports, 0);
    peer_process phone202, held202;
    ASSERT_NO_FATAL_FAILURE(answering(phone202, "202", ports, ports + 1, ports + 2));
    ASSERT_NO_FATAL_FAILURE(hold_call(held202, "held202", "201", "202", ports + 6, ports + 8));
    dial("*53800");
    EXPECT_EQ(server.log_count_within("Conference: No suitable conference room found", 10, 1), 1) << server.lines_with("Conf");
    EXPECT_TRUE(held.running() && held202.running()) << "the held calls wait on";
    dial("*53", {}, "  <pause milliseconds=\"3000\"/>\n" + ext_caller_bye("3"));
    EXPECT_TRUE(held_done()) << "201's leg to 203 ended: " << case_file_text("held_errors.log");
    EXPECT_TRUE(held_done(held202, "held202")) << "201's leg to 202 ended: " << case_file_text("held202_errors.log");
    EXPECT_EQ(server.log_count_within("Conference: No", 10, 1), 1) << server.lines_with("Conference");
    EXPECT_TRUE(phone202.running() && phone203.running()) << "the other parties stay, in the room";
    phone202.stop();
    phone203.stop();
}

// Two calls parked for 201 ("*85", then "*85701"): the call-me menu's "4"
// connects them with each other and says so; each party is told the other's
// name, and both stay in the call.
TEST_F(starcode_call_control, the_callme_menu_bridges_two_parked_calls) {
    // Each bridged party learns whom it talks to now by INFO requests; it
    // takes any number of them until the BYE.
    const std::string ack = "<recv request=\"ACK\"/>\n";
    const std::string bridged_phone =
        answering_phone.substr(0, answering_phone.find(ack) + ack.size()) +
        "  <label id=\"5\"/>\n  <recv request=\"INFO\" optional=\"true\" next=\"6\"/>\n" + sipp_bye_taken() +
        "  <nop next=\"9\"/>\n  <label id=\"6\"/>\n" + sipp_ok() + "  <nop next=\"5\"/>\n  <label id=\"9\"/>\n";
    ASSERT_NO_FATAL_FAILURE(answering_203(bridged_phone));
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    dial("*85");
    ASSERT_TRUE(held_done()) << "the server ended 201's held leg: " << case_file_text("held_errors.log");
    const int ports = free_port_block(phone_ports_start(), 12, 12);
    ASSERT_NE(ports, 0);
    peer_process phone202, held202;
    ASSERT_NO_FATAL_FAILURE(answering(phone202, "202", ports, ports + 1, ports + 2, bridged_phone));
    ASSERT_NO_FATAL_FAILURE(hold_call(held202, "held202", "201", "202", ports + 6, ports + 8));
    dial("*85701");
    ASSERT_TRUE(held_done(held202, "held202")) << case_file_text("held202_errors.log") << server.lines_with("ark")
                                               << server.call_lines();
    EXPECT_EQ(server.log_count_within("Park call from user 201", 10, 2), 2) << server.lines_with("ark");
    run_command("sox -n -r 8000 -c 1 -b 16 '" + server.dir +
                "/audio_en/aa_bridge_success.wav' synth 0.3 sine 700 2>&1");
    dial_keyed("*54", {{1500, {4}}}, taken_or_caller_bye);
    EXPECT_GE(server.log_count("aa_bridge_success.wav"), 1) << server.lines_with("Play ") << server.call_lines();
    for (const auto& [phone, other] : {std::pair{"phone202", "203"}, {"phone203", "202"}}) {
        const std::string identity = std::string("P-Asserted-Identity: \"") + other + "\" <sip:" + other;
        EXPECT_TRUE(file_holds(std::string(phone) + "_messages.log", identity, 10))
            << case_file_text(std::string(phone) + "_messages.log");
        const std::string errors = case_file_text(std::string(phone) + "_errors.log");
        EXPECT_EQ(errors.find("Aborting"), std::string::npos) << errors;
    }
    EXPECT_TRUE(phone202.running() && phone203.running()) << "the bridged parties talk on";
    phone202.stop();
    phone203.stop();
}

// One call parked for 201 ("*85"): the call-me menu's "1" asks for the
// number to dial, in the menu's own step (no system access, which only a
// menu without parked calls offers), and 203 waits on in the orbit.
TEST_F(starcode_call_control, the_callme_menus_key_1_with_a_parked_call_asks_for_a_number) {
    ASSERT_NO_FATAL_FAILURE(answering_203());
    ASSERT_NO_FATAL_FAILURE(hold_call("201", "203"));
    dial("*85");
    ASSERT_TRUE(held_done()) << "the server ended 201's held leg: " << case_file_text("held_errors.log");
    ASSERT_EQ(server.log_count_within("Park call from user 201", 10, 1), 1) << server.lines_with("ark");
    run_command("sox -n -r 8000 -c 1 -b 16 '" + server.dir +
                "/audio_en/aa_redirect_dest.wav' synth 0.3 sine 700 2>&1");
    dial_keyed("*54", {{1500, {1}}}, taken_or_caller_bye);
    EXPECT_GE(server.log_count("Play audio_en/aa_redirect_dest.wav"), 1) << server.lines_with("Play ");
    EXPECT_EQ(server.log_count("call type extcall"), 0) << server.call_lines();
    EXPECT_TRUE(phone203.running()) << "203 waits on in the orbit";
    phone203.stop();
}

// The tones of the prompts the next case listens for.
constexpr int unavailable_hz = 500, pound_confirm_hz = 700, callback_list_hz = 900, digit_one_hz = 1100,
              pickup_failed_hz = 1300;

// The orbit 700, empty, and a tone of its own for each prompt listened for.
void prompt_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    int32_t orbit = create_user(domain, 0, {str("700")}, str("orbits"), true, false).to_int();
    int32_t row = memory_table(table_id::orbits).new_row(false);
    memory_table(table_id::users).set(orbit, str("id"), str(row, 0), db_write::notify);
    memory_table(table_id::orbits).set(row, str("reminder"), str("false"), db_write::notify);
    for (const auto& [name, hz] : {std::pair{"code_unavailable", unavailable_hz},
                                   {"code_pound_confirm", pound_confirm_hz},
                                   {"aa_start_callback_list", callback_list_hz},
                                   {"bi_1", digit_one_hz},
                                   {"code_pickup_failed", pickup_failed_hz}})
        write_prompt_tone(std::string("audio_en/") + name + ".wav", hz, "0.5");
}

class starcode_prompts : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", prompt_rows));
    }
};

// What 201 hears of the steps that wait for a key, and of a retrieval that
// fails, is each step's own prompt, never "unavailable": the room clean-up
// code asks for "#" (which 201 then presses), the outbound list offers its
// call-back list with the digit 1 (201 hangs up), and "*86" with the empty
// orbit 700 says pick-up failed.
TEST_F(starcode_prompts, waiting_and_failed_steps_play_their_own_prompts) {
    const struct {
        const char* code;
        std::vector<key_batch> keys;
        std::string end;
        std::string heard;  // the first tones, in order
    } cases[] = {
        {"*84", {{2500, {11}}}, "", std::to_string(pound_confirm_hz)},
        {"*55203",
         {},
         "  <pause milliseconds=\"3000\"/>\n" + ext_caller_bye("3"),
         std::to_string(callback_list_hz) + " " + std::to_string(digit_one_hz)},
        {"*86", {{1500, {7, 0, 0}}}, "", std::to_string(pickup_failed_hz)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string heard = heard_dialling(
            c.code, c.keys, c.end,
            {unavailable_hz, pound_confirm_hz, callback_list_hz, digit_one_hz, pickup_failed_hz});
        EXPECT_EQ(heard.rfind(c.heard, 0), 0u) << heard << server.lines_with("Play ") << server.call_lines();
        EXPECT_EQ((" " + heard + " ").find(" " + std::to_string(unavailable_hz) + " "), std::string::npos) << heard;
    }
}

// The tones of the prompts and digits the next case listens for.
constexpr int login_hz = 1000, logout_hz = 1400, black_hz = 1800, white_hz = 2200, dnc_hz = 2600, two_hz = 3000,
              five_hz = 3400;

// A domain in New York (country code 1, area code 212) whose agent group
// has the number 212-555-0700 (kept as +12125550700) and lists 201, with a
// tone of its own for each prompt listened for and for the digits 2 and 5.
void spoken_number_rows(int32_t domain, int32_t a, int32_t b) {
    starcode_rows(domain, a, b);
    db_table& domains = memory_table(table_id::domains);
    domains.set(domain, str("country_code"), str("1"), db_write::none);
    domains.set(domain, str("area_code"), str("212"), db_write::notify);
    const int32_t group = create_user(domain, 0, {str("2125550700")}, str("acds"), true, false).to_int();
    const int32_t row = memory_table(table_id::acds).new_row(false);
    memory_table(table_id::users).set(group, str("id"), str(row, 0), db_write::notify);
    memory_table(table_id::acds).set(row, str("all_agents"), str("201"), db_write::notify);
    for (const auto& [name, hz] : {std::pair{"code_agent_login", login_hz},
                                   {"code_agent_logout", logout_hz},
                                   {"code_blacklist", black_hz},
                                   {"code_whitelist", white_hz},
                                   {"code_do_not_call", dnc_hz},
                                   {"bi_2", two_hz},
                                   {"bi_5", five_hz}})
        write_prompt_tone(std::string("audio_en/") + name + ".wav", hz);
}

class starcode_spoken_numbers : public starcode_phone {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(claim_peers());
        ASSERT_NO_FATAL_FAILURE(start_server("", spoken_number_rows));
    }
};

// The agent codes' group and the list codes' number are said as phone
// numbers in the domain's display form: 212-555-0700 is "555 0700" in New
// York, after the login or logout prompt, and 212-555-0134 "555 0134"
// before the black-list, white-list or do-not-call prompt; said digit by
// digit, either would begin with the area code's 2.
TEST_F(starcode_spoken_numbers, agent_and_list_confirmations_say_a_phone_number) {
    const struct {
        const char* code;
        std::vector<int> heard;
    } cases[] = {
        {"*64+12125550700", {login_hz, five_hz}}, {"*65+12125550700", {logout_hz, five_hz}},
        {"*922125550134", {five_hz, black_hz}}, {"*912125550134", {five_hz, white_hz}},
        {"*502125550134", {five_hz, dnc_hz}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string expected;
        for (int hz : c.heard) expected += (expected.empty() ? "" : " ") + std::to_string(hz);
        EXPECT_EQ(heard_dialling(c.code, {}, "", {login_hz, logout_hz, black_hz, white_hz, dnc_hz, two_hz, five_hz}),
                  expected)
            << server.lines_with("Play ") << server.lines_with("star code");
    }
}

}  // namespace
