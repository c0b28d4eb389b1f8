// The external-call handle: its working columns, its menu states with
// their prompts, and playing them one by one.
#include "trunks/extcall_cobj.h"

#include <initializer_list>

#include "calls/call_callbacks.h"
#include "calls/call_lookups.h"
#include "calls/call_state_times.h"
#include "calls/call_supervision.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "trunks/extcall_events.h"
#include "trunks/extcall_keys.h"
#include "trunks/extcall_prompt_services.h"

namespace {

// The order is shared with `loaded_` and with the array built in the destructor: the same index
// must mean the same column in all three, or values are written to the wrong column.
constexpr const char* working_columns[7] = {"is", "if", "i1", "i2", "i3", "i5", "i6"};

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

// The prompts of a state, in the order the table is tested; "ringing1",
// "ringing2", "rmeg" and "ac" are worked out by `state_prompts`, which
// also adds the spoken parts of "numw" and "cb1".
struct state_row {
    const char* state;
    const char* prompts;
};
// A state needs a row here even when it plays nothing: "connected" has an empty text, so the
// lookup finds it instead of logging an illegal state.
constexpr state_row state_rows[] = {
    {"noise", "$m/noise.wav"},
    {"notallowed", "$a/ex_permission.wav $a/ex_not_allowed.wav space20"},
    {"enter_extension", "$a/ex_enter_extension_number.wav space20"},
    {"enter_pin", "$a/ex_enter_access_code.wav space20"},
    {"ap", "$a/ex_enter_access_code.wav space20"},
    {"num", "$a/ex_enter_number.wav space20"},
    {"numw", "$a/ex_enter_number.wav space20"},
    {"wrong_pin", "$a/ex_wrong_pin_try_again.wav space20"},
    {"wap", "$a/ex_wrong_pin_try_again.wav space20"},
    {"wac", "$a/ex_wrong_id.wav space20"},
    {"wait", "$a/pb_hold.wav"},
    {"wait_server", "$m/noise.wav"},
    {"id_not_exist", "$a/ex_wrong_id.wav space20"},
    {"permission", "$a/ex_permission.wav space20"},
    {"disconnected", "$a/ex_disconnected.wav space50 $a/busy.wav"},
    {"empty", "$a/ex_empty.wav space20"},
    {"dncu", "$a/ex_do_not_call1.wav $a/ex_do_not_call2.wav space20"},
    {"dncd", "$a/ex_do_not_call1.wav space20"},
    {"dnc2", "$a/ex_do_not_call3.wav"},
    {"connected", ""},
    {"busy", "$a/busy.wav space10"},
    {"error", "$a/ex_wrong_id.wav space20"},
    {"cb1", "$a/mb_use_other_caller_id.wav"},
    {"cb2", "$a/mb_enter_callback_number.wav $a/code_pound_confirm.wav"},
};

// The hooks may be unset; `state_prompts` tests each before calling it and leaves its part out.
extcall_prompt_services prompt_services;

// Items joined by single blanks, empty ones left out.
str joined_prompts(std::initializer_list<str> items) {
    str out;
    for (const str& item : items) {
        if (item.empty()) continue;
        if (!out.empty()) out += ' ';
        out += item;
    }
    return out;
}

const char* state_time_kind(const str& state) {
    if (state == "connected") return "dt";
    if (state == "noise" || state == "ringing1" || state == "ringing2") return "dr";
    return "di";
}

// Both positions are inclusive, hence the + 1: for " ab " start is 1 and end is 2, which gives a
// length of 2.
str trimmed(const str& text) {
    std::string_view v = text.view();
    size_t start = v.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return str();
    size_t end = v.find_last_not_of(" \t\r\n");
    return text.substr(static_cast<int>(start), static_cast<int>(end - start + 1));
}

}  // namespace

extcall_prompt_services& extcall_prompt_services_to_install() { return prompt_services; }

bool is_all_digits(const str& text) {
    for (char c : text.view())
        if (c < '0' || c > '9') return false;
    return true;
}

// The column "i3" holds all numbers in one text: "100 200 300" loads as number "100" and further
// numbers "200 300". The raw texts stay in `loaded_` so that the destructor can tell what changed.
extcall_cobj::extcall_cobj(int32_t call_id, int32_t leg_id) : call(call_id), leg(leg_id) {
    if (leg == 0) leg = cobjs().get(call, str("leg")).to_int();
    reference = legs().get(leg, str("id"));
    account = cobjs().get(call, str("iu")).to_int();
    domain = cobjs().get(call, str("domain")).to_int();
    for (int i = 0; i < 7; ++i) loaded_[i] = cobjs().get(call, str(working_columns[i]));
    state = loaded_[0];
    prompts = loaded_[1];
    user_name = loaded_[2];
    expected_code = loaded_[3];
    number = loaded_[4].field(0, ' ');
    further_numbers = loaded_[4].from_field(1, ' ');
    talk_limit = loaded_[5];
    digits = loaded_[6];
}

// Joins the numbers again as they were split at loading, so an untouched handle compares equal and
// writes nothing. Because the write happens here, a second handle on the same call built before
// this one ends would not see its changes.
extcall_cobj::~extcall_cobj() {
    if (call == 0 || !cobjs().exists(call)) return;
    str numbers = further_numbers.empty() ? number : number + str(" ") + further_numbers;
    const str now[7] = {state, prompts, user_name, expected_code, numbers, talk_limit, digits};
    bool changed = false;
    for (int i = 0; i < 7; ++i) {
        if (now[i] == loaded_[i]) continue;
        // Columns are set without a write of their own; the one `write_row` below covers them
        // together.
        cobjs().set(call, str(working_columns[i]), now[i], db_write::none);
        changed = true;
    }
    if (changed) cobjs().write_row(call, true);
}

str extcall_cobj::state_prompts() const {
    if (state == "ringing1") {
        // The ringback depends on the trunk of the outgoing leg: only "earlymedia" equal to
        // "false" gives silence, and a call without a trunk leg gets the ringback tone.
        int32_t outgoing = first_active_leg(call, 0);
        int32_t trunk = legs().get(outgoing, str("trunk")).to_int();
        bool silent = trunk != 0 && memory_table(table_id::trunks).get(trunk, str("earlymedia")) == "false";
        return str(silent ? "space10" : "$t/ringback.wav");
    }
    if (state == "ringing2") return str();
    // This state has no fixed prompts: the caller must fill `prompts` before it calls `set_state`,
    // which then assigns the same text back.
    if (state == "rmeg") return prompts;
    if (state == "ac") {
        bool integer_mode = memory_table(table_id::domains).get(domain, str("cmcmode")).is_integer();
        if (integer_mode) return str("$a/ex_enter_customer_id.wav space20");
        return str("$a/ex_enter_customer_id.wav %s space20", format_arg_cstr(extcall_keys::number_done.prompt));
    }
    for (const state_row& row : state_rows) {
        if (state != row.state) continue;
        if (state == "numw") {
            // A credit hint comes first, but only for calling-card accounts; for others the item
            // is empty and drops out.
            int32_t card = calling_card(account);
            str credit = card != 0 && prompt_services.low_credit ? prompt_services.low_credit(call, card, user_name)
                                                                 : str();
            return joined_prompts({credit, str(row.prompts)});
        }
        if (state == "cb1") {
            // This local number is the user part of the call's "from" address and hides the member
            // of the same name, which is the number being dialled.
            str number = name_addr(cobjs().get(call, str("from"))).uri().get_user();
            return joined_prompts(
                {prompt_services.caller_id_choice ? prompt_services.caller_id_choice(number) : str(), str(row.prompts),
                 prompt_services.other_number_key ? prompt_services.other_number_key() : str(), str("space20")});
        }
        return str(row.prompts);
    }
    log_domain_message(log_category::app, 0, domain, "Extcall: Illegal state %s", format_arg_str(state));
    return str();
}

// The state is assigned first because the time kind, the prompts and the loop flags are all worked
// out from it.
void extcall_cobj::set_state(const str& name) {
    state = name;
    update_call_state_times(call, str(state_time_kind(state)));
    // The tone or announcement is not left to run on: after 30 seconds the "hang-up" timer reaches
    // `on_timeout`.
    if (state == "busy" || state == "error")
        schedule_leg_callback(call, leg, 30000, str("hang-up"), str(), false);
    // Early media replaces the prompts, so no audio name is posted and the function returns before
    // the queue is touched. The legs are connected only when an active far leg is found.
    if (state == "ringing2") {
        dialog_state progress;
        progress.leg = leg;
        progress.port = reference;
        progress.code = 183;
        progress.reason = str("Session Progress");
        post_dialog_state(progress);
        int32_t far_end = first_active_leg(call, 0);
        if (far_end != 0) post_connect_calls(reference, legs().get(far_end, str("id")));
        return;
    }
    prompts = state_prompts();
    if (!prompts.empty()) play_next_prompt();
}

bool extcall_cobj::call_answered() const { return is_connected_state(cobjs().get(call, str("state"))); }

// Takes the head off the queue before posting it: "$a/ex_disconnected.wav space50 $a/busy.wav"
// plays the first name and keeps "space50 $a/busy.wav" for the next call.
bool extcall_cobj::play_next_prompt() {
    str queue = trimmed(prompts);
    if (queue.empty()) return false;
    str name = queue.field(0, ' ');
    prompts = trimmed(queue.from_field(1, ' '));
    bool answered = call_answered();
    dialog_state d;
    d.leg = leg;
    d.port = reference;
    d.audio = name;
    d.loop = state == "noise" || state == "ringing1" || state == "ringing2" || state == "wait_server";
    // A looping sound has no end to report, while the others must report theirs so that the rest
    // of the queue can follow.
    d.report_end = !d.loop;
    d.cache = state == "noise" || state == "ringing1";
    // An announcement can play before the call is answered: code 183 carries it as early media,
    // and 200 is used only once the call is connected.
    d.code = answered ? 200 : 183;
    d.reason = str(answered ? "Ok" : "Session Progress");
    post_dialog_state(d);
    return true;
}

// Posts the same kind of state as a prompt but with no audio name, keeping the code that fits the
// answered or unanswered call.
void extcall_cobj::stop_prompt() {
    bool answered = call_answered();
    dialog_state d;
    d.leg = leg;
    d.port = reference;
    d.code = answered ? 200 : 183;
    d.reason = str(answered ? "Ok" : "Session Progress");
    post_dialog_state(d);
}
