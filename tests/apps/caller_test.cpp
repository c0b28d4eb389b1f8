// System-placed calls, the alert application, camp-on callbacks and fax
// sending, driven through their handlers: the answer and refusal of the
// rung phones, keys, the answer timer, the prompt lists, the snooze time,
// the camp-on switch and the fax engine's progress reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "apps/system_calls/alert_cobj.h"
#include "attendant_fixture.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/system_calls/camp_on_callbacks.h"
#include "apps/system_calls/fax_sending.h"
#include "calls/call_callbacks.h"
#include "calls/number_variables.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "media/fax/t4_encoder.h"

namespace {

bool logged(const log_capture& logs, const char* text) { return logs.text().find(text) != std::string::npos; }

struct system_call : attendant {
    void SetUp() override {
        attendant::SetUp();
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        install_caller_events();
        install_alert_events();
        poster_capture::drain();
    }
    void TearDown() override { clear_call_object_callbacks(); }

    // A system-placed call of the placing account towards the first party.
    int32_t placed_call(int32_t account, const char* from, const char* to) {
        return caller_cobj::create(account, str(from), str(to), str("c2d-%d", format_arg_int(account)));
    }
    std::vector<int32_t> legs_of(int32_t c) {
        std::vector<int32_t> out;
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.select(str("ref"), str(c, 0))) {
            legs.set(l, str("id"), str("9%d", format_arg_int(l)), db_write::silent);
            out.push_back(l);
        }
        return out;
    }
    static std::string port_of(int32_t l) { return att_text(memory_table(table_id::legs).get(l, str("id"))); }
    std::string cell(int32_t c, const char* column) {
        return att_text(memory_table(table_id::cobjs).get(c, str(column)));
    }
};

// Two contacts ring; the first to answer takes the call, the other is
// cancelled as completed elsewhere (1487), the answer timer runs and the
// camp prompt names the extension that is free again.
TEST_F(system_call, camp_answer_cancels_other_contacts_and_plays_the_prompt) {
    register_phone(caller);
    register_phone(caller);
    int32_t c = placed_call(callee, "<sip:40@pbx.example>", "<sip:41@pbx.example>");
    caller_cobj(c, 0).start_camp(str("40"), 30);
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 2u);
    EXPECT_EQ(cell(c, "is"), "camp");
    EXPECT_EQ(cell(c, "i4"), "40");
    poster_capture::drain();
    caller_cobj(c, 0).on_connected(str(port_of(rung[0]).c_str()));
    std::vector<posted_command> posted = poster_capture::drain();
    std::vector<posted_command> cancelled = states_of(posted, port_of(rung[1]).c_str());
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].at(136), "1487");
    std::vector<posted_command> answered = states_of(posted, port_of(rung[0]).c_str());
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0].at(136), "200");
    EXPECT_NE(answered[0].at(99).find("aa_extension.wav"), std::string::npos);
    EXPECT_NE(answered[0].at(99).find("aa_now_available.wav"), std::string::npos);
    EXPECT_EQ(cell(c, "leg"), std::to_string(rung[0]));
    EXPECT_TRUE(has_call_object_callback(c, str("camp")));
}

// Key "2" on a camp callback ends the call; a key other than 1 and 2 only
// cancels the answer timer; a text of two keys is only logged.
TEST_F(system_call, camp_keys) {
    register_phone(caller);
    int32_t c = placed_call(callee, "<sip:40@pbx.example>", "<sip:41@pbx.example>");
    caller_cobj(c, 0).start_camp(str("40"), 30);
    std::vector<int32_t> rung = legs_of(c);
    caller_cobj(c, 0).on_connected(str(port_of(rung[0]).c_str()));
    log_capture logs(log_category::app, 9);
    caller_cobj(c, 0).on_dtmf(str("12"));
    EXPECT_TRUE(logged(logs, "Caller: Received unknown DTMF 12"));
    EXPECT_TRUE(has_call_object_callback(c, str("camp")));
    caller_cobj(c, 0).on_dtmf(str("5"));
    EXPECT_FALSE(has_call_object_callback(c, str("camp")));
    EXPECT_NE(cell(c, "state"), "terminated");
    poster_capture::drain();
    caller_cobj(c, 0).on_dtmf(str("2"));
    bool busy = false;
    for (const posted_command& p : poster_capture::drain())
        if (p.at(19) == port_of(rung[0]) && p.at(136) == "486") busy = true;
    EXPECT_TRUE(busy);
}

// Click-to-dial towards an extension without a registered phone and
// without "cell_c2d": refused at once with the failure message; with
// "cell_c2d" and no usable cell phone it is refused even with a phone.
TEST_F(system_call, click_to_dial_without_reachable_phone_is_refused) {
    log_capture logs(log_category::app, 9);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:5551234@pbx.example>");
    EXPECT_FALSE(caller_cobj(c, 0).start_c2d(str("5551234"), str("40"), str(), 20));
    EXPECT_TRUE(logged(logs, "Click to dial: Initiate new call from 40 to 5551234 failed"));

    register_phone(caller);
    set_extension(caller, "cell_c2d", "true");
    int32_t cell_row = memory_table(table_id::cells).new_row(false);
    memory_table(table_id::cells).set(cell_row, str("user"), str(caller, 0), db_write::none);
    memory_table(table_id::cells).set(cell_row, str("out"), str("false"), db_write::none);
    int32_t d = placed_call(caller, "<sip:40@pbx.example>", "<sip:5551234@pbx.example>");
    EXPECT_FALSE(caller_cobj(d, 0).start_c2d2(str("5551234"), str("40"), str(), 20));
    EXPECT_TRUE(logged(logs, "Click to dial: Creating new call for user 40 from 40 to 5551234 failed"));
}

// The rung phone of a click-to-dial call shows the destination as its
// caller, and its legs count as inbound.
TEST_F(system_call, click_to_dial_rings_with_from_and_to_exchanged) {
    register_phone(caller);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:5551234@pbx.example>");
    EXPECT_TRUE(caller_cobj(c, 0).start_c2d(str("5551234"), str("40"), str(), 20));
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 1u);
    EXPECT_EQ(leg_cell(rung[0], "inbound"), "true");
    EXPECT_NE(leg_cell(rung[0], "from").find("5551234"), std::string::npos);
}

// The "c2d2" kind dials the destination as soon as the rung phone answers,
// presenting the caller ID it was given instead of the placing account.
TEST_F(system_call, click_to_dial_presents_the_given_caller_id_to_the_destination) {
    register_phone(caller);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:5551234@pbx.example>");
    ASSERT_TRUE(caller_cobj(c, 0).start_c2d2(str("5551234"), str("40"), str("4930123"), 20));
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 1u);
    caller_cobj(c, 0).on_connected(str(port_of(rung[0]).c_str()));
    const std::string from = cell(c, "from");
    EXPECT_NE(from.find("4930123@"), std::string::npos) << from;
    EXPECT_EQ(from.find("sip:40@"), std::string::npos) << from;
}

// The last ringing leg refused: the wake-up call is reported with "error"
// and the call ends with 486; with another leg still ringing nothing
// happens.
TEST_F(system_call, refusal_of_the_last_leg_ends_the_call) {
    register_phone(caller);
    register_phone(caller);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:40@pbx.example>");
    caller_cobj(c, 0).start_wakeup(str("40"), str("40"), 60);
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 2u);
    log_capture logs(log_category::app, 9);
    caller_cobj(c, 0).on_failed(486, str(port_of(rung[0]).c_str()), str("Busy Here"), str());
    EXPECT_FALSE(logged(logs, "Caller: Called party rejected"));
    memory_table(table_id::legs).delete_row(rung[0]);
    caller_cobj(c, 0).on_failed(486, str(port_of(rung[1]).c_str()), str("Busy Here"), str());
    EXPECT_TRUE(logged(logs, "Caller: Called party rejected or did not press any DTMF after connecting"));
}

// A wake-up answered without a key ends at the answer timer with 486; that
// timer belongs to the call, not to a leg, so no missed wake-up is reported.
// A refusal of the last leg reports it.
TEST_F(system_call, a_wake_up_answered_without_a_key_ends_at_the_answer_timer_unreported) {
    use_hand_clock();
    static int reports;
    reports = 0;
    action_url_services& urls = action_url_services_to_install();
    const auto saved = urls.send_action_url;
    urls.send_action_url = [](int32_t, const str&, const action_variables&) { ++reports; };
    register_phone(caller);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:40@pbx.example>");
    caller_cobj(c, 0).start_wakeup(str("40"), str("40"), 60);
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 1u);
    caller_cobj(c, 0).on_connected(str(port_of(rung[0]).c_str()));
    poster_capture::drain();
    log_capture logs(log_category::app, 9);
    run_clock_s(http_thread_queue, 59);
    EXPECT_FALSE(logged(logs, "Caller: No answer from called party, hanging up"));
    run_clock_s(http_thread_queue, 2);
    EXPECT_TRUE(logged(logs, "Caller: No answer from called party, hanging up")) << logs.text();
    std::vector<posted_command> ended = states_of(poster_capture::drain(), port_of(rung[0]).c_str());
    ASSERT_FALSE(ended.empty());
    EXPECT_EQ(ended.back().at(136), "486");
    EXPECT_EQ(reports, 0);

    int32_t refused = placed_call(caller, "<sip:40@pbx.example>", "<sip:40@pbx.example>");
    caller_cobj(refused, 0).start_wakeup(str("40"), str("40"), 60);
    std::vector<int32_t> refused_legs = legs_of(refused);
    ASSERT_EQ(refused_legs.size(), 1u);
    caller_cobj(refused, 0).on_failed(486, str(port_of(refused_legs[0]).c_str()), str("Busy Here"), str());
    EXPECT_EQ(reports, 2) << "the owner's and the domain's action URL";
    urls.send_action_url = saved;
}

// The snooze time: five minutes on, minutes carry into the hour and the
// hour wraps at midnight.
TEST(caller_snooze, five_minutes_later) {
    struct {
        int32_t hour, minute;
        const char* stored;
    } cases[] = {{7, 58, "8:3"}, {23, 57, "0:2"}, {10, 0, "10:5"}, {12, 54, "12:59"}, {12, 55, "13:0"}};
    for (const auto& c : cases) EXPECT_EQ(att_text(snooze_time(c.hour, c.minute)), c.stored) << c.hour << ":" << c.minute;
}

// The alert list is played one word per end of audio; its end and any
// single key reset "loop".
TEST_F(system_call, alert_plays_its_list_word_by_word) {
    memory_table(table_id::cobjs).set(call, str("if"), str(" one.wav\r\ntwo.wav "), db_write::none);
    memory_table(table_id::cobjs).set(call, str("loop"), str("3"), db_write::none);
    // The audio of the answers posted to the caller's port, joined by "|".
    auto played = [&] {
        std::string out;
        std::vector<posted_command> answers = states_of(poster_capture::drain(), "7");
        for (size_t i = 0; i < answers.size(); ++i)
            out += (i == 0 ? "" : "|") + (answers[i].at(99) == "<absent>" ? std::string() : answers[i].at(99));
        return out;
    };
    alert_cobj(call, 0).on_eof();
    EXPECT_EQ(played(), "one.wav");
    EXPECT_EQ(cobj("loop"), "3");
    alert_cobj(call, 0).on_eof();
    EXPECT_EQ(played(), "two.wav");
    log_capture logs(log_category::app, 9);
    alert_cobj(call, 0).on_eof();
    EXPECT_EQ(played(), "|") << "the empty list answers without audio, twice";
    EXPECT_TRUE(logged(logs, "IVR Node: Received DTMF E"));
    EXPECT_EQ(cobj("loop"), "0");
    memory_table(table_id::cobjs).set(call, str("loop"), str("2"), db_write::none);
    alert_cobj(call, 0).on_dtmf(str("12"));
    EXPECT_TRUE(logged(logs, "IVR Node: Received unknown DTMF 12"));
    EXPECT_EQ(cobj("loop"), "2");
    alert_cobj(call, 0).on_dtmf(str("4"));
    EXPECT_EQ(cobj("loop"), "0");
}

// The camp-on switch: a request older than the domain's limit is dropped
// at the next check; "false" drops every request; a requester without a
// device keeps the request for later.
TEST_F(system_call, camp_on_switch_and_unreachable_requester) {
    db_table& callbacks = memory_table(table_id::autocallback);
    auto request = [&](int32_t from, int32_t to, uint64_t age_s) {
        int32_t row = callbacks.new_row(false);
        callbacks.set(row, str("fuser"), str(from, 0), db_write::none);
        callbacks.set(row, str("tuser"), str(to, 0), db_write::none);
        callbacks.set(row, str("active"), str("false"), db_write::none);
        callbacks.set(row, str("ts"), format_seconds_ms(now_ms() - age_s * 1000), db_write::none);
        return row;
    };
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("300"), db_write::none);
    int32_t old = request(caller, callee, 301);
    int32_t fresh = request(caller, callee, 10);
    EXPECT_EQ(find_auto_callback(callee, false), fresh);
    EXPECT_FALSE(callbacks.exists(old));
    memory_table(table_id::legs).delete_row(primary);
    check_auto_callbacks(callee);
    EXPECT_TRUE(callbacks.exists(fresh)) << "the requester has no phone";
    memory_table(table_id::domains).set(domain, str("camp_enabled"), str("false"), db_write::none);
    EXPECT_EQ(find_auto_callback(callee, false), 0);
    EXPECT_FALSE(callbacks.exists(fresh));
}

// Two extensions camped on each other: starting one callback deletes the
// other request, and one camp call rings the requester.
TEST_F(system_call, mutual_requests_start_one_callback) {
    memory_table(table_id::legs).delete_row(primary);
    memory_table(table_id::cobjs).delete_row(call);
    register_phone(caller);
    register_phone(callee);
    db_table& callbacks = memory_table(table_id::autocallback);
    for (auto [from, to] : {std::pair{caller, callee}, std::pair{callee, caller}}) {
        int32_t row = callbacks.new_row(false);
        callbacks.set(row, str("fuser"), str(from, 0), db_write::none);
        callbacks.set(row, str("tuser"), str(to, 0), db_write::none);
        callbacks.set(row, str("ts"), format_seconds_ms(now_ms()), db_write::none);
    }
    check_auto_callbacks(callee);
    EXPECT_EQ(callbacks.size(), 0u);
    db_table& cobjs = memory_table(table_id::cobjs);
    int calls = 0;
    for (int32_t c : cobjs.all_rows()) {
        if (cobjs.get(c, str("is")) != "camp") continue;
        ++calls;
        EXPECT_EQ(cell(c, "i1"), std::to_string(callee));
        EXPECT_EQ(cell(c, "i4"), "40");
    }
    EXPECT_EQ(calls, 1);
}

// A fax to one of an extension's fax numbers goes back into the system
// over the loopback, towards its mailbox's fax reception, and rings none
// of its phones; a fax to its own number rings them.
TEST_F(system_call, a_fax_to_a_fax_number_goes_over_the_loopback) {
    register_phone(callee);
    set_extension(callee, "fax", "5550 419");
    db_table& aliases = memory_table(table_id::user_alias);
    const int32_t alias = aliases.new_row(false);
    aliases.set(alias, str("user"), str(callee, 0), db_write::none);
    aliases.set(alias, str("domain"), str(domain, 0), db_write::none);
    aliases.set(alias, str("name"), str("419"), db_write::none);
    const std::vector<str> pages = {str(static_cast<unsigned char>(0), fax_row_bytes * 4)};
    for (const auto& [to, loopback] : {std::pair{"419", true}, std::pair{"41", false}}) {
        SCOPED_TRACE(to);
        int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:419@pbx.example>");
        poster_capture::drain();
        caller_cobj(c, 0).start_fax(str(to), pages, 60);
        std::vector<posted_command> dialogs;
        for (const posted_command& p : poster_capture::drain())
            if (p.command == static_cast<int>(srv_command::soap_start_dialog_set)) dialogs.push_back(p);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].at(msg_tag::trunk) == "lo", loopback);
        EXPECT_EQ(dialogs[0].at(msg_tag::next_hop) == "sip:loopback", loopback);
        EXPECT_EQ(dialogs[0].at(msg_tag::called).find("sip:419@pbx.example") != std::string::npos, loopback)
            << dialogs[0].at(msg_tag::called);
        EXPECT_EQ(fax_job_of(c).pages.size(), 1u);
        EXPECT_NE(cell(c, "state"), "terminated");
    }
}

// The fax engine's reports: page indexes confirmed, one status line per
// change, the end at "finished" or at the last page, the receipt with
// the confirmed pages, the failure without any.
struct fax_receipt {
    int32_t pages = -1;
    std::string destination, report;
    size_t pdf_size = 0;
};
fax_receipt& last_receipt() {
    static fax_receipt r;
    return r;
}
void record_receipt(int32_t, const str& destination, int32_t pages, const str& pdf, const str& report) {
    last_receipt() = {pages, att_text(destination), att_text(report), static_cast<size_t>(pdf.length())};
}

TEST_F(system_call, fax_progress_reports) {
    fax_sending_services_to_install().send_fax_receipt = record_receipt;
    str white(static_cast<unsigned char>(0), fax_row_bytes * 40);
    auto job = [&](int32_t c, int n) {
        fax_send_job& j = fax_job_of(c);
        j.account = caller;
        j.destination = str("4930555");
        for (int i = 0; i < n; ++i) j.pages.push_back(t4_encoder(white, fax_page_width, 40).encode());
    };
    job(101, 3);
    job(102, 3);
    EXPECT_EQ(att_text(caller_statistics_json()), "{\"pending_faxes\":2, \"wait_members\":0}");

    last_receipt() = fax_receipt();
    fax_send_progress(101, str("training"), str("0"), str("3"));
    fax_send_progress(101, str("sending"), str("0"), str("3"));
    fax_send_progress(101, str("sending"), str("1"), str("3"));
    fax_send_progress(101, str("finished"), str(), str());
    EXPECT_EQ(last_receipt().pages, 2);
    EXPECT_EQ(last_receipt().report, "training: 1/3\nsending: 1/3\nfinished: ");
    EXPECT_GT(last_receipt().pdf_size, 0u);
    fax_send_progress(101, str("finished"), str(), str());  // no job left
    EXPECT_EQ(att_text(caller_statistics_json()), "{\"pending_faxes\":1, \"wait_members\":0}");

    last_receipt() = fax_receipt();
    fax_send_progress(102, str("sending"), str("2"), str("3"));
    EXPECT_EQ(last_receipt().pages, -1) << "page 2 of 3 does not end the fax";
    fax_send_progress(102, str("sending"), str("3"), str("3"));
    EXPECT_EQ(last_receipt().pages, 1) << "page 3 of 3 ends it";

    job(103, 2);
    log_capture logs(log_category::media, 9);
    last_receipt() = fax_receipt();
    fax_send_progress(103, str("finished"), str(), str());
    EXPECT_TRUE(logged(logs, "FAX to 4930555 failed, no email will be sent"));
    EXPECT_EQ(last_receipt().pages, -1);
    EXPECT_EQ(att_text(caller_statistics_json()), "{\"pending_faxes\":0, \"wait_members\":0}");
    fax_sending_services_to_install() = fax_sending_services();
}

// The engine's report on the fax call's port: kept in the call object,
// told to the sender's web clients, the closing frame shown in "cmc".
TEST_F(system_call, fax_progress_message_keeps_the_report_and_tells_the_senders_clients) {
    static std::vector<std::pair<int32_t, std::string>> events;
    events.clear();
    call_poster_services& web = call_poster_services_to_install();
    const auto saved = web.notify_account_web_clients;
    web.notify_account_web_clients = [](int32_t account, const str& json) { events.emplace_back(account, att_text(json)); };
    register_phone(caller);
    int32_t c = placed_call(caller, "<sip:40@pbx.example>", "<sip:4930555@pbx.example>");
    ASSERT_TRUE(caller_cobj(c, 0).start_c2d(str("4930555"), str("40"), str(), 20));
    std::vector<int32_t> rung = legs_of(c);
    ASSERT_EQ(rung.size(), 1u);
    const char* report = R"({"state":"send_dcn","page":"2","pages":"2","percent":"100"})";
    install_fax_sending();
    ctrl_soap_dispatch(msg_item(ctrl_message::ctrl_on_fax_progress,
                                msg_item(msg_tag::port, str(port_of(rung[0]).c_str())) + msg_item(msg_tag::body, str(report))));
    EXPECT_EQ(cell(c, "i8"), report);
    EXPECT_EQ(cell(c, "cmc"), "FAX: 2/2");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, caller);
    EXPECT_EQ(events[0].second, R"({"action":"fax-update","id":"c2d-)" + std::to_string(caller) +
                                    R"(","state":"send_dcn","page":"2","pages":"2","percent":"100"})");
    web.notify_account_web_clients = saved;
}

}  // namespace
