// The IVR node call application on the hand clock: key patterns, the key
// buffer with its pseudo-keys, prompts and mute, the time-out, the initial
// match, the control list's actions and the answers of web services and
// Action URLs (a late answer included), and the refusal of click to node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/ivr/ivrnode_click.h"
#include "apps/ivr/ivrnode_cobj.h"
#include "apps/ivr/ivrnode_control.h"
#include "apps/ivr/ivrnode_services.h"
#include "call_object_world.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/number_variables.h"
#include "core/timer.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"
#include "system/system_notice.h"
#include "trunks/installs.h"

namespace {

std::string iv_text(const str& s) { return std::string(s.view()); }

// The CSTA reports of unmatched digit keys.
std::vector<std::string>& csta_keys() {
    static std::vector<std::string> keys;
    return keys;
}
void record_csta_key(int32_t, int32_t, const str& key) { csta_keys().push_back(iv_text(key)); }

// The Action URL requests of the "url" action: the block and the context.
std::vector<std::string>& url_requests() {
    static std::vector<std::string> requests;
    return requests;
}
void record_url_request(int32_t, const str& parameters, const action_variables& variables, webclient_callback,
                        const str& context) {
    auto input = variables.find(str("input"));
    url_requests().push_back(iv_text(parameters) + "|" + iv_text(context) + "|" +
                             (input == variables.end() ? std::string() : iv_text(input->second)));
}

struct ivrnode : testing::Test {
    int32_t domain = 0;
    int32_t node = 0;    // IVR node 500
    int32_t row = 0;     // its "ivrnodes" row
    int32_t second = 0;  // IVR node 300, the destination of dialled results
    int32_t desk = 0;    // extension 42
    int32_t call = 0;
    int32_t primary = 0;

    void SetUp() override {
        open_call_world();
        install_ivrnode_events();
        account_change_services_to_install() = account_change_services();
        ivrnode_services_to_install().csta_dtmf_detected_event = record_csta_key;
        action_url_services_to_install().action_url_request = record_url_request;
        csta_keys().clear();
        url_requests().clear();
        hand_wall_ms = 1797242400000;
        domain = make_test_domain();
        node = account("500", "ivrnodes", table_id::ivrnodes);
        row = memory_table(table_id::users).get(node, str("id")).to_int();
        second = account("300", "ivrnodes", table_id::ivrnodes);
        desk = account("42", "extensions", table_id::extensions);
        new_call();
    }
    void TearDown() override {
        clear_call_object_callbacks();
        ivrnode_services_to_install() = ivrnode_services();
        action_url_services_to_install() = action_url_services();
        close_call_world();
    }
    int32_t account(const char* name, const char* type, table_id kind) {
        return make_test_account(domain, name, type, kind);
    }
    void new_call() {
        call = make_test_call(domain, "ivrnode", node, primary);
        db_table& cobjs = memory_table(table_id::cobjs);
        cobjs.set(call, str("from"), str("\"Caller\" <sip:4930123@pbx.example>;tag=1"), db_write::none);
        cobjs.set(call, str("to"), str("<sip:500@pbx.example>"), db_write::none);
        poster_capture::drain();
    }
    void set(const char* column, const char* value) {
        memory_table(table_id::ivrnodes).set(row, str(column), str(value), db_write::none);
    }
    std::string cobj(const char* column) { return iv_text(memory_table(table_id::cobjs).get(call, str(column))); }
    void start() { ivrnode_cobj(call, 0).start(); }
    void keys(const char* typed) {
        for (const char* k = typed; *k; ++k) ivrnode_cobj(call, primary).on_dtmf(str(k, 1));
    }
    void eof() { ivrnode_cobj(call, 0).on_eof(); }
    bool timeout_armed() { return has_call_object_callback(call, str("ivrto")); }
    // The dialog states sent to the caller's port: "code audio" each.
    static std::vector<std::string> states() {
        std::vector<std::string> out;
        for (const posted_command& c : poster_capture::drain()) {
            if (c.command != 65 || c.at(19) != "7") continue;
            std::string audio = c.at(99) == "<absent>" ? "" : c.at(99);
            out.push_back(c.at(136) + " " + audio);
        }
        return out;
    }
    void answer(int32_t status, const char* body) {
        web_callback(str("%d %d", format_arg_int(call), format_arg_int(node)), str(), str(), status, str(body),
                     http_header_list());
    }
    void url_answer(int32_t status, const char* body) {
        ivrnode_acturl_callback(str("%d %d", format_arg_int(call), format_arg_int(node)), str(), str(), status,
                                str(body), http_header_list());
    }
    bool dialled_to_second() { return cobj("iu") == iv_text(str(second, 0)); }
    bool hung_up() {
        std::vector<std::string> s = states();
        return !memory_table(table_id::cobjs).exists(call) || (!s.empty() && s.back().rfind("486", 0) == 0);
    }
};

str iv_output(const char* children) {
    return str(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<m:IVROutput xmlns:m=\"urn:x\">%s</m:IVROutput></soap:Body></soap:Envelope>",
        format_arg_cstr(children));
}

// Start answers with the first prompt and keeps the rest; the end of each
// file plays the next.
TEST_F(ivrnode, start_answers_and_plays_the_list_file_by_file) {
    set("wavfile", "$a/one.wav  $a/two.wav");
    set("language", "de");
    start();
    EXPECT_EQ(cobj("is"), "announcement");
    EXPECT_EQ(cobj("lang"), "de");
    EXPECT_EQ(cobj("state"), "connected");
    EXPECT_EQ(cobj("if"), "$a/two.wav");
    EXPECT_EQ(states(), std::vector<std::string>{"200 audio_en/one.wav"});
    EXPECT_FALSE(timeout_armed()) << "no \"timeout\", no time-out";
}

// Key patterns on the whole buffer: a result is dialled from the node, "-"
// hangs up with 486, an empty result passes to the next pattern, a key that
// matches nothing stays in the buffer and is reported to CSTA.
TEST_F(ivrnode, key_patterns) {
    const struct {
        const char* match;
        const char* typed;
        const char* outcome;  // "dial", "busy", or the buffer left
    } cases[] = {
        {"!^1$!300!", "1", "dial"},
        {"!^9$!-!", "9", "busy"},
        {"!^1$!! !^1$!300!", "1", "dial"},  // the empty result is passed over
        {"!^12$!300!", "12", "dial"},
        {"!^1$!300!", "2", "2"},
        {"", "1#", "1#"},
    };
    for (const auto& c : cases) {
        new_call();
        set("match", c.match);
        start();
        poster_capture::drain();
        csta_keys().clear();
        keys(c.typed);
        if (std::string(c.outcome) == "dial") {
            EXPECT_TRUE(dialled_to_second()) << c.match;
            EXPECT_EQ(cobj("i1"), "") << "the handle no longer writes into the call";
        } else if (std::string(c.outcome) == "busy") {
            EXPECT_TRUE(hung_up()) << c.match;
        } else {
            EXPECT_EQ(cobj("i1"), c.outcome) << c.match;
            EXPECT_EQ(csta_keys().size(), std::string(c.typed).size()) << "unmatched digits go to CSTA";
        }
    }
}

// Mute, the end of the prompts and the time-out, as the buffer and the
// audio show them.
TEST_F(ivrnode, buffer_mute_and_end_of_prompts) {
    // "mute" "false": prompts play on under keys; 1, the end, 2 leave 1E2,
    // which ^12$ no longer matches.
    set("wavfile", "$a/p.wav");
    set("mute", "false");
    set("match", "!^12$!300!");
    start();
    states();
    keys("1");
    eof();
    keys("2");
    EXPECT_EQ(cobj("i1"), "1E2");
    EXPECT_FALSE(dialled_to_second());
    std::vector<std::string> audio = states();
    // The end finds no file left (the empty list stops the audio) and
    // restarts the node's list; the keys never stopped it.
    EXPECT_EQ(audio, (std::vector<std::string>{"200 ", "200 audio_en/p.wav"}));

    // "mute" empty: the end restarts the list and its "E", arriving with an
    // empty buffer, stops it at once: the list is heard once.
    new_call();
    set("mute", "");
    set("match", "");
    start();
    states();
    csta_keys().clear();
    eof();
    EXPECT_EQ(cobj("i1"), "E");
    EXPECT_EQ(states(), (std::vector<std::string>{"200 ", "200 audio_en/p.wav", "200 "}));
    EXPECT_TRUE(csta_keys().empty()) << "pseudo-keys are not reported";

    // A key text of two characters changes nothing but the log.
    log_capture log(log_category::app, 9);
    keys("");
    ivrnode_cobj(call, primary).on_dtmf(str("10"));
    EXPECT_EQ(cobj("i1"), "E");
    EXPECT_NE(log.text().find("IVR Node: Received unknown DTMF 10"), std::string::npos);
}

// The time-out: armed at start, raised as "T", re-armed only by keys other
// than "E" and "T"; 0 (or a text that is no number) raises it at once.
TEST_F(ivrnode, time_out_on_the_hand_clock) {
    set("timeout", "5");
    start();
    EXPECT_TRUE(timeout_armed());
    hand_clock_ns += 4000000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(cobj("i1"), "");
    hand_clock_ns += 1000000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(cobj("i1"), "T");
    EXPECT_FALSE(timeout_armed()) << "a second T needs a key first";
    keys("3");
    EXPECT_TRUE(timeout_armed());
    hand_clock_ns += 5000000000;
    run_due_timers(http_thread_queue);
    EXPECT_EQ(cobj("i1"), "T3T");

    for (const char* zero : {"0", "x"}) {
        new_call();
        set("timeout", zero);
        start();
        run_due_timers(http_thread_queue);
        EXPECT_EQ(cobj("i1"), "T") << zero;
    }
}

// The initial match sends the call on before any answer, without
// recording or time-out; with a control list the node answers first and
// hands the result to the list.
TEST_F(ivrnode, initial_match) {
    set("match_from", "!^4930.*!300!");
    set("match_to", "!.*!-!");
    set("timeout", "5");
    set("wavfile", "$a/p.wav");
    start();
    EXPECT_TRUE(dialled_to_second()) << "match_to is not looked at";
    EXPECT_FALSE(timeout_armed());

    new_call();
    set("soap_uri", "action:lang?value=fr");
    start();
    EXPECT_EQ(cobj("lang"), "fr");
    EXPECT_EQ(cobj("is"), "announcement") << "answered before the list ran";
    EXPECT_FALSE(timeout_armed());
}

// The control list's actions, in order, with the input expanded.
TEST_F(ivrnode, control_list_actions) {
    set("match", "!^(1.*)#$!\\1!");
    const struct {
        const char* list;
        const char* lang;
        bool dialled;
        const char* log;
    } cases[] = {
        {"action:lang?value=de action:goto?dest=%7Binput%7D", "de", false, "IVR Node: Set language to de"},
        {"ACTION:GOTO?dest=300 action:lang?value=fr", "", true, ""},
        {"action:nosuch?x=1 action:lang?value=it", "it", false, "IVR Node: Unknown action nosuch"},
        {"action:goto?dest=", "", false, "IVR Node: Destination missing for goto"},
        {"action:set?name=&value=1&account=42", "", false, "IVR Node: Parameter not set"},
        {"action:set?name=dnd&value=x&account=77", "", false, "IVR Node: User 123 not found"},
        {"action:dialplan?plan=none&account=42", "", false, "IVR Node: Dial plan none not found"},
    };
    for (const auto& c : cases) {
        new_call();
        set("soap_uri", c.list);
        start();
        log_capture log(log_category::app, 9);
        keys("123#");
        EXPECT_EQ(dialled_to_second(), c.dialled) << c.list;
        if (!c.dialled) {
            EXPECT_EQ(cobj("lang"), c.lang) << c.list;
        }
        EXPECT_NE(log.text().find(c.log), std::string::npos) << c.list << "\n" << log.text();
    }
}

// "goto" with the input 300, "set" with one change-log entry for the node,
// "refer" to the domain, "bye", and "url" with the node's block.
TEST_F(ivrnode, goto_set_refer_bye_and_url) {
    set("match", "!^(3.*)#$!\\1! !^(4.*)#$!\\1!");
    set("soap_uri", "action:goto?dest={input}");
    start();
    keys("300#");
    EXPECT_TRUE(dialled_to_second());

    new_call();
    set("soap_uri", "action:set?name=dnd&value=true&account=42");
    start();
    keys("300#");
    EXPECT_EQ(iv_text(get_account_setting(desk, str("dnd"))), "true");
    disk_table& changes = disk_table_of(table_id::extlog);
    id_set entries = changes.select(str("u"), str(node, 0));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(iv_text(changes.get(*entries.begin(), str("m"))), "IVR node 500 set parameter dnd to true");

    new_call();
    set("soap_uri", "action:refer?dest=300");
    start();
    poster_capture::drain();
    keys("300#");
    std::vector<posted_command> posted = poster_capture::drain();
    std::string target;
    for (const posted_command& c : posted)
        if (c.command == 56 && c.at(19) == "7") target = c.at(144);
    EXPECT_EQ(target, "\"300\" <sip:300@pbx.example>");

    new_call();
    set("soap_uri", "action:bye");
    start();
    keys("300#");
    EXPECT_TRUE(hung_up());

    new_call();
    set("soap_uri", "action:url");
    set("acturl_settings", "{\"url\":\"http://127.0.0.1:1/{input}\"}");
    start();
    keys("400#");
    ASSERT_EQ(url_requests().size(), 1u);
    EXPECT_EQ(url_requests()[0], std::string("{\"url\":\"http://127.0.0.1:1/{input}\"}|") + iv_text(str(call, 0)) +
                                     " " + iv_text(str(node, 0)) + "|400");
}

// Answers of the web service: an error status or a 2xx without prompts and
// destination hangs up; WavFile plays and keeps the caller (clearing the
// buffer unless Clear is "false"); Destination is dialled.
TEST_F(ivrnode, web_service_answers) {
    const struct {
        int status;
        const char* children;
        const char* outcome;  // "busy", "dial", or the buffer left
        const char* log;
    } cases[] = {
        {500, "", "busy", "IVR Node: Received http code 500"},
        {408, "", "busy", "IVR Node: Received http code 408"},
        {200, "<Destination>300</Destination>", "dial", "with destination 300"},
        {200, "<WavFile>$a/x.wav</WavFile><Destination>300</Destination>", "", "with wav $a/x.wav"},
        {200, "<WavFile>$a/x.wav</WavFile><Clear>false</Clear>", "12", "with wav $a/x.wav"},
        {200, "<CallID>1</CallID>", "busy", "with destination "},
    };
    for (const auto& c : cases) {
        new_call();
        set("wavfile", "$a/p.wav");
        start();
        keys("12");
        states();
        log_capture log(log_category::app, 9);
        answer(c.status, iv_text(iv_output(c.children)).c_str());
        std::string outcome = c.outcome;
        if (outcome == "busy") {
            EXPECT_TRUE(hung_up()) << c.children;
        } else if (outcome == "dial") {
            EXPECT_TRUE(dialled_to_second()) << c.children;
        } else {
            EXPECT_EQ(cobj("i1"), outcome) << c.children;
            EXPECT_EQ(states(), std::vector<std::string>{"200 audio_en/x.wav"});
            EXPECT_FALSE(dialled_to_second());
        }
        EXPECT_NE(log.text().find(c.log), std::string::npos) << c.children << "\n" << log.text();
    }
    // A body that is no SOAP envelope hangs up too.
    new_call();
    start();
    answer(200, "<IVROutput><Destination>300</Destination></IVROutput>");
    EXPECT_TRUE(hung_up());
}

// An answer that arrives after the call has left the node (here a "goto"
// to another node) is dropped: the new node's columns stay its own.
TEST_F(ivrnode, late_answers_are_dropped) {
    set("match", "!^1$!300!");
    start();
    keys("1");
    ASSERT_TRUE(dialled_to_second());
    memory_table(table_id::cobjs).set(call, str("if"), str("$a/theirs.wav"), db_write::none);
    states();
    log_capture log(log_category::app, 9);
    answer(200, iv_text(iv_output("<WavFile>$a/x.wav</WavFile>")).c_str());
    url_answer(200, "busy");
    EXPECT_EQ(cobj("if"), "$a/theirs.wav");
    EXPECT_TRUE(states().empty());
    EXPECT_NE(log.text().find("dropped"), std::string::npos);
    memory_table(table_id::cobjs).delete_row(call);
    answer(500, "");
}

// The Action URL's answer: an error leaves the caller in the node, a 2xx is
// matched against the response patterns (blanks inside a regular
// expression allowed) and dialled, a 2xx that matches nothing hangs up.
TEST_F(ivrnode, action_url_answers) {
    set("acturl_regex", "!^ok (.*)$!\\1! !busy!-!");
    const struct {
        int status;
        const char* body;
        const char* outcome;
    } cases[] = {
        {500, "ok 300", "stay"},
        {200, "ok 300", "dial"},
        {200, "nothing", "busy"},
    };
    for (const auto& c : cases) {
        new_call();
        start();
        states();
        url_answer(c.status, c.body);
        std::string outcome = c.outcome;
        if (outcome == "stay") {
            EXPECT_TRUE(memory_table(table_id::cobjs).exists(call));
            EXPECT_TRUE(states().empty());
        } else if (outcome == "dial") {
            EXPECT_TRUE(dialled_to_second());
        } else {
            EXPECT_TRUE(hung_up());
        }
    }
}

// Click to node over the domain's plan ("*" over trunk A at preference 10,
// over trunk B at 20): the call object's sides, its application and leg,
// the node's handlers for ringing and answer, and the fail-over by trunk
// A's "failover" to the next rule.
struct click_to_node : ivrnode {
    int32_t trunk_a = 0, trunk_b = 0;
    void SetUp() override {
        ivrnode::SetUp();
        install_trunks();
        set_system_notice_sender([](int32_t, int, const str&, const str&, const str&) {});
        int32_t trunks[2];
        for (int i = 0; i < 2; ++i) {
            trunks[i] = memory_table(table_id::trunks).new_row(false);
            row_cells(table_id::trunks, trunks[i],
                      {{"name", i == 0 ? "carrier-a" : "carrier-b"},
                       {"domain", iv_text(str(domain, 0))},
                       {"reg_registrar", i == 0 ? "a.carrier.test" : "b.carrier.test"},
                       {"reg_account", "acct"},
                       {"reg_pass", "pw"},
                       {"hru", "{replacement}"}});
        }
        trunk_a = trunks[0];
        trunk_b = trunks[1];
        int32_t plan = memory_table(table_id::dial_plan).new_row(false);
        row_cells(table_id::dial_plan, plan, {{"name", "outside"}, {"domain", iv_text(str(domain, 0))}});
        for (int i = 0; i < 2; ++i)
            row_cells(table_id::dial_plan_entry, memory_table(table_id::dial_plan_entry).new_row(false),
                      {{"id", iv_text(str(plan, 0))},
                       {"preference", i == 0 ? "10" : "20"},
                       {"trunk", iv_text(str(trunks[i], 0))},
                       {"pattern", "*"},
                       {"replacement", ""}});
        row_cells(table_id::domains, domain, {{"default_dialplan", iv_text(str(plan, 0))}});
        set("display", "Hotline");
        set("wavfile", "$a/p.wav");
    }
    void TearDown() override {
        set_system_notice_sender(nullptr);
        ivrnode::TearDown();
    }
    static void row_cells(table_id t, int32_t r, std::initializer_list<std::pair<const char*, std::string>> cells) {
        for (const auto& [column, value] : cells)
            memory_table(t).set(r, str(column), str(value.c_str()), db_write::none);
    }
    // Starts the call; the call object and its leg.
    bool click(const char* caller_number) {
        poster_capture::drain();
        bool started = ivr_click_to_node(str("c2n@pbx"), node, str("0301234"), str(caller_number));
        call = memory_table(table_id::cobjs).find(str("id"), str("c2n@pbx"));
        primary = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
        return started;
    }
    std::string leg_cell(int32_t leg, const char* column) {
        return iv_text(memory_table(table_id::legs).get(leg, str(column)));
    }
    call_response failure(int status) {
        call_response r;
        r.status = status;
        r.reason = str(status == 503 ? "Service Unavailable" : "Busy Here");
        return r;
    }
};

TEST_F(click_to_node, the_call_object_and_its_leg) {
    ASSERT_TRUE(click(""));
    EXPECT_EQ(cobj("to"), "<sip:0301234@pbx.example>");
    EXPECT_EQ(cobj("from"), iv_text(account_name_addr(node)));
    EXPECT_EQ(cobj("ofrom"), cobj("from"));
    EXPECT_EQ(cobj("type"), "ivrnode");
    EXPECT_EQ(cobj("iu"), iv_text(str(node, 0)));
    EXPECT_EQ(cobj("state"), "idle");
    EXPECT_EQ(leg_cell(primary, "ref"), iv_text(str(call, 0)));
    EXPECT_EQ(leg_cell(primary, "trunk"), iv_text(str(trunk_a, 0)));

    call = 0;
    memory_table(table_id::cobjs).delete_row(memory_table(table_id::cobjs).find(str("id"), str("c2n@pbx")));
    ASSERT_TRUE(click("0301111"));
    name_addr from(memory_table(table_id::cobjs).get(call, str("from")));
    EXPECT_EQ(iv_text(from.display_name()), iv_text(account_display_name(node)));
    EXPECT_EQ(iv_text(from.uri().get_user()), "0301111");
    EXPECT_EQ(iv_text(from.uri().host_lowercase()), "pbx.example");
}

// Ringing, then the answer: the node takes the call and plays its list to
// the called party, whose keys it then reads.
TEST_F(click_to_node, ringing_and_answer) {
    ASSERT_TRUE(click(""));
    std::string port = leg_cell(primary, "id");
    call_application_to_install(call_application::ivrnode).on_progress(call, primary, call_response());
    EXPECT_EQ(cobj("state"), "alerting");
    memory_table(table_id::legs).set(primary, str("id"), str("7"), db_write::none);
    poster_capture::drain();
    call_application_to_install(call_application::ivrnode).on_connected(call, primary, call_response());
    EXPECT_EQ(cobj("state"), "connected");
    EXPECT_EQ(cobj("is"), "announcement");
    EXPECT_EQ(states(), std::vector<std::string>{"200 audio_en/p.wav"});
    EXPECT_FALSE(timeout_armed());
}

// A 503 fails over to trunk B's rule with "only_5xx", the new leg carrying
// the call; a 486 with "except_busy" ends the call.
TEST_F(click_to_node, failure_fails_over_by_the_trunk) {
    row_cells(table_id::trunks, trunk_a, {{"failover", "only_5xx"}});
    ASSERT_TRUE(click(""));
    int32_t first = primary;
    memory_table(table_id::legs).set(first, str("id"), str("70"), db_write::none);
    call_application_to_install(call_application::ivrnode).on_failed(call, first, failure(503));
    int32_t next = memory_table(table_id::cobjs).get(call, str("leg")).to_int();
    ASSERT_NE(next, first);
    EXPECT_EQ(leg_cell(next, "trunk"), iv_text(str(trunk_b, 0)));
    EXPECT_EQ(leg_cell(next, "prio"), "20");
    EXPECT_EQ(leg_cell(first, "state"), "terminated");

    call = 0;
    memory_table(table_id::cobjs).delete_row(memory_table(table_id::cobjs).find(str("id"), str("c2n@pbx")));
    row_cells(table_id::trunks, trunk_a, {{"failover", "except_busy"}});
    ASSERT_TRUE(click(""));
    memory_table(table_id::legs).set(primary, str("id"), str("8"), db_write::none);
    poster_capture::drain();
    call_application_to_install(call_application::ivrnode).on_failed(call, primary, failure(486));
    std::string ended = "<none>";
    for (const posted_command& c : poster_capture::drain())
        if (c.command == 65 && c.at(19) == "8") ended = c.at(136);
    EXPECT_EQ(ended, "486") << "the call ends with the failure";
    EXPECT_EQ(memory_table(table_id::legs).count(str("trunk"), str(trunk_b, 0)), 1) << "only the first case's";
}

// A number that the node's dial plan cannot take: false, the log line and a
// call object being hung up.
TEST_F(ivrnode, click_to_node_without_a_route) {
    log_capture log(log_category::app, 9);
    EXPECT_FALSE(ivr_click_to_node(str("c2n@pbx"), node, str("0301234"), str()));
    EXPECT_NE(log.text().find("IVR node: Number not found 0301234"), std::string::npos);
    int32_t made = memory_table(table_id::cobjs).find(str("id"), str("c2n@pbx"));
    if (made != 0) {
        EXPECT_NE(iv_text(memory_table(table_id::cobjs).get(made, str("state"))), "connected");
    }
}

}  // namespace
