// What comes back from the legs that ring a group's agents: the answer that
// joins an agent to the caller (after a cell phone's confirmation or the
// dialled alias's announcement for the agent), the connect mail, the
// failures (trunk failover of cell legs, redirects, missed calls) and hold
// and resume while an agent talks to the caller.
//
// An answer is not always a join: an unconfirmed cell phone hears the
// connect prompt and an agent of an alias with an announcement hears it
// first; the agent-leg handlers (acd_agent_legs.cpp) finish both.
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_stages.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/extension/cell_phones.h"
#include "apps/notices/template_notices.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_response.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_moves.h"
#include "calls/leg_recording.h"
#include "calls/number_variables.h"
#include "core/clock.h"
#include "core/split_join.h"
#include "core/variable_text.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "net/host_utils.h"
#include "sip/name_addr.h"
#include "system/email_services.h"

namespace {

db_table& an_cobjs() { return memory_table(table_id::cobjs); }
db_table& an_legs() { return memory_table(table_id::legs); }

// The three arrays run in parallel: index n gives a condition column together with its parameter
// and its colour.
constexpr const char* an_conditions[5] = {"cond1", "cond2", "cond3", "cond4", "cond5"};
constexpr const char* an_parameters[5] = {"parm1", "parm2", "parm3", "parm4", "parm5"};
constexpr const char* an_colours[5] = {"color1", "color2", "color3", "color4", "color5"};
// An agent leg must ring this long before the agent has missed the call.
constexpr int64_t an_default_missed_ms = 2000;

// The agent's notice that it took a call, from the group's template text.
void send_connect_mail(const acd_cobj& handle, int32_t agent) {
    str address = get_account_setting(agent, str("email_address"));
    str text = acd_column(handle.acd, "ecc");
    const email_services& mail = email_hooks();
    // The mail hooks may be empty, so both needed ones are tested along with the address and the
    // template. If one is missing, the call goes on without a mail.
    if (address.empty() || text.empty() || !mail.expand_email_template || !mail.send_email_to_address) return;
    db_table& cobjs = an_cobjs();
    variable_map variables;
    variables[str("from")] = cobjs.get(handle.cobj, str("from"));
    variables[str("to")] = cobjs.get(handle.cobj, str("to"));
    variables[str("cmc")] = cobjs.get(handle.cobj, str("cmc"));
    str name = acd_column(handle.acd, "display");
    variables[str("name")] = name;
    variables[str("lang")] = notice_language(handle.domain);
    if (mail.email_source_variables) mail.email_source_variables(handle.domain, variables);
    email_header_list headers;
    str body = mail.expand_email_template(text, handle.domain, variables, str("email_acd_connect.htm"), headers);
    str fallback_subject("%s: %s", format_arg_str(name), format_arg_str(variables[str("from")]));
    // A body with a non-empty html element is sent as HTML and takes its subject from the title.
    // Plain text, or HTML without a title, falls back to the group's display name, a colon and the
    // caller.
    bool html = !element_text(body, str("html")).empty();
    str subject = html ? element_text(body, str("title")).to_lower() : str();
    if (subject.empty()) subject = fallback_subject;
    email_set_header(str("Content-Type"), str(html ? "text/html" : "text/plain"), headers, true);
    email_set_header(str("Subject"), subject, headers, true);
    mail.send_email_to_address(handle.domain, address, body, headers, {});
}

}  // namespace

// Returns true only when the answer went all the way to `connect_agent`. False means that the call
// was already connected, or that the leg now hears a prompt and an agent-leg handler has to finish
// the join. `internal` skips the cell phone check.
bool acd_cobj::on_connected(int32_t answering, bool internal) {
    if (state == acd_state::connected) {
        log_call(3, "Call already connected");
        return false;
    }
    invalidate_wallboard_cache(domain);
    db_table& legs = an_legs();
    // A leg that has vanished from the table is treated as 0, and the steps that need a leg test
    // for that.
    int32_t agent_leg = answering != 0 && legs.exists(answering) ? answering : 0;
    // With "cell_conn" set, the leg stays "alerting", which is the mark by which `on_agent_dtmf`
    // recognises a leg waiting for "1". Without it, the answer counts as confirmed and the join
    // goes on.
    if (agent_leg != 0 && !internal && legs.get(agent_leg, str("cell_leg")) == "alerting") {
        int32_t agent = legs.get(agent_leg, str("ext")).to_int();
        if (agent != 0 && !get_account_setting(agent, str("cell_conn")).empty()) {
            play_to_group_leg(agent_leg, str(cell_connect_prompt));
            return false;
        }
        if (agent != 0) legs.set(agent_leg, str("cell_leg"), str("connected"), db_write::notify);
    }
    // Placed after the cell phone return, so an unconfirmed leg leaves the pending callbacks
    // alone, and before `arm_condition_timers`, whose new timers must not be cancelled.
    cancel_call_object_callbacks(cobj, false);
    // An answer in this state settles the outbound row and moves the call on; it plays no alias
    // announcement and sends no connect action URL.
    if (state == acd_state::obs) {
        set_queue_state(acd_state::obc);
        disk_table& outbounds = disk_table_of(table_id::outbounds);
        if (outbound != 0 && outbounds.exists(outbound)) {
            outbounds.set(outbound, str("time"), format_seconds_ms(now_ms()), false);
            outbounds.set(outbound, str("status"), str("Ok"), true);
        }
    } else {
        int32_t alias = an_cobjs().get(cobj, str("il")).to_int();
        str announcement = alias == 0 ? str() : memory_table(table_id::user_alias).get(alias, str("wav"));
        // The other legs are ended first, since this agent has won the call. The state is left as
        // it is and `answered` is set: that pair lets `on_agent_dtmf` accept "#" and
        // `on_agent_eof` join the agent when the prompt ends.
        if (!announcement.empty() && agent_leg != 0) {
            disconnect_other_legs(cobj, agent_leg, 1487, str("Call Completed Elsewhere"));
            play_to_group_leg(agent_leg, announcement);
            answered = true;
            return false;
        }
        if (!(acd_column(acd, "connect") == "false"))
            send_connect_action_url(cobj, domain, acd, legs.get(agent_leg, str("ext")).to_int());
        // The state has to change before `connect_agent`, which writes it to the "is" column and
        // posts it with the event.
        set_queue_state(acd_state::connected);
    }
    connect_agent(agent_leg);
    set_color(str());
    arm_condition_timers(acd_condition::talking);
    return true;
}

// Joins the agent leg to the caller and records who took the call. It is reached from
// `on_connected` and directly from both agent-leg handlers, so it relies on the caller having set
// the queue state.
void acd_cobj::connect_agent(int32_t agent_leg) {
    db_table& cobjs = an_cobjs();
    db_table& legs = an_legs();
    str contyp = acd_column(acd, "contyp");
    if (contyp == "pickup" || contyp == "ivr" || contyp == "always") set_call_state(cobj, str("connected"));
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    // Needed here as well, because `on_connected` marks the outbound row only in its own outbound
    // state, and the agent-leg handlers do not touch it.
    if (outbound != 0 && outbounds.exists(outbound)) outbounds.set(outbound, str("status"), str("Ok"), true);
    i3 = legs.get(agent_leg, str("ext"));
    int32_t agent = i3.to_int();
    // The text must be exactly the decimal form of the id: "41" passes, while an empty value or
    // "041" does not. A leg that fails the test skips the agent's bookkeeping but is still joined
    // below.
    if (agent != 0 && i3 == str(agent, 0)) {
        send_agent_connect_info(cobj, agent);
        cobjs.set(cobj, str("ia"), i3, db_write::notify);
        forget_outbound_try(agent);
        log_call(8, "Connected agent %s", format_arg_str(account_name(agent)));
        acd_note_agent_used(*this, acd, agent);
        if (adrbook != 0 && memory_table(table_id::adrbook).exists(adrbook))
            memory_table(table_id::adrbook).set(adrbook, str("agent"), account_name(agent), db_write::notify);
        if (acd_column(acd, "ecf") == "true") send_connect_mail(*this, agent);
        cobjs.set(cobj, str("i3"), i3, db_write::none);
        post_acd_event(acd, cobj, state, nullptr);
    }
    serve_next_call();
    // The call may have no primary leg; its id is then passed as an empty string instead of being
    // looked up.
    int32_t primary = cobjs.get(cobj, str("leg")).to_int();
    answer_call(cobj, primary, primary == 0 ? str() : legs.get(primary, str("id")), agent_leg,
                legs.get(agent_leg, str("id")));
    // Recording starts after `answer_call` has been given both legs. The agent is read back from
    // "ia", which was written above for a known agent.
    if (acd != 0 && account_type_flag(acd, str("rec"), domain, str("rec_acd")))
        start_leg_recording(cobj, primary, acd, str("i"), cobjs.get(cobj, str("ia")).to_int(), true);
    cobjs.set(cobj, str("is"), state, db_write::notify);
    call_schedule_dialog_state(acd);
}

// Tries the outcomes in order: a replacement leg, then a redirect, then a missed call. The first
// that applies ends the handling, so a leg that failed over or was redirected is not noted as
// missed here.
void acd_cobj::on_failed(int32_t failed, const call_response& response) {
    if (state == acd_state::obs) {
        disk_table& outbounds = disk_table_of(table_id::outbounds);
        if (outbound != 0 && outbounds.exists(outbound)) {
            outbounds.set(outbound, str("time"), format_seconds_ms(now_ms()), false);
            outbounds.set(outbound, str("status"), str("Error"), true);
        }
        // The outbound bookkeeping does not end the function: the failed leg still passes through
        // the steps below.
        set_queue_state(acd_state::obc);
    }
    if (failed == 0 || !an_legs().exists(failed)) return;
    if (fail_over_group_leg(cobj, leg, acd, failed, response)) return;
    // A 302 with a contact qualifies when the group allows redirects; a 487 goes on to the
    // missed-call check.
    if (response.status >= 300 && response.status <= 399 && !response.contact.empty() &&
        acd_column(acd, "allow_redirect") == "true") {
        log_call(4, "Accept redirect to %s", format_arg_str(response.contact));
        str number = normalize_number(domain, name_addr(response.contact).uri().get_user());
        int32_t handed = cobj;
        // The handle gives up the call before `dial_number` takes it over, so it cannot write to
        // it afterwards. Callers must test `cobj` after `on_failed`, as `on_agent_eof` does.
        cobj = 0;
        dial_number(acd, select_dial_plan(acd), handed, number);
        return;
    }
    record_missed_leg(failed);
}

// Adds the leg's agent to the call's "missed" list if the leg rang past the limit without
// connecting. It acts only while the state is still ringing, so callers must run it before they
// change the state.
void acd_cobj::check_missed_leg(int32_t agent_leg, uint64_t now, const str& threshold) {
    if (!(state == acd_state::ringing)) return;
    db_table& legs = an_legs();
    // The threshold is in seconds: "5" gives 5000 ms, and an empty one gives the default of 2000
    // ms.
    int64_t limit = threshold.empty() ? an_default_missed_ms : int64_t{threshold.to_int()} * 1000;
    int32_t agent = legs.get(agent_leg, str("ext")).to_int();
    if (!legs.get(agent_leg, str("connect")).empty() || agent == 0 || !call_account_is_extension(agent)) return;
    uint64_t rang_from = parse_seconds_ms(legs.get(agent_leg, str("ring")));
    // The difference is signed, so a start time later than `now` comes out negative and is not
    // missed, instead of wrapping to a huge value. Ringing for exactly the limit is not missed
    // either.
    if (static_cast<int64_t>(now) - static_cast<int64_t>(rang_from) <= limit) return;
    db_table& cobjs = an_cobjs();
    std::set<str> missed = split_words_to_set(cobjs.get(cobj, str("missed")), ' ');
    missed.erase(str());
    // An agent is listed once per call, however many of its legs rang.
    if (missed.contains(str(agent, 0))) return;
    log_call(7, "Agent %s missed a call", format_arg_str(account_name(agent)));
    missed.insert(str(agent, 0));
    cobjs.set(cobj, str("missed"), join_set_blank(missed), db_write::notify);
}

void acd_cobj::record_missed_leg(int32_t agent_leg) {
    check_missed_leg(agent_leg, now_ms(), acd_column(acd, "missed_duration"));
}

void acd_cobj::record_missed_agents() {
    // One clock reading and one threshold serve all legs, so they are judged at the same moment.
    // The caller's own leg is passed over.
    uint64_t now = now_ms();
    str threshold = acd_column(acd, "missed_duration");
    int32_t primary = an_cobjs().get(cobj, str("leg")).to_int();
    for (int32_t agent_leg : an_legs().select(str("ref"), str(cobj, 0)))
        if (agent_leg != primary) check_missed_leg(agent_leg, now, threshold);
}

// Holding by the agent's side drives the wallboard colour; a hold by the primary leg changes no
// colour or timer. The result tells whether the call is connected, for either side.
bool acd_cobj::on_hold(bool primary_leg, bool holding) {
    if (!primary_leg) {
        std::list<str> words;
        for (const str& word : split_words(color, ' '))
            if (!word.empty()) words.push_back(word);
        if (!holding) {
            if (words.size() >= 2) {
                // The second word is the talking colour kept during the hold: "red green" becomes
                // "green green" on resume. With fewer than two words there is nothing to give
                // back, and the colour is cleared.
                const str& second = *std::next(words.begin());
                set_color(str("%s %s", format_arg_str(second), format_arg_str(second)));
            } else {
                set_color(str());
            }
            cancel_call_object_callbacks_named(cobj, str(acd_condition::holding));
        } else if (state == acd_state::connected) {
            int32_t row = acd_row_of(acd);
            db_table& acds = memory_table(table_id::acds);
            // Several of the five columns may hold this condition, and each one with a positive
            // time and a colour schedules its own callback.
            for (int n = 0; n < 5; ++n) {
                if (!(acds.get(row, str(an_conditions[n])) == acd_condition::holding)) continue;
                int32_t seconds = acds.get(row, str(an_parameters[n])).to_int();
                str colour = acds.get(row, str(an_colours[n]));
                if (seconds <= 0 || colour.empty()) continue;
                // With a talking colour on, the hold colour keeps it as its
                // second word so that the resume gives it back.
                str argument = words.size() < 2 ? colour
                                                : str("%s %s", format_arg_str(colour),
                                                      format_arg_str(*std::next(words.begin())));
                // Both forms begin with the condition's word, the one the resume passes when it
                // cancels by name. With the current colour "blue green" and a hold colour "red",
                // the argument is "red green", so green survives the hold.
                str name = words.size() < 2 ? str("%s %d", format_arg_cstr(acd_condition::holding),
                                                  format_arg_int(seconds))
                                            : str("%s %s", format_arg_cstr(acd_condition::holding),
                                                  format_arg_str(argument));
                // The time is widened before it is multiplied, so a large number of seconds does
                // not overflow; 30 becomes 30000 ms.
                schedule_call_object_callback(cobj, int64_t{seconds} * 1000, name, argument, false);
            }
        }
    }
    invalidate_wallboard_cache(domain);
    return state == acd_state::connected;
}
