// The keypad side of the external call's menus: calling-card and system
// access callers identify themselves and key in the number, a cell-phone
// user keys in his PIN and the number, and a rule that asks for a PIN or a
// client matter code waits for it.  One key per event; each state has one
// handler in the table below.
//
// Toll-fraud guard: a call may miss its PIN three times (in "enter_pin" and
// "ap"); the third miss ends the call with 403.  The count lives in the
// call object's "i7" and starts at 0 with every entry into the application.
// Keys are collected up to 64 at most; further keys are dropped.
#include <array>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/incoming_call_services.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"
#include "trunks/client_matter_codes.h"
#include "trunks/do_not_call.h"
#include "trunks/extcall_cobj.h"
#include "trunks/extcall_events.h"
#include "trunks/extcall_keys.h"
#include "trunks/number_completion.h"

namespace {

constexpr int max_keys = 64;
constexpr int max_wrong_codes = 3;

bool is_digit(char k) { return k >= '0' && k <= '9'; }

void append_key(extcall_cobj& e, char k) {
    if (e.digits.length() < max_keys) e.digits += k;
}

// Stops the announcement when the key is the first of an entry.
void stop_on_first_key(extcall_cobj& e) {
    if (e.digits.empty()) e.stop_prompt();
}

// Counts a missed code; true when the call has ended for it.
bool missed_code(extcall_cobj& e) {
    int32_t missed = memory_table(table_id::cobjs).get(e.call, str("i7")).to_int() + 1;
    memory_table(table_id::cobjs).set(e.call, str("i7"), str(missed, 0), db_write::none);
    if (missed < max_wrong_codes) return false;
    log_domain_message(log_category::app, 3, e.domain, "Call %d: %d wrong PINs, hanging up", format_arg_int(e.call),
                       format_arg_int(missed));
    hangup_call(e.call, 403, str("Forbidden"), false);
    e.call = 0;
    return true;
}

bool code_matches(const extcall_cobj& e) { return secret_equals(e.digits, e.expected_code); }

// The account a number is dialled for: the one the user name names, else
// the call's own.
int32_t dialling_account(const extcall_cobj& e) {
    int32_t named = e.user_name.empty() ? 0 : find_account(e.domain, e.user_name);
    return named != 0 ? named : e.account;
}

// A call-back to the number in 10 s, for the account the user name names.
void schedule_call_back(extcall_cobj& e, const str& number) {
    const incoming_call_services& services = incoming_calls();
    if (services.add_wakeup_element)
        services.add_wakeup_element(10, dialling_account(e), str("callback"), number, str(e.account, 0));
    e.hangup_busy();
}

void notallowed_key(extcall_cobj& e, char k) {
    if (!is_digit(k)) {
        e.set_state(str("notallowed"));
        return;
    }
    e.stop_prompt();
    e.prompts = str();
    e.state = str("enter_extension");
    e.digits = str();
    append_key(e, k);
}

// The mark was found by the number's global form; that form clears it.
void dncu_key(extcall_cobj& e, char k) {
    if (!prompt_key_is(k, extcall_keys::take_off_list)) return;
    clear_user_dnc(e.domain, dialling_account(e), call_to_global_number(e.domain, e.number));
    e.set_state(str("dnc2"));
}

void enter_extension_key(extcall_cobj& e, char k) {
    stop_on_first_key(e);
    if (!is_digit(k)) {
        e.digits = str();
        e.set_state(str("enter_extension"));
        return;
    }
    append_key(e, k);
    int32_t named = find_account(e.domain, e.digits);
    if (named == 0 || !account_is_extension(named)) return;
    e.user_name = e.digits;
    e.digits = str();
    e.expected_code = get_account_setting(named, str("mb_pin"));
    e.set_state(str("enter_pin"));
}

// The PIN is right: a calling card asks for the number or offers a
// call-back, another account becomes the caller of the primary leg.
void pin_accepted(extcall_cobj& e) {
    int32_t card = calling_card(e.account);
    if (card != 0) {
        bool call_back = memory_table(table_id::callingcards).get(card, str("callback")) == "true";
        e.set_state(str(call_back ? "cb1" : "numw"));
        return;
    }
    memory_table(table_id::legs).set(e.leg, str("ext"), str(e.account, 0), db_write::notify);
    usage_count_extension_calls(e.account);
    e.set_state(str("numw"));
}

void enter_pin_key(extcall_cobj& e, char k) {
    stop_on_first_key(e);
    if (k == '#' || k == '*') {
        e.digits = str();
        e.set_state(str(k == '#' ? "wrong_pin" : "enter_pin"));
        return;
    }
    if (!is_digit(k)) {
        e.set_state(str("enter_pin"));
        return;
    }
    append_key(e, k);
    if (e.digits.length() != e.expected_code.length()) return;
    bool right = code_matches(e);
    e.digits = str();
    if (right) {
        pin_accepted(e);
    } else if (!missed_code(e)) {
        e.set_state(str("wrong_pin"));
    }
}

void access_code_key(extcall_cobj& e, char k) {
    if (e.state == "wap") e.state = str("ap");
    stop_on_first_key(e);
    if (k == '#' || k == '*') {
        e.digits = str();
        e.set_state(str(k == '#' ? "wap" : "ap"));
        return;
    }
    if (!is_digit(k)) return;
    append_key(e, k);
    if (e.digits.length() != e.expected_code.length()) return;
    if (code_matches(e)) {
        e.set_state(str("wait"));
        return;
    }
    e.digits = str();
    if (!missed_code(e)) e.set_state(str("wap"));
}

void accept_client_matter_code(extcall_cobj& e) {
    memory_table(table_id::cobjs).set(e.call, str("cmc"), e.digits, db_write::notify);
    e.set_state(str("wait"));
}

void client_matter_code_key(extcall_cobj& e, char k) {
    if (e.state == "wac") e.state = str("ac");
    stop_on_first_key(e);
    if (prompt_key_is(k, extcall_keys::number_done)) {
        if (check_client_matter_code(e.account, e.digits)) {
            accept_client_matter_code(e);
        } else {
            e.digits = str();
            e.set_state(str("wac"));
        }
        return;
    }
    if (k == '*') {
        e.digits = str();
        e.set_state(str("ac"));
        return;
    }
    if (!is_digit(k)) return;
    append_key(e, k);
    str mode = memory_table(table_id::domains).get(e.domain, str("cmcmode"));
    if (mode.is_integer() && e.digits.length() == mode.to_int()) accept_client_matter_code(e);
}

// "#" ends the number: a code beginning with "*" is a speed dial of the
// account's book, else of the domain's; a longer one is a number.
void dial_keyed_number(extcall_cobj& e) {
    if (e.digits.empty()) return;
    if (e.digits.at(0) == '*' && e.digits.length() > 5) e.digits = e.digits.mid(1);
    e.number = e.digits;
    e.user_name = account_name(e.account);
    if (e.digits.at(0) == '*') {
        db_table& book = memory_table(table_id::adrbook);
        str domain(e.domain, 0);
        int entry = book.find3(str("domain"), domain, str("speed"), e.digits, str("user"), str(e.account, 0));
        if (entry == 0) entry = book.find3(str("domain"), domain, str("speed"), e.digits, str("user"), str());
        e.digits = entry != 0 ? book.get(entry, str("number")) : str();
    }
    if (e.digits.empty()) {
        e.set_state(str("error"));
        return;
    }
    e.dial_entered_number(e.digits, str());
}

void number_key(extcall_cobj& e, char k) {
    stop_on_first_key(e);
    if (is_digit(k)) {
        append_key(e, k);
        int32_t card = calling_card(e.account);
        if (card == 0) return;
        str style = memory_table(table_id::callingcards).get(card, str("autodial"));
        char complete = number_complete_by_style(e.digits, style);
        if (complete == '#') {
            e.on_dtmf(str("#"));
        } else if (complete == 'T') {
            schedule_call_object_callback(e.call, 5000, str("send-input"), str("#"), false);
        }
        return;
    }
    cancel_call_object_callbacks(e.call, false);
    if (k == '#') {
        dial_keyed_number(e);
    } else if (e.digits.empty()) {
        append_key(e, k);
    } else {
        e.digits = str();
        e.set_state(str("num"));
    }
}

void id_not_exist_key(extcall_cobj& e, char k) {
    e.digits = str();
    if (is_digit(k)) {
        e.stop_prompt();
        append_key(e, k);
    }
    e.set_state(str("enter_extension"));
}

// A cell-phone user who came in through a trunk keys in a new number.
void failed_call_key(extcall_cobj& e, char k) {
    if (memory_table(table_id::legs).get(e.leg, str("trunk")).empty() ||
        memory_table(table_id::legs).get(e.leg, str("ext")).empty())
        return;
    e.digits = str();
    append_key(e, k);
    e.set_state(str("num"));
}

void call_back_choice_key(extcall_cobj& e, char k) {
    if (k == '1') {
        schedule_call_back(e, name_addr(memory_table(table_id::cobjs).get(e.call, str("from"))).uri().get_user());
    } else if (k == '2') {
        e.digits = str();
        e.set_state(str("cb2"));
    }
}

void call_back_number_key(extcall_cobj& e, char k) {
    stop_on_first_key(e);
    if (is_digit(k)) {
        append_key(e, k);
    } else if (prompt_key_is(k, extcall_keys::number_done) && !e.digits.empty()) {
        schedule_call_back(e, e.digits);
    } else if (k == '*') {
        e.digits = str();
        e.set_state(str("cb2"));
    }
}

// During a call through the menu, the caller's PIN takes the line back: the
// far end is hung up and the number prompt returns.
void in_call_key(extcall_cobj& e, char k) {
    append_key(e, k);
    if (e.expected_code.empty() || !code_matches(e)) return;
    bool ringing = e.state != "connected";
    disconnect_other_legs(e.call, e.leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(e.call, false);
    for (const char* period : {"dw", "dr", "dt", "dh"})
        memory_table(table_id::cobjs).set(e.call, str(period), str(), db_write::none);
    memory_table(table_id::legs).set(e.leg, str("cc"), str(), db_write::notify);
    update_call_state_times(e.call, str("dw"));
    e.digits = str();
    e.set_state(str(ringing ? "num" : "numw"));
}

struct key_row {
    const char* state;
    void (*handler)(extcall_cobj& e, char k);
};
constexpr std::array key_rows{
    key_row{"notallowed", notallowed_key},
    key_row{"dncu", dncu_key},
    key_row{"enter_extension", enter_extension_key},
    key_row{"enter_pin", enter_pin_key},
    key_row{"wrong_pin", enter_pin_key},
    key_row{"ap", access_code_key},
    key_row{"wap", access_code_key},
    key_row{"ac", client_matter_code_key},
    key_row{"wac", client_matter_code_key},
    key_row{"numw", number_key},
    key_row{"num", number_key},
    key_row{"id_not_exist", id_not_exist_key},
    key_row{"busy", failed_call_key},
    key_row{"error", failed_call_key},
    key_row{"cb1", call_back_choice_key},
    key_row{"cb2", call_back_number_key},
    key_row{"connected", in_call_key},
    key_row{"ringing1", in_call_key},
    key_row{"ringing2", in_call_key},
};

// What the end of a state's announcement does: enter the state again (the
// announcement repeats), move on, place the call or hang up.
enum class end_action : uint8_t { repeat, next, place_call, hang_up, cell_retry };
struct end_row {
    const char* state;
    end_action action;
    const char* next;
};
constexpr std::array end_rows{
    end_row{"notallowed", end_action::repeat, ""},   end_row{"enter_extension", end_action::repeat, ""},
    end_row{"enter_pin", end_action::repeat, ""},    end_row{"ap", end_action::repeat, ""},
    end_row{"ac", end_action::repeat, ""},           end_row{"num", end_action::repeat, ""},
    end_row{"id_not_exist", end_action::repeat, ""}, end_row{"permission", end_action::repeat, ""},
    end_row{"empty", end_action::repeat, ""},        end_row{"dncu", end_action::repeat, ""},
    end_row{"dncd", end_action::repeat, ""},         end_row{"cb1", end_action::repeat, ""},
    end_row{"numw", end_action::next, "num"},        end_row{"wrong_pin", end_action::next, "enter_pin"},
    end_row{"wap", end_action::next, "ap"},          end_row{"wac", end_action::next, "ac"},
    end_row{"wait", end_action::place_call, ""},     end_row{"disconnected", end_action::hang_up, ""},
    end_row{"dnc2", end_action::hang_up, ""},        end_row{"rmeg", end_action::hang_up, ""},
    end_row{"busy", end_action::cell_retry, ""},     end_row{"error", end_action::cell_retry, ""},
};

}  // namespace

void extcall_cobj::on_dtmf(const str& keys) {
    if (keys.length() != 1) {
        log_domain_message(log_category::app, 0, domain, "Received unknown DTMF %s", format_arg_str(keys));
        return;
    }
    for (const key_row& row : key_rows) {
        if (state != row.state) continue;
        row.handler(*this, static_cast<char>(keys.at(0)));
        return;
    }
}

void extcall_cobj::on_eof() {
    if (play_next_prompt()) return;
    for (const end_row& row : end_rows) {
        if (state != row.state) continue;
        switch (row.action) {
            case end_action::repeat:
                set_state(state);
                return;
            case end_action::next:
                set_state(str(row.next));
                return;
            case end_action::place_call:
                dial_entered_number(number, str());
                return;
            case end_action::hang_up:
                hangup_busy();
                return;
            case end_action::cell_retry:
                if (memory_table(table_id::legs).get(leg, str("cell_leg")) != "confirmed") {
                    hangup_busy();
                    return;
                }
                digits = str();
                set_state(str("num"));
                return;
        }
    }
}

void extcall_cobj::begin_with_pin() {
    cancel_call_object_callbacks(call, false);
    set_call_state(call, str("connected"));
    memory_table(table_id::cobjs).set(call, str("i7"), str(), db_write::none);
    digits = str();
    expected_code = get_account_setting(account, str("mb_pin"));
    set_state(str("enter_pin"));
}

void extcall_cobj::begin_with_number() {
    cancel_call_object_callbacks(call, false);
    set_call_state(call, str("connected"));
    memory_table(table_id::cobjs).set(call, str("i7"), str(), db_write::none);
    digits = str();
    set_state(str("numw"));
}
