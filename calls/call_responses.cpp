// Response handling by application type.
#include "calls/call_responses.h"

#include <iterator>

#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_event_services.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_user.h"
#include "calls/leg_recording.h"
#include "calls/prepaid_charging.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/clock.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// What routing does around an answering application's handler.
enum class answer_rule : uint8_t {
    connect_when_true,  // connect when on_connected answers true
    connect_always,     // run on_connected, then connect
    handler_only,       // the application connects itself
};
// Which automatic recordings an answer starts.
enum class answer_recording : uint8_t { none, extension, external, hunt_group };

struct response_rule {
    bool stops_music_on_ringing;  // the caller's hold music ends at 180
    bool stops_music_on_answer;
    bool silent_ringing;  // no ringback when the type has no progress handler
    answer_rule answer;
    answer_recording recording;
    bool max_duration;         // arm the caller's "max_call_duration"
    bool refresh_group_state;  // the hunt group's dialog state after connecting
};

// Types without response handlers of their own (and type texts that name
// no application) get the generic treatment.
constexpr response_rule generic_rule{true,  true, false, answer_rule::connect_when_true, answer_recording::none,
                                     false, false};

struct application_rule {
    call_application application;
    response_rule rule;
};
// clang-format off
constexpr application_rule response_rules[] = {
    {call_application::attendant,  {true, true, false, answer_rule::connect_when_true, answer_recording::extension, true, false}},
    {call_application::extcall,    {true, true, false, answer_rule::connect_always, answer_recording::external, true, false}},
    {call_application::hunt,       {true, true, false, answer_rule::connect_when_true, answer_recording::hunt_group, false, true}},
    {call_application::acd,        {false, false, false, answer_rule::handler_only, answer_recording::none, false, false}},
    {call_application::hoot,       {false, true, false, answer_rule::handler_only, answer_recording::none, false, false}},
    {call_application::ivrnode,    {true, true, false, answer_rule::handler_only, answer_recording::none, false, false}},
    {call_application::caller,     {false, true, true, answer_rule::handler_only, answer_recording::none, false, false}},
    {call_application::mailbox,    generic_rule},
    {call_application::conference, generic_rule},
    {call_application::orbit,      generic_rule},
    {call_application::starcode,   generic_rule},
    {call_application::srvflag,    generic_rule},
    {call_application::alert,      generic_rule},
};
// clang-format on
constexpr bool rules_in_application_order() {
    if (std::size(response_rules) != static_cast<size_t>(call_application_count)) return false;
    for (size_t i = 0; i < std::size(response_rules); ++i)
        if (static_cast<size_t>(response_rules[i].application) != i) return false;
    return true;
}
static_assert(rules_in_application_order(), "one response rule per application, in the order of the type list");

// The leg and call a response is about, read once.
struct response_context {
    int32_t leg = 0;
    int32_t call = 0;
    int32_t primary = 0;
    str primary_port;
    str type;
    const call_application_handlers* app = nullptr;  // null: generic
    response_rule rule = generic_rule;
};

str now_text() { return format_seconds_ms(now_ms()); }

void stop_caller_music(const response_context& c) {
    if (!c.primary_port.empty()) post_set_mohfile(c.primary_port, str(), str(), 0, -512);
}

// Ringback to the caller for types that do not ring it themselves.
void play_ringback(const response_context& c) {
    bool ringing = call_events().leg_wants_180_ringing && call_events().leg_wants_180_ringing(c.primary);
    dialog_state d;
    d.leg = c.primary;
    d.port = c.primary_port;
    d.audio = str("$t/ringback.wav");
    d.loop = true;
    d.code = ringing ? 180 : 183;
    d.reason = str(ringing ? "Ringing" : "Session Progress");
    post_dialog_state(d);
}

void on_ringing(const response_context& c, const call_response& response) {
    if (memory_table(table_id::legs).get(c.leg, str("ring")).empty())
        memory_table(table_id::legs).set(c.leg, str("ring"), now_text(), db_write::silent);
    cancel_call_object_callback(c.call, str("request-timeout"));
    set_leg_state(c.leg, str("alerting"));
    if (c.rule.stops_music_on_ringing) stop_caller_music(c);
    if (c.app && c.app->on_progress)
        c.app->on_progress(c.call, c.leg, response);
    else if (!c.rule.silent_ringing)
        play_ringback(c);
}

// The caller's account limits its calls' length from the answer on.
void arm_max_duration(int32_t call, int32_t primary) {
    int32_t account = memory_table(table_id::legs).get(primary, str("ext")).to_int();
    if (account == 0) return;
    str seconds = memory_table(table_id::users).get(account, str("max_call_duration"));
    if (seconds.empty()) return;
    // A text that is no number reads 0: the call ends at once.
    schedule_call_object_callback(call, int64_t{seconds.to_int()} * 1000, str("max_call_duration"), str(), false);
}

// A hotel-room extension is recorded only where the domain allows it.
bool recording_allowed(int32_t account, int32_t domain) {
    if (account == 0 || !call_account_is_extension(account)) return true;
    if (call_account_setting(account, "euse") != str("hotel")) return true;
    return memory_table(table_id::domains).get(domain, str("roomrec")) == str("true");
}

void record_answer(const response_context& c, int32_t domain) {
    int32_t a = memory_table(table_id::legs).get(c.primary, str("ext")).to_int();
    int32_t b = memory_table(table_id::legs).get(c.leg, str("ext")).to_int();
    switch (c.rule.recording) {
        case answer_recording::none:
            return;
        case answer_recording::extension:
            if (!recording_allowed(a, domain) || !recording_allowed(b, domain)) return;
            if (a != 0 && account_type_flag(a, str("rec_internal"), domain, str("rec_internal")))
                start_leg_recording(c.call, c.primary, a, str("o"), a, true);
            if (b != 0 && account_type_flag(b, str("rec_extension"), domain, str("rec_extension")))
                start_leg_recording(c.call, c.leg, b, str("i"), b, true);
            return;
        case answer_recording::external:
            if (a != 0) {
                if (memory_table(table_id::cobjs).get(c.call, str("priority")) == str("911")) {
                    if (account_type_flag(a, str("rec_911"), domain, str("rec_911")))
                        start_leg_recording(c.call, c.primary, a, str("o"), a, true);
                } else if (account_type_flag(a, str("rec_external"), domain, str("rec_external"))) {
                    start_leg_recording(c.call, c.leg, a, str("o"), a, true);
                }
            }
            if (b != 0 && account_type_flag(b, str("rec_external"), domain, str("rec_external")))
                start_leg_recording(c.call, c.leg, b, str("i"), b, true);
            return;
        case answer_recording::hunt_group: {
            int32_t group = memory_table(table_id::cobjs).get(c.call, str("iu")).to_int();
            int32_t answering = memory_table(table_id::cobjs).get(c.call, str("ia")).to_int();
            if (group != 0 && account_type_flag(group, str("rec"), domain, str("rec_hunt")))
                start_leg_recording(c.call, c.primary, group, str("i"), answering, true);
            return;
        }
    }
}

// "udp" or "tls", the Contact's host and port, joined by ":".
str answer_source(int32_t leg, const str& contact) {
    str transport(memory_table(table_id::legs).get(leg, str("sec")) == str("true") ? "tls" : "udp");
    str host;
    str port;
    if (!contact.empty()) {
        name_addr address(contact);
        host = address.uri().host_lowercase();
        port = address.uri().get_port();
    }
    return transport + str(":") + host + str(":") + port;
}

void on_answer(const response_context& c, const call_response& response) {
    if (memory_table(table_id::legs).get(c.leg, str("connect")).empty())
        memory_table(table_id::legs).set(c.leg, str("connect"), now_text(), db_write::silent);
    memory_table(table_id::legs).set(c.leg, str("source"), answer_source(c.leg, response.contact), db_write::silent);
    if (c.rule.stops_music_on_answer) stop_caller_music(c);
    int32_t domain = memory_table(table_id::cobjs).get(c.call, str("domain")).to_int();
    cancel_call_object_callback(c.call, str("request-timeout"));
    memory_table(table_id::cobjs).set(c.call, str("sc"), str("200"), db_write::silent);

    if (c.app && c.app->on_connected) {
        bool connect = c.app->on_connected(c.call, c.leg, response);
        bool connects = c.rule.answer == answer_rule::connect_always ||
                        (c.rule.answer == answer_rule::connect_when_true && connect);
        if (connects) {
            answer_call(c.call, c.primary, c.primary_port, c.leg, response.port);
            if (c.rule.max_duration) arm_max_duration(c.call, c.primary);
            record_answer(c, domain);
            if (c.rule.refresh_group_state && call_state_hooks().schedule_dialog_state)
                call_state_hooks().schedule_dialog_state(memory_table(table_id::cobjs).get(c.call, str("iu")).to_int());
        }
    } else {
        set_call_user(c.call, 0, c.type, 0);
        answer_call(c.call, c.primary, c.primary_port, c.leg, response.port);
    }
    // The connect charge, against the primary leg as the call reads now.
    int32_t primary_now = memory_table(table_id::cobjs).get(c.call, str("leg")).to_int();
    charge_call(c.call, primary_now, c.primary_port, memory_table(table_id::legs).get(c.leg, str("cc")), true, true);
}

void on_failure(const response_context& c, const call_response& response) {
    memory_table(table_id::cobjs).set(c.call, str("sc"), str(response.status, 0), db_write::silent);
    if (c.app && c.app->on_failed) {
        c.app->on_failed(c.call, c.leg, response);
        return;
    }
    // Other forks still ringing keep the call; the failed leg ends alone.
    if (memory_table(table_id::legs).count(str("ref"), str(c.call, 0)) < 3)
        hangup_call(c.call, response.status, response.reason, false);
    if (memory_table(table_id::legs).exists(c.leg)) hangup_leg(c.call, c.leg, 486, str("Busy Here"));
}

}  // namespace

void handle_primary_call_response(const call_response& response) {
    response_context c;
    c.leg = memory_table(table_id::legs).find(str("id"), response.port);
    if (c.leg == 0 || memory_table(table_id::legs).get(c.leg, str("state")) == str("terminated")) return;
    c.call = memory_table(table_id::legs).get(c.leg, str("ref")).to_int();
    if (c.call == 0) return;
    if (!response.user_agent.empty() && memory_table(table_id::legs).get(c.leg, str("ua")).empty())
        memory_table(table_id::legs).set(c.leg, str("ua"), response.user_agent, db_write::silent);
    str transferor = memory_table(table_id::legs).get(c.leg, str("refnot"));
    if (!transferor.empty()) {
        str transferor_port = memory_table(table_id::legs).get(transferor.to_int(), str("id"));
        if (!transferor_port.empty()) post_refer_notify(transferor_port, response.text);
    }

    c.primary = memory_table(table_id::cobjs).get(c.call, str("leg")).to_int();
    c.type = memory_table(table_id::cobjs).get(c.call, str("type"));
    std::optional<call_application> application = find_call_application(c.type);
    if (c.leg == c.primary && application != call_application::ivrnode) {
        int32_t domain = memory_table(table_id::cobjs).get(c.call, str("domain")).to_int();
        log_domain_message(log_category::sip, 7, domain, "Received response for primary call");
        return;
    }
    if (application) {
        c.app = &call_application_to_install(*application);
        c.rule = response_rules[static_cast<size_t>(*application)].rule;
    }
    if (c.primary != 0) c.primary_port = memory_table(table_id::legs).get(c.primary, str("id"));
    if (memory_table(table_id::legs).get(c.leg, str("code")).to_int() <= 199)
        memory_table(table_id::legs).set(c.leg, str("code"), str(response.status, 0), db_write::silent);

    if (response.status >= 180 && response.status <= 199)
        on_ringing(c, response);
    else if (response.status >= 200 && response.status <= 299)
        on_answer(c, response);
    else if (response.status >= 300)
        on_failure(c, response);
}

void ctrl_on_call_response(const str& payload) {
    msg_fields f(payload);
    call_response r;
    r.port = f.text(msg_tag::port);
    r.status = f.to_int(msg_tag::status);
    r.reason = f.text(msg_tag::reason);
    r.cseq = f.to_unsigned(msg_tag::cseq);
    r.cseq_method = f.text(msg_tag::method);
    r.direction = f.text(msg_tag::direction);
    r.contact = f.text(msg_tag::contact_one);
    r.has_body = f.flag(msg_tag::has_sdp);
    r.early_media = f.text(msg_tag::early_media);
    r.text = f.text(msg_tag::body);
    r.user_agent = f.text(msg_tag::user_agent);
    handle_primary_call_response(r);
}
