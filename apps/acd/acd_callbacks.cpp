// Call-backs of an agent group: the dialogue by which a waiting caller
// leaves its number instead of waiting ("cbreq", "cbent", "cbcon"), the
// check that the group's dial plan can reach a number, the entries of the
// group's outbound list ("outbounds" rows whose "user" is the group), the
// missed callers put on that list, and the bookkeeping of a failed
// call-back attempt.
//
// While the dialogue runs, `i2` holds its data as JSON: the queue state at
// the offer, the number typed or proposed (local form), the caller's
// display name and the announcement `i2` held before ("var2").
#include "accounts/account_settings.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_callback_keys.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_outbound.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/spoken_numbers.h"
#include "calls/call_account_services.h"
#include "calls/call_hangup.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/json.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "trunks/dial_plan.h"
#include "trunks/number_styles.h"

namespace {

constexpr int32_t cb_music_stop_step = -512;
// A typed number longer than any dial string stops growing.
constexpr int32_t cb_most_digits = 32;
constexpr const char* cb_enter_prompt = "$a/aa_callback_enter.wav";
constexpr const char* cb_cancel_prompt = "$a/aa_callback_cancel.wav space50";
constexpr const char* cb_invalid_prompt = "$a/aa_callback_invalid.wav";

name_addr cb_from(int32_t call) { return name_addr(memory_table(table_id::cobjs).get(call, str("from"))); }

// The dialogue data with the number replaced.
str cb_dialogue(const str& state, const str& number, const str& name, const str& former) {
    return str("{\"state\":%j,\"number\":%j,\"name\":%j,\"var2\":%j}", format_arg_str(state), format_arg_str(number),
               format_arg_str(name), format_arg_str(former));
}

str cb_with_number(const str& data, const str& number) {
    json_value dialogue(data);
    return cb_dialogue(dialogue.get_string(str("state")), number, dialogue.get_string(str("name")),
                       dialogue.get_string(str("var2")));
}

// The group's entry for the number gets the position, its status and
// attempts cleared; a number not on the list gets a new entry.
void cb_store_entry(int32_t group, const str& number, const str& name, const str& position) {
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    int32_t row = outbounds.find2(str("user"), str(group, 0), str("number"), number);
    if (row != 0) {
        outbounds.set(row, str("pos"), position, false);
        outbounds.set(row, str("status"), str(), false);
        outbounds.set(row, str("atts"), str(), true);
        return;
    }
    row = outbounds.new_row(false);
    outbounds.set(row, str("number"), number, false);
    outbounds.set(row, str("name"), name, false);
    outbounds.set(row, str("pos"), position, false);
    outbounds.set(row, str("user"), str(group, 0), true);
}

bool cb_digit(const str& key) { return key.length() == 1 && key.at(0) >= '0' && key.at(0) <= '9'; }

}  // namespace

void acd_cobj::begin_digit_entry() {
    dialog_state d;
    d.leg = leg;
    d.port = legid;
    d.code = 200;
    d.reason = str("Ok");
    post_dialog_state(d);
    post_set_mohfile(legid, str(), str(), 0, cb_music_stop_step);
}

void acd_cobj::offer_callback() {
    name_addr from = cb_from(cobj);
    str global = call_to_global_number(domain, from.uri().get_user());
    str local = call_to_local_number(domain, global);
    begin_digit_entry();
    if (is_dial_string(local) && callback_number_allowed(global)) {
        i2 = cb_dialogue(state, local, from.display_name(), i2);
        offer_callback_number();
        return;
    }
    i2 = cb_dialogue(state, str(), from.display_name(), i2);
    answer_and_play(str("%s %s", format_arg_cstr(cb_enter_prompt), format_arg_cstr(cb_cancel_prompt)), false);
    set_queue_state(acd_state::cbent);
}

void acd_cobj::offer_callback_number() {
    str spoken = say_phone_number(cobj, domain, json_value(i2).get_string(str("number")));
    answer_and_play(str("$a/aa_callback_confirm1.wav %s space5 %s space50", format_arg_str(spoken),
                        format_arg_cstr(acd_callback_keys::confirm.prompt)),
                    false);
    set_queue_state(acd_state::cbreq);
}

void acd_cobj::on_callback_key(const str& key) {
    if (key == "*") {
        restart();
    } else if (state == acd_state::cbreq) {
        if (key == acd_callback_keys::confirm.keys) {
            accept_callback();
        } else if (key == "2") {
            i2 = cb_with_number(i2, str());
            answer_and_play(str("%s space50", format_arg_cstr(cb_enter_prompt)), false);
            set_queue_state(acd_state::cbent);
        }
    } else if (cb_digit(key)) {
        begin_digit_entry();
        str number = json_value(i2).get_string(str("number"));
        if (number.length() < cb_most_digits) i2 = cb_with_number(i2, number + key);
    } else if (key == "#") {
        str number = json_value(i2).get_string(str("number"));
        if (!number.empty() && callback_number_allowed(call_to_global_number(domain, number))) {
            offer_callback_number();
            return;
        }
        // A refused number is typed again from its first digit.
        i2 = cb_with_number(i2, str());
        answer_and_play(str("%s %s", format_arg_cstr(cb_invalid_prompt), format_arg_cstr(cb_cancel_prompt)), false);
    }
}

void acd_cobj::accept_callback() {
    json_value dialogue(i2);
    str number = call_to_global_number(domain, dialogue.get_string(str("number")));
    cb_store_entry(acd, number, dialogue.get_string(str("name")), format_seconds_ms(entered));
    answer_and_play(str("$a/bi_thank_you.wav"), false);
    set_queue_state(acd_state::cbcon);
}

bool acd_cobj::callback_number_allowed(const str& number) const {
    int32_t plan = get_account_setting(acd, str("callback_dialplan")).to_int();
    if (plan == 0) plan = select_dial_plan(acd);
    db_table& plans = memory_table(table_id::dial_plan);
    str style = plans.get(plan, str("glob"));
    str styled;
    if (style.empty()) {
        styled = call_to_local_number(domain, number);
    } else {
        db_table& domains = memory_table(table_id::domains);
        styled = format_number_style(number, style, domains.get(domain, str("country_code")),
                                     domains.get(domain, str("area_code")));
    }
    log_call(7, "Check if %s can call back on dial plan %s", format_arg_str(styled),
             format_arg_str(plans.get(plan, str("name"))));
    dial_plan_request request;
    request.plan = plan;
    request.domain = domain;
    request.account = acd;
    request.number = styled;
    dial_plan_match match;
    dial_outcome_kind kind = evaluate_dial_plan(request, match).kind;
    return kind == dial_outcome_kind::routed || kind == dial_outcome_kind::to_extension;
}

void acd_cobj::add_to_callback_list() {
    str rule = acd_column(acd, "add_missed");
    bool missed = (rule == "all" && (acd_state_is_waiting(state) || state == acd_state::ringing)) ||
                  (rule == "ring" && state == acd_state::ringing);
    if (!missed) return;
    name_addr from = cb_from(cobj);
    str global = call_to_global_number(domain, from.uri().get_user());
    str local = call_to_local_number(domain, global);
    if (!is_dial_string(local) || !callback_number_allowed(global)) {
        log_call(4, "Cannot add number %s to the callback list", format_arg_str(global));
        return;
    }
    int64_t delay_ms = int64_t{acd_column(acd, "missed_delay").to_int()} * 1000;
    uint64_t due = static_cast<uint64_t>(static_cast<int64_t>(now_ms()) + delay_ms);
    cb_store_entry(acd, global, from.display_name(), format_seconds_ms(due));
}

void outbound_attempt_failed(int32_t row) {
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    if (!outbounds.exists(row)) return;
    int32_t group = outbounds.get(row, str("user")).to_int();
    bool retry = outbounds.get(row, str("atts")).to_int() < acd_column(group, "cumt").to_int();
    outbounds.set(row, str("status"), str(retry ? "" : "Error"), true);
}

// Only a failure ("P") changes the row; an unanswered call ("U") leaves it.
void acd_cobj::callback_attempt_result(const char* code) {
    if (str(code) == "P") outbound_attempt_failed(outbound);
}

void acd_cobj::on_hangout_timeout() {
    if (!(state == acd_state::wc)) return;
    callback_attempt_result("P");
    hangup_call(cobj, 486, str("Busy Here"), false);
}
