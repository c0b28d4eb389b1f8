// Attended transfer by REFER with Replaces: extension 202 is sipp, twice.
// Its first call goes to 201 (baresip, 1000 Hz), which it holds (sendonly
// re-INVITE); its second call, with a Call-ID the test chose, goes to 203
// (baresip, 880 Hz); then the first call's REFER names 203 with Replaces
// of that Call-ID.  The server answers 202 Accepted, hangs up both of
// 202's calls and joins 201 with 203.  A Replaces naming a Call-ID nobody
// has, or the call of another domain (301 calling 302 of "other.example"),
// is answered 404 and changes nothing.  After the transfer the joined
// call's state rows, leg rows and call records share one Call-ID.  With
// linphone's console phone as 202 ("transfer 1 --to-call 2"), the records
// read over REST keep each of the three calls, the joined one booked as
// 201 to 203 from the join on, joined by 202; its blind transfer books each
// talk on its own.
// Every peer runs on loopback ports claimed for the case; every wait is
// bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../run_command.h"
#include "../web/sipp_messages.h"
#include "accounts/account_lookup.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "linphone_phone.h"
#include "rest_over_https.h"
#include "seen_moments.h"
#include "talk_rows.h"

namespace {

using namespace std::chrono_literals;

// 201 to 203 of "pbx.example" and 301, 302 of "other.example".
void add_two_domains(int32_t domain, int32_t, int32_t) {
    add_desk_extensions(domain, {"201", "202", "203"});
    create_domain({str("other.example")});
    add_desk_extensions(find_domain_exact(str("other.example")), {"301", "302"});
}

// The caller's INVITE to `to`, its CSeq `cseq`, with [authentication] on
// the second try.
std::string invite(const std::string& to, int cseq, bool authenticated) {
    return send_request(
        {.method = "INVITE",
         .cseq = cseq,
         .ids = "From: <sip:[service]@[field0]>;tag=[call_number]\nTo: <sip:" + to + ">\nCall-ID: [call_id]\n",
         .uri = "sip:" + to,
         .branch = "z9hG4bK-at[call_number]-" + std::to_string(cseq),
         .headers = sipp_contact("[service]") + (authenticated ? "[authentication]\n" : ""),
         .body = sipp_sdp("- 1 1", sipp_pcmu_audio)});
}

// 202's (or 301's) call to `to`, through the digest challenge to the
// answer and its ACK.
std::string replaces_answered_call(const std::string& to) {
    return invite(to, 1, false) + R"(  <recv response="100" optional="true"/>
  <recv response="401" auth="true"/>
)" +
           send_request({.method = "ACK",
                         .cseq = 1,
                         .ids = "From: <sip:[service]@[field0]>;tag=[call_number]\n[last_To:]\nCall-ID: [call_id]\n",
                         .uri = "sip:" + to,
                         .branch = "z9hG4bK-at[call_number]-1"}) +
           invite(to, 2, true) + R"(  <recv response="100" optional="true"/>
  <recv response="180" optional="true"/>
  <recv response="183" optional="true"/>
  <recv response="200" rrs="true"/>
)" +
           send_request({.method = "ACK",
                         .cseq = 2,
                         .ids = sipp_caller_ids("[last_To:]", "<sip:[service]@[field0]>"),
                         .headers = "[routes]\n"});
}

std::string in_dialog(const char* method, int cseq, const std::string& headers = "", const std::string& body = "") {
    return send_request({.method = method,
                         .cseq = cseq,
                         .ids = sipp_caller_ids("[last_To:]", "<sip:[service]@[field0]>"),
                         .headers = "[routes]\n" + headers,
                         .body = body});
}

// 202's first call: 201 answers, 202 holds it, and after `wait_ms` sends
// the REFER to 203 with Replaces `replaces`; answered 202, the server's
// BYE follows, otherwise 202 hangs up.
std::string transferring_call(const std::string& replaces, int status, int wait_ms) {
    std::string s = replaces_answered_call("201@pbx.example") + "  <pause milliseconds=\"1000\"/>\n" +
                    in_dialog("INVITE", 3, sipp_contact("[service]"),
                              sipp_sdp("- 1 2", std::string(sipp_pcmu_audio) + "a=sendonly\n")) +
                    R"(  <recv response="100" optional="true"/>
  <recv response="200"/>
)" + in_dialog("ACK", 3) +
                    "  <pause milliseconds=\"" + std::to_string(wait_ms) + "\"/>\n" +
                    in_dialog("REFER", 4,
                              "Refer-To: <sip:203@pbx.example?Replaces=" + replaces +
                                  ">\nReferred-By: <sip:202@pbx.example>\n" + sipp_contact("[service]")) +
                    "  <recv response=\"" + std::to_string(status) + "\"/>\n";
    if (status == 202) return s + sipp_bye_taken();
    return s + "  <pause milliseconds=\"1000\"/>\n" + in_dialog("BYE", 5) + "  <recv response=\"200\"/>\n";
}

// The second call, to `to`: ended by the server's BYE, or after `talk_ms`
// by its own.
std::string consulted_call(const std::string& to, bool ended_by_server, int talk_ms) {
    std::string s = replaces_answered_call(to);
    if (ended_by_server) return s + sipp_bye_taken();
    return s + "  <pause milliseconds=\"" + std::to_string(talk_ms) + "\"/>\n" + in_dialog("BYE", 3) +
           "  <recv response=\"200\"/>\n";
}

class attended_transfer : public rest_over_https {
protected:
    void SetUp() override {
        if (baresip_modules_dir().empty() || run_command("command -v sipp").empty())
            GTEST_SKIP() << "baresip or sipp is not installed";
    }

    // A sipp of the extension (of `domain`) placing one call to `to` by
    // the scenario; `call_id` is the Call-ID (sipp's own when empty).
    FILE* start_caller(const std::string& name, const char* extension, const std::string& domain, const std::string& to,
                       const std::string& body, const std::string& call_id = "") {
        const std::string csv = server.dir + "/" + name + ".csv";
        std::ofstream(csv) << "SEQUENTIAL\n" << domain << ";\n";
        return start_sipp(name, extension, to, sipp_scenario(name, body),
                          "-inf " + csv + (call_id.empty() ? "" : " -cid_str " + call_id));
    }
    std::string logs() const {
        return sipp_log("transferring") + sipp_log("consulted") + "\nserver: " + server.call_lines() +
               server.lines_with("Replaces");
    }
    // The server `name`, baresip 201 (1000 Hz) answering and 203 (880 Hz)
    // answering at once or, `by_hand`, on its console's "/accept", and
    // linphone's console phone as 202, registered, in a call with 201.
    void linphone_202_calls_201(const char* name, bool by_hand = false) {
        ASSERT_NO_FATAL_FAILURE(start_server(name, add_two_domains));
        ASSERT_NO_FATAL_FAILURE(start_phone(transferee, 2, "201", "auto", 60, "", false, 1000));
        ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "203", by_hand ? "manual" : "auto", 60, "", by_hand, 880));
        ASSERT_TRUE(transferring.start(server.dir + "/linphone_202", "202", phone_block, phone_block + 2, server.port));
        ASSERT_TRUE(transferring.log_holds("to [LinphoneRegistrationOk]", 10)) << transferring.log();
        ASSERT_TRUE(transferring.command("call sip:201@pbx.example"));
        ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << linphone_logs();
    }
    std::string linphone_logs() const { return transferring.log() + phone_logs() + server.call_lines(); }

    peer_process transferee, target;
    linphone_phone transferring;
};

}  // namespace

// 202 holds 201, talks with 203 and transfers: 201 and 203 end in one call
// and hear each other.
TEST_F(attended_transfer, a_refer_with_replaces_joins_the_two_parties) {
    ASSERT_TRUE(server.start("server_1", real_call_server_port(1), add_two_domains))
        << case_file_text(server.dir + "/server.log");
    peer_process transferee, target;
    ASSERT_NO_FATAL_FAILURE(start_phone(transferee, 2, "201", "auto", 60, "", false, 1000));
    ASSERT_NO_FATAL_FAILURE(start_phone(target, 1, "203", "auto", 60, "", false, 880));
    FILE* first = start_caller("transferring", "202", "pbx.example", "201@pbx.example",
                               transferring_call("consult-1", 202, 8000));
    ASSERT_TRUE(file_holds(phone_log("201"), "Call established", 10)) << phone_logs() << logs();
    std::this_thread::sleep_for(2s);
    FILE* second = start_caller("consulted", "202", "pbx.example", "203@pbx.example",
                                consulted_call("203@pbx.example", true, 0), "consult-%u");
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << phone_logs() << logs();
    EXPECT_EQ(sipp_finished(first), 0) << "202 Accepted, and the server hung up the held call" << logs();
    EXPECT_EQ(sipp_finished(second), 0) << "the server hung up the consultation" << logs();
    // The two talk until each has heard the other for two seconds.
    tones_heard_once(phone_dir("201"), {880, 1000}, holds_windows(880, 4));
    tones_heard_once(phone_dir("203"), {1000, 880}, holds_windows(1000, 4));
    EXPECT_EQ(phone_count("201", "BYE sip:"), 0) << "201 stays" << phone_logs();
    EXPECT_EQ(phone_count("203", "BYE sip:"), 0) << "203 stays" << phone_logs();
    transferee.stop();
    target.stop();
    const std::vector<int> heard_by_201 = baresip_tones_heard(phone_dir("201"), {880, 1000});
    EXPECT_GE(windows_of(heard_by_201, 0, 880), 4) << "201 hears 203 " << tones_text(heard_by_201);
    const std::vector<int> heard_by_203 = baresip_tones_heard(phone_dir("203"), {1000, 880});
    EXPECT_GE(windows_of(heard_by_203, 0, 1000), 4) << "203 hears 201 " << tones_text(heard_by_203);

    // The records of the joined call, read from the server's directory
    // once 201 and 203 have hung up: its state rows, its leg rows and its
    // call records are all kept under 201's Call-ID.
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 3; }, 10).found) << logs();
    server.stop();
    ASSERT_EQ(chdir(server.dir.c_str()), 0);
    init_tables();
    disk_table& cdr = disk_table_of(table_id::cdr);
    disk_table& cdre = disk_table_of(table_id::cdre);
    disk_table& cdri = disk_table_of(table_id::cdri);
    const int32_t domain = find_domain_exact(str("pbx.example"));
    const int leg_201 = cdre.find(str("u"), str(find_account(domain, str("201")), 0));
    ASSERT_GT(leg_201, 0);
    const str moved = cdre.get(leg_201, str("cid"));
    EXPECT_GE(cdr.count(str("i"), moved), 1) << moved.view();
    EXPECT_GE(cdri.count(str("cid"), moved), 1) << "the joined call's state rows " << moved.view();
    for (int row : cdri.all_rows())
        EXPECT_GT(cdr.find(str("i"), cdri.get(row, str("cid"))), 0)
            << "a state row without its call record: " << cdri.get(row, str("cid")).view();
    for (int row : cdre.all_rows())
        EXPECT_GT(cdr.find(str("i"), cdre.get(row, str("cid"))), 0)
            << "a leg row without its call record: " << cdre.get(row, str("cid")).view();
}

// 202 is linphone's console phone: it calls 201, holds that call, calls
// 203 and joins the two with "transfer 1 --to-call 2".
// The records, read over REST by the system administrator in the domain's
// list once 201 and 203 have hung up: each of the three calls keeps a
// record of its own, under its own Call-ID, whose times do not run
// backwards.  202's two calls were answered, name 202 and the party it
// called, and end at the join; their legs' rows are 202's and the called
// party's talk with 202.  The joined call's record names 201 and 203, says
// that 202 joined them, starts at the join, after the records of 202's two
// calls end, so that no stretch of talk is booked twice and none of it as
// 202's, and lists 201 and 203.  201's and 203's histories each hold the
// talk with 202 up to the join and the joined call with the other from it;
// 202's holds its two calls.
TEST_F(attended_transfer, each_call_keeps_its_record_and_the_joined_one_names_who_joined_it) {
    if (run_command("command -v linphonec").empty()) GTEST_SKIP() << "linphonec is not installed";
    ASSERT_NO_FATAL_FAILURE(linphone_202_calls_201("server_3"));
    auto all_logs = [&] { return linphone_logs(); };
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(transferring.command("pause 1"));
    ASSERT_TRUE(transferring.log_holds("to LinphoneCallPaused\n", 10)) << all_logs();
    ASSERT_TRUE(transferring.command("call sip:203@pbx.example"));
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 10)) << all_logs();
    std::this_thread::sleep_for(1s);
    // The join comes after this moment (the records' clock, in seconds).
    const double transfer_at =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(transferring.command("transfer 1 --to-call 2"));
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 2; }, 15).found)
        << "202's two calls end" << all_logs();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(phone_count("201", "BYE sip:"), 0) << "201 stays" << phone_logs();
    EXPECT_EQ(phone_count("203", "BYE sip:"), 0) << "203 stays" << phone_logs();
    transferee.stop();
    target.stop();
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 3; }, 10).found) << all_logs();

    ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
    // The account ids, as the extensions' histories give them.
    std::map<std::string, json_value> history;
    std::map<std::string, int64_t> id_of;
    for (const char* extension : {"201", "202", "203"}) {
        const std::string answer = as("sys", "GET", std::string("/rest/user/") + extension + "@pbx.example/history");
        history[extension] = json_value(str(answer.c_str())).get_array(str("data"));
        ASSERT_FALSE(history[extension].items().empty()) << extension << ": " << answer;
        id_of[extension] = json_text(history[extension].items()[0], "extension").empty()
                               ? 0
                               : std::stoll(json_text(history[extension].items()[0], "extension"));
    }
    const std::string listed = as("sys", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
    struct record {
        std::string call_id, from, to, referred_by;
        double start = 0, connect = 0, end = 0;
        std::set<int64_t> extensions;
    };
    const auto user_of = [](const std::string& address) {
        const size_t at = address.find("sip:");
        return at == std::string::npos ? address : address.substr(at + 4, address.find('@', at) - at - 4);
    };
    std::vector<record> all;
    for (const json_value& r : json_items(listed)) {
        record one;
        one.call_id = json_text(r, "call_id");
        one.from = user_of(json_text(r, "from"));
        one.to = user_of(json_text(r, "to"));
        one.referred_by = user_of(json_text(r, "referred_by"));
        one.start = std::atof(json_text(r, "start").c_str());
        one.connect = std::atof(json_text(r, "connect").c_str());
        one.end = std::atof(json_text(r, "end").c_str());
        for (const json_value& e : r.get_array(str("extensions")).items())
            one.extensions.insert(static_cast<int64_t>(e.number()));
        all.push_back(one);
    }
    ASSERT_EQ(all.size(), 3u) << "202's two calls and the joined one: " << listed << all_logs();
    std::set<std::string> call_ids;
    const record* joined = nullptr;
    double others_end = 0;
    for (const record& r : all) {
        SCOPED_TRACE(r.from + " to " + r.to);
        call_ids.insert(r.call_id);
        EXPECT_GT(r.connect, 0) << "answered: " << listed;
        EXPECT_LE(r.start, r.connect) << listed;
        EXPECT_LE(r.connect, r.end) << listed;
        if (r.from == "201" && r.to == "203") {
            joined = &r;
            continue;
        }
        EXPECT_EQ(r.from, "202") << listed;
        EXPECT_TRUE(r.to == "201" || r.to == "203") << listed;
        EXPECT_EQ(r.referred_by, "") << listed;
        EXPECT_LT(r.connect, transfer_at) << "talked before the join: " << listed;
        EXPECT_GE(r.end, transfer_at - 0.01) << "ends at the join: " << listed;
        // The party's talk with 202 is booked in 202's call as well.
        EXPECT_EQ(r.extensions, (std::set<int64_t>{id_of["202"], id_of[r.to]})) << listed;
        others_end = std::max(others_end, r.end);
    }
    EXPECT_EQ(call_ids.size(), 3u) << "a Call-ID each: " << listed;
    ASSERT_NE(joined, nullptr) << "the joined call is booked as 201 to 203: " << listed;
    EXPECT_EQ(joined->referred_by, "202") << listed;
    EXPECT_EQ(joined->extensions, (std::set<int64_t>{id_of["201"], id_of["203"]})) << listed;
    // It starts at the join: after the transfer was asked for and before
    // the transferring phone hung up its two calls (which it does once the
    // join is done, later on a loaded machine).
    EXPECT_GE(joined->start, transfer_at - 0.01) << "it starts at the join: " << listed;
    EXPECT_GE(joined->connect, transfer_at - 0.01) << listed;
    EXPECT_LE(joined->start, others_end) << listed;
    EXPECT_EQ(as("sys", "GET", "/rest/domain/pbx.example/cdrs?user=202"), "2") << listed;
    EXPECT_EQ(server.log_count("already used"), 0) << server.lines_with("already used");

    // 201 and 203 each have a row per talk, newest first: the joined one
    // with the other, put through by 202, from the join on; before it the
    // talk with 202 alone, which ended at the join.
    for (const char* extension : {"201", "203"}) {
        SCOPED_TRACE(std::string("the history of ") + extension);
        ASSERT_EQ(history[extension].items().size(), 2u);
        const json_value& row = history[extension].items()[0];
        EXPECT_EQ(json_text(row, "from-number"), "201");
        EXPECT_EQ(json_text(row, "to-number"), "203");
        EXPECT_EQ(user_of(json_text(row, "referred_by")), "202");
        EXPECT_GE(std::atof(json_text(row, "connect").c_str()), transfer_at - 0.01);
        const json_value& before = history[extension].items()[1];
        EXPECT_EQ(json_text(before, "from-number"), "202");
        EXPECT_EQ(json_text(before, "to-number"), extension);
        EXPECT_EQ(json_text(before, "referred_by"), "");
        EXPECT_LT(std::atof(json_text(before, "connect").c_str()), transfer_at);
        EXPECT_GE(std::atof(json_text(before, "end").c_str()), transfer_at - 0.01);
    }
    std::set<std::string> called_by_202;
    for (const json_value& row : history["202"].items()) {
        called_by_202.insert(json_text(row, "to-number"));
        EXPECT_FALSE(json_text(row, "connect").empty());
    }
    EXPECT_EQ(called_by_202, (std::set<std::string>{"201", "203"}));
}

// The blind road with linphone's console phone as 202, which sends its
// REFER without Referred-By: 202 calls 201 and sends it on to 203
// ("transfer 1 sip:203@pbx.example"); 203 answers.  Each talk has its own
// record over REST: 202 with 201 up to the transfer, then 201 with 203 from
// the transfer on (not billed from 202's answer), which names 202 as who
// transferred it, by its address without the tag of its From; 201's
// history holds both talks, 203's and 202's one each.
TEST_F(attended_transfer, a_blind_transfer_by_refer_books_each_talk_on_its_own) {
    if (run_command("command -v linphonec").empty()) GTEST_SKIP() << "linphonec is not installed";
    ASSERT_NO_FATAL_FAILURE(linphone_202_calls_201("server_4"));
    auto all_logs = [&] { return linphone_logs(); };
    ASSERT_TRUE(transferring.command("transfer 1 sip:203@pbx.example"));
    ASSERT_TRUE(file_holds(phone_log("203"), "Call established", 15)) << all_logs();
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 1; }, 15).found)
        << "the call before the transfer ends" << all_logs();
    transferee.stop();
    target.stop();
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 2; }, 15).found) << all_logs();

    ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
    const std::string listed = as("sys", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
    const std::vector<json_value> records = json_items(listed);
    ASSERT_EQ(records.size(), 2u) << listed << all_logs();
    const json_value &after = records[0], &before = records[1];
    const auto at = [](const json_value& r, const char* name) { return std::atof(json_text(r, name).c_str()); };
    EXPECT_NE(json_text(before, "from").find("sip:202@"), std::string::npos) << listed;
    EXPECT_NE(json_text(before, "to").find("sip:201@"), std::string::npos) << listed;
    EXPECT_EQ(json_text(before, "referred_by"), "") << listed;
    EXPECT_NE(json_text(after, "from").find("sip:201@"), std::string::npos) << listed;
    EXPECT_NE(json_text(after, "to").find("sip:203@"), std::string::npos) << listed;
    EXPECT_NE(json_text(after, "referred_by").find("sip:202@pbx.example"), std::string::npos) << listed;
    EXPECT_EQ(json_text(after, "referred_by").find("tag="), std::string::npos) << listed;
    EXPECT_GT(at(after, "start"), at(before, "connect")) << listed;
    EXPECT_LE(at(after, "start"), at(before, "end")) << listed;
    EXPECT_GE(at(after, "connect"), at(after, "start")) << listed;
    const struct {
        const char* extension;
        std::vector<std::pair<std::string, std::string>> rows;  // from, to; newest first
    } histories[] = {{"201", {{"201", "203"}, {"202", "201"}}}, {"203", {{"201", "203"}}}, {"202", {{"202", "201"}}}};
    for (const auto& h : histories) {
        SCOPED_TRACE(std::string("the history of ") + h.extension);
        const std::string answer = as("sys", "GET", std::string("/rest/user/") + h.extension + "@pbx.example/history");
        const json_value data = json_value(str(answer.c_str())).get_array(str("data"));
        ASSERT_EQ(data.items().size(), h.rows.size()) << answer;
        for (size_t n = 0; n < h.rows.size(); ++n) {
            EXPECT_EQ(json_text(data.items()[n], "from-number"), h.rows[n].first) << answer;
            EXPECT_EQ(json_text(data.items()[n], "to-number"), h.rows[n].second) << answer;
        }
    }
}

// The target 203 rings 1.5 s or 4 s before it answers (its console's
// "/accept"), on the blind road (202, linphone, sends 201 on to 203) and
// the attended one (202 holds 201, calls 203 and joins the two once 203
// answered); 203 hangs up after 2 s of talk with 201.  Every party's
// history and the domain's records, read over REST, hold the talk each had
// as the phones saw it: a talk with 203 is answered when 203 answered
// (between the "/accept" and its "Call established"), never at the
// transfer or at the dialling, and lasts from then to 203's hang-up; the
// joined talk runs from the join to the hang-up; each talk with 202 ends
// at the transfer or the join.
TEST_F(attended_transfer, every_partys_rows_hold_the_talk_it_had_with_a_ringing_target) {
    if (run_command("command -v linphonec").empty()) GTEST_SKIP() << "linphonec is not installed";
    constexpr double slack = 0.3;  // the server's stamping and the phones' logging
    for (const bool attended : {false, true}) {
        for (const double ring : {1.5, 4.0}) {
            SCOPED_TRACE(std::string(attended ? "attended" : "blind") + ", 203 rings " + std::to_string(ring) + " s");
            ASSERT_NO_FATAL_FAILURE(
                linphone_202_calls_201(attended ? (ring < 2 ? "ringing_a1" : "ringing_a4")
                                                : (ring < 2 ? "ringing_b1" : "ringing_b4"),
                                       true));
            auto all_logs = [&] { return linphone_logs(); };
            std::this_thread::sleep_for(1s);
            seen_moment transfer, answer, hang_up;
            // 203 rings, then answers after `ring` seconds.
            const auto ring_and_answer = [&] {
                ASSERT_TRUE(file_holds(phone_log("203"), "Incoming call", 15)) << all_logs();
                std::this_thread::sleep_for(std::chrono::duration<double>(ring));
                phone_console console(console_port(1));
                answer.after = seconds_now();
                console.send("/accept\n");
                ASSERT_TRUE(wait_seen(phone_log("203"), "Call established", 15).found) << all_logs();
                answer.before = seconds_now();
            };
            if (attended) {
                ASSERT_TRUE(transferring.command("pause 1"));
                ASSERT_TRUE(transferring.log_holds("to LinphoneCallPaused\n", 10)) << all_logs();
                ASSERT_TRUE(transferring.command("call sip:203@pbx.example"));
                ASSERT_NO_FATAL_FAILURE(ring_and_answer());
                std::this_thread::sleep_for(1s);
                transfer.after = seconds_now();
                ASSERT_TRUE(transferring.command("transfer 1 --to-call 2"));
                ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 2; }, 15).found)
                    << "202's two calls end" << all_logs();
                transfer.before = seconds_now();
            } else {
                transfer.after = seconds_now();
                ASSERT_TRUE(transferring.command("transfer 1 sip:203@pbx.example"));
                ASSERT_TRUE(file_holds(phone_log("203"), "Incoming call", 15)) << all_logs();
                transfer.before = seconds_now();
                ASSERT_NO_FATAL_FAILURE(ring_and_answer());
            }
            std::this_thread::sleep_for(2s);
            const int ended = server.log_count("Last leg disconnected");
            hang_up.after = seconds_now();
            phone_console(console_port(1)).send("/hangup\n");
            ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") > ended; }, 15).found)
                << all_logs();
            hang_up.before = seconds_now();
            transferee.stop();
            target.stop();
            transferring.stop();

            ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
            // A moment seen as a single point: between its nearest and its
            // farthest ends.
            const auto within = [&](double stamp, const seen_moment& m) {
                return stamp >= m.after - slack && stamp <= m.before + slack;
            };
            std::map<std::string, std::vector<talk_row>> history;
            std::string answers;
            for (const char* extension : {"201", "202", "203"}) {
                const std::string answer =
                    as("sys", "GET", std::string("/rest/user/") + extension + "@pbx.example/history");
                answers += std::string("\n") + extension + ": " + answer;
                history[extension] = talk_rows(answer, false);
            }
            const std::string listed = as("sys", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
            answers += "\nrecords: " + listed;
            const std::vector<talk_row> records = talk_rows(listed, true);
            // The talk with 203 after the transfer, in 201's and 203's rows
            // and in its record: answered with 203 (blind) or at the join
            // (attended), ended by 203's hang-up.
            const seen_moment& joined_at = attended ? transfer : answer;
            for (const talk_row& r : {find_talk_row(history["201"], "201", "203"), find_talk_row(history["203"], "201", "203"),
                                 find_talk_row(records, "201", "203")}) {
                EXPECT_TRUE(within(r.connect, joined_at)) << std::fixed << r.connect << answers;
                EXPECT_TRUE(lasted_between(r.end - r.connect, joined_at, hang_up, slack)) << answers;
                EXPECT_TRUE(within(r.start, transfer)) << std::fixed << r.start << answers;
            }
            // The talk with 202 that the transfer ended, in 201's row and
            // the record.
            for (const talk_row& r : {find_talk_row(history["201"], "202", "201"), find_talk_row(records, "202", "201")}) {
                EXPECT_GT(r.connect, 0) << answers;
                EXPECT_TRUE(within(r.end, transfer)) << std::fixed << r.end << answers;
            }
            ASSERT_EQ(history["201"].size(), 2u) << answers;
            EXPECT_EQ(history["203"].size(), attended ? 2u : 1u) << answers;
            EXPECT_EQ(history["202"].size(), attended ? 2u : 1u) << answers;
            EXPECT_EQ(records.size(), attended ? 3u : 2u) << answers;
            if (attended) {
                // 202's call to 203: answered when 203 answered, ended at
                // the join, in 202's and 203's rows and its record.
                for (const talk_row& r : {find_talk_row(history["202"], "202", "203"), find_talk_row(history["203"], "202", "203"),
                                     find_talk_row(records, "202", "203")}) {
                    EXPECT_TRUE(within(r.connect, answer)) << std::fixed << r.connect << answers;
                    EXPECT_TRUE(within(r.end, transfer)) << std::fixed << r.end << answers;
                    EXPECT_GE(r.connect - r.start, ring - slack) << "203 rang first" << answers;
                }
            } else {
                // 201 waited for 203 from the transfer on.
                const talk_row moved = find_talk_row(history["201"], "201", "203");
                EXPECT_GE(moved.connect - moved.start, ring - slack) << "203 rang first" << answers;
            }
            server.stop();
        }
    }
}

// 202 (linphone) holds 201, calls 203 and joins the two while 203 still
// rings; 203 answers 2 s later and hangs up after 2 s of talk.  201's row
// of its talk with 203 and the record of that call start at the join and
// are answered when 203 answered (between the "/accept" and its "Call
// established"), not at the join.
TEST_F(attended_transfer, a_join_to_a_ringing_target_talks_from_its_answer) {
    if (run_command("command -v linphonec").empty()) GTEST_SKIP() << "linphonec is not installed";
    constexpr double slack = 0.3;
    ASSERT_NO_FATAL_FAILURE(linphone_202_calls_201("ringing_join", true));
    auto all_logs = [&] { return linphone_logs(); };
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(transferring.command("pause 1"));
    ASSERT_TRUE(transferring.log_holds("to LinphoneCallPaused\n", 10)) << all_logs();
    ASSERT_TRUE(transferring.command("call sip:203@pbx.example"));
    ASSERT_TRUE(file_holds(phone_log("203"), "Incoming call", 15)) << all_logs();
    std::this_thread::sleep_for(1s);
    seen_moment join, answer, hang_up;
    join.after = seconds_now();
    ASSERT_TRUE(transferring.command("transfer 1 --to-call 2"));
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") >= 1; }, 15).found)
        << "202's call with 201 ends" << all_logs();
    join.before = seconds_now();
    std::this_thread::sleep_for(2s);
    {
        phone_console console(console_port(1));
        answer.after = seconds_now();
        console.send("/accept\n");
        ASSERT_TRUE(wait_seen(phone_log("203"), "Call established", 15).found) << all_logs();
        answer.before = seconds_now();
    }
    std::this_thread::sleep_for(2s);
    const int ended = server.log_count("Last leg disconnected");
    hang_up.after = seconds_now();
    phone_console(console_port(1)).send("/hangup\n");
    ASSERT_TRUE(wait_seen([&] { return server.log_count("Last leg disconnected") > ended; }, 15).found) << all_logs();
    hang_up.before = seconds_now();
    transferee.stop();
    target.stop();
    transferring.stop();

    ASSERT_NE(log_in_super("sys").find('"'), std::string::npos);
    const auto within = [&](double stamp, const seen_moment& m) {
        return stamp >= m.after - slack && stamp <= m.before + slack;
    };
    const std::string history = as("sys", "GET", "/rest/user/201@pbx.example/history");
    const std::string listed = as("sys", "GET", "/rest/domain/pbx.example/cdrs?page=1&size=10");
    const std::string answers = "\n201: " + history + "\nrecords: " + listed + "\n" + server.call_lines();
    bool row_seen = false, record_seen = false;
    const json_value rows = json_value(str(history.c_str())).get_array(str("data"));
    for (const json_value& r : rows.items()) {
        if (json_text(r, "to-number") != "203") continue;
        row_seen = true;
        EXPECT_EQ(json_text(r, "from-number"), "201") << answers;
        EXPECT_TRUE(within(std::atof(json_text(r, "start").c_str()), join)) << answers;
        EXPECT_TRUE(within(std::atof(json_text(r, "connect").c_str()), answer)) << answers;
        EXPECT_TRUE(within(std::atof(json_text(r, "end").c_str()), hang_up)) << answers;
    }
    const std::vector<json_value> records = json_items(listed);
    for (const json_value& r : records) {
        if (json_text(r, "from").find("sip:201@") == std::string::npos ||
            json_text(r, "to").find("sip:203@") == std::string::npos)
            continue;
        record_seen = true;
        EXPECT_TRUE(within(std::atof(json_text(r, "connect").c_str()), answer)) << answers;
        EXPECT_NE(json_text(r, "referred_by").find("sip:202@"), std::string::npos) << answers;
    }
    EXPECT_TRUE(row_seen) << "201's row with 203" << answers;
    EXPECT_TRUE(record_seen) << "the record of 201 with 203" << answers;
}

// Replaces naming a Call-ID that no call of the domain has, then one of a
// call of "other.example" (301 talking with 302): 404 both times, the
// server logs the miss, and 201 and the other domain's call go on.
TEST_F(attended_transfer, a_replaces_of_an_unknown_or_foreign_call_is_not_found) {
    ASSERT_TRUE(server.start("server_2", real_call_server_port(2), add_two_domains))
        << case_file_text(server.dir + "/server.log");
    peer_process transferee, foreign;
    ASSERT_NO_FATAL_FAILURE(start_phone(transferee, 2, "201", "auto", 60, "", false, 1000));
    FILE* first = start_caller("transferring", "202", "pbx.example", "201@pbx.example",
                               transferring_call("unknown-1", 404, 2000));
    EXPECT_EQ(sipp_finished(first), 0) << logs();
    EXPECT_EQ(server.log_count_within("Replaces: Call-ID unknown-1 not found", 10, 1), 1) << logs();

    // 302 of the other domain answers 301's call with its Call-ID.
    ASSERT_NE(phone_block, 0);
    const std::string at = phone_dir("302");
    ASSERT_TRUE(write_baresip_phone(at, phone_block, phone_block + 2,
                                    baresip_extension_account("302", server.port, true, "auto", "other.example"), 440));
    ASSERT_TRUE(foreign.start(baresip_command(at, {"-s", "-t", "60"}), at + ".log"));
    ASSERT_TRUE(file_holds(at + ".log", "} 200 ", 10)) << case_file_text(at + ".log");
    FILE* other = start_caller("consulted", "301", "other.example", "302@other.example",
                               consulted_call("302@other.example", false, 12000), "foreign-%u");
    ASSERT_TRUE(file_holds(at + ".log", "Call established", 10)) << case_file_text(at + ".log") << logs();
    FILE* again = start_caller("transferring", "202", "pbx.example", "201@pbx.example",
                               transferring_call("foreign-1", 404, 2000));
    EXPECT_EQ(sipp_finished(again), 0) << logs();
    EXPECT_EQ(server.log_count_within("Replaces: Call-ID foreign-1 not found", 10, 1), 1) << logs();
    EXPECT_EQ(sipp_finished(other), 0) << "the other domain's call went on until its own BYE" << logs();
}
