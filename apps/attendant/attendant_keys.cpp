// The caller's keys in an attendant call: the menu of an auto attendant
// (extension dialling, menu keys, dial-by-name, the "*#" service codes, the
// PIN of an attendant action), the answers to the camp-on offer and the
// door opener while connected.  What collected digits mean is decided in
// attendant_dialling.cpp.
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/attendant/attendant_dialling.h"
#include "apps/attendant/camp_on_keys.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_user.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/target_settings.h"
#include "trunks/extcall_cobj.h"

namespace {

// Turns one DTMF key at a time into a step of the attendant call. on_dtmf is the entry: it
// restarts the menu timers where that is allowed, passes the key to the handler for the current
// `state`, and then sets or clears the timer that stands in for a final "#". The handlers collect
// input in `dest_name` (an extension number), `search` (name digits or a service code) and
// `candidates` (matching accounts, or the digits of a PIN), and move on with set_state,
// connect_selected or a redirect. A handler may give the call away, which leaves `call` at 0, so
// nothing may touch the call after that without checking it.
db_table& key_legs() { return memory_table(table_id::legs); }

// Wrong PINs a caller may enter in one call before the action fails.
constexpr int32_t pin_attempts = 3;

bool is_digit(char key) { return key >= '0' && key <= '9'; }

// Runs when the door's HTTP request has finished and does no more than log the outcome. A 2xx
// status counts as opened; another code is logged as a failure.
void door_opening_result(const str& opener, const str&, const str&, int32_t status, const str&,
                         const http_header_list&) {
    if (status >= 200 && status <= 299)
        log_message(log_category::app, 5, "Door was opened by %s", format_arg_str(opener));
    else
        log_message(log_category::app, 5, "Door opening by %s failed with code %d", format_arg_str(opener),
                    format_arg_int(status));
}

}  // namespace

// Ends the ringing but keeps the caller. The call's pending callbacks are cancelled along with the
// ringing legs, so that a ring or forwarding timer does not fire after the caller is back in the
// menu; `leg` itself is spared.
void attendant_cobj::stop_ringing() {
    cancel_call_object_callbacks(call, false);
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
}

// Lowers the background music once the caller starts pressing keys. Without a "muting" setting an
// empty source at volume 0 is posted instead.
void attendant_cobj::fade_music_for_keys() {
    str muting = attendant_setting("muting");
    if (muting.empty()) {
        post_set_mohfile(port, str(), str(), 0, -512);
        return;
    }
    str source, seek;
    int32_t volume = 100;
    // `volume` is preset to 100 because the music source may leave it unchanged.
    moh_source(source, seek, volume);
    // Both `muting` and `volume` are percentages and 65536 is full volume, hence the division by
    // 100 * 100. With muting 50 and volume 100 this gives 50 * 65536 * 100 / 10000 = 32768, half
    // volume. Multiplying before dividing keeps small percentages from being rounded to 0.
    post_set_mohfile(port, source, seek, muting.to_int() * 65536 * volume / 10000, -128);
}

void attendant_cobj::on_dtmf(const str& text) {
    if (text.length() != 1) {
        log(0, str("Received unknown DTMF %s", format_arg_str(text)));
        return;
    }
    char key = static_cast<char>(text.at(0));
    fade_music_for_keys();
    memory_table(table_id::cobjs).set(call, str("loop"), str("0"), db_write::none);
    // A key in the menu restarts the attendant's timers.  While the call
    // rings or is connected they are the ring, forwarding and longest-call
    // timers, which a caller's key must not stop.
    bool ringing_or_connected = attendant_state_is_calling(state) || state == "connected" || state == "ask3" ||
                                state == "ask4" || state == "ring_redirect";
    if (key != 'F' && !ringing_or_connected) {
        cancel_call_object_callbacks(call, false);
        // The cancel above also removes the hangup timer, so it has to be armed again or a silent
        // caller could stay in the menu without a limit.
        arm_hangup_timer();
    }
    if (state == "welcome" || state == "ask_extension" || state == "blocked" || state == "busy" ||
        state == "no_answer" || state == "not_existing") {
        dial_key(key);
    } else if (state == "special") {
        append_key(search, key);
        if (key == '#') {
            str ip, version;
            ctrl_read_registry(setting_code_ipadr, ip);
            ctrl_read_registry(setting_code_version, version);
            // The "#" has already been appended to `search`, so a registry code matches only if it
            // includes that closing "#".
            if (search == ip)
                set_state("say_ip");
            else if (search == version)
                set_state("say_ver");
        }
    } else if (state == "wait_digits") {
        wait_digits_key(key);
    } else if (state == "search_name" || state == "name_not_existing") {
        name_key(key);
    } else if (state == "select_name") {
        select_key(key);
    } else if (attendant_state_is_calling(state)) {
        // Only callers who came through an auto attendant (`attendant_row` is not 0) have a menu
        // to return to. The ringing is stopped before the state changes, so that no leg of the
        // abandoned attempt can still answer.
        if (key == '*' && attendant_row != 0) {
            dest_name = str();
            stop_ringing();
            set_state("ask_extension");
        }
    } else if (state == "ask_cb" || state == "ask_cb2") {
        camp_on_key(key);
    } else if (state == "action_pin") {
        pin_key(key);
    } else if (state == "ask2") {
        // intercept_anonymous_call leaves the state at "ask3" when something rings. On its other
        // outcomes the method returns at once and does not touch the press timer.
        if (key == '#') intercept_anonymous_call();
        if (key == '#' && !(state == "ask3")) return;
    } else if (state == "connected") {
        // A leg with a "cell_leg" entry does not open the door with "#".
        if (key == '#' && key_legs().get(leg, str("cell_leg")).empty()) open_door();
        schedule(5, "on_dtmf_timeout");
    }
    // A handler that passed the call on has set `call` to 0; the press timer below must not be set
    // for a call this object no longer owns.
    if (call == 0) return;
    // While input is incomplete, a pause counts as "#". The timer runs for "digit_timeout"
    // seconds, or 3 when that is not set, and starts again with each key. In the other states it
    // is cleared, so a late "#" cannot reach a state that reads it differently.
    if (state == "wait_digits" || (state == "search_name" && !search.empty())) {
        str timeout = attendant_setting("digit_timeout");
        set_press_timer(timeout.empty() ? 3 : timeout.to_int(), str("#"));
        return;
    }
    set_press_timer(0, str());
    log(8, str("Ignoring the DTMF %s in the state %s", format_arg_str(text), format_arg_str(state)));
}

// Handles the first key of a number. When "special_key" is "false" a "*" is dialled like a digit;
// otherwise it goes to the service codes, which exist only under an auto attendant.
void attendant_cobj::dial_key(char key) {
    bool star_is_digit = attendant_setting("special_key") == "false";
    if (is_digit(key) || key == 'F' || key == 'f' || (key == '*' && star_is_digit)) {
        answer();
        // Assigned, not appended: a new first key discards what was dialled before, for example a
        // number that was busy.
        dest_name = str(key, 1);
        act_on_dial_result(dial_step(key), key, false);
        return;
    }
    if (attendant_row != 0) service_code_key(key);
}

// Collects service keys in `search`. From an empty `search`, "*" gives "*" and returns to the
// extension prompt, and a following "#" makes it "*#" and opens the "special" state.
void attendant_cobj::service_code_key(char key) {
    append_key(search, key);
    if (search == "*#") {
        set_state("special");
        return;
    }
    dest_name = str();
    set_state("ask_extension");
}

// Carries out the verdict of dial_step: "n" name search, "c" connect, "s" choose from a list, "m"
// mailbox, "r" redirect, "l" start over. With no verdict the caller goes on typing, unless "#"
// closes the number. `from_wait` tells a later key from the first one. For example "4" without a
// verdict leads to "wait_digits", "1" makes `dest_name` "41", and "#" then connects it.
void attendant_cobj::act_on_dial_result(const str& result, char key, bool from_wait) {
    if (result == "n") {
        search = str();
        set_state("search_name");
    } else if (result == "c") {
        connect_selected();
    } else if (result == "s") {
        set_state("select_name");
    } else if (result == "m") {
        send_to_mailbox(str("unconditional"), 0);
    } else if (result == "r") {
        redirect_to_digits();
    } else if (result == "l") {
        set_state("ask_extension");
    } else if (from_wait && key == '#') {
        connect_selected();
    } else if (!from_wait && key == '*' && attendant_row != 0 && attendant_setting("special_key") == "false") {
        // A first "*" was tried as a digit and the dial step had no use for it, so it still gets
        // its chance as the start of a service code.
        service_code_key(key);
    } else {
        set_state("wait_digits");
    }
}

void attendant_cobj::wait_digits_key(char key) {
    if (is_digit(key)) {
        append_key(dest_name, key);
        act_on_dial_result(dial_step(key), key, true);
    } else if (key == '#') {
        // "#" ends the number and is not added to `dest_name`.
        act_on_dial_result(dial_step(key), key, true);
    } else if (key == '*') {
        dest_name = str();
        set_state("ask_extension");
    }
}

// Handles keys while the caller spells a name. Digits pile up in `search` until name_dial_step
// reaches a verdict; its letters mean the same as in act_on_dial_result, except that "l" restarts
// the name search.
void attendant_cobj::name_key(char key) {
    bool name_first = attendant_setting("name_trigger").to_lower() == "start";
    if (is_digit(key)) {
        // The digits that led to "not existing" are dropped, so this key begins a fresh name.
        if (state == "name_not_existing") search = str();
        if (search.empty()) answer();
        append_key(search, key);
        str result = name_dial_step(key);
        // A "connect" verdict without an account means that no name matches.
        if (result == "c" && dest == 0) {
            search = str();
            set_state("name_not_existing");
        } else if (result == "c") {
            dest_name = account_name(dest);
            connect_selected();
        } else if (result == "s") {
            set_state("select_name");
        } else if (result == "r") {
            redirect_to_digits();
        } else if (result == "l") {
            search = str();
            set_state("search_name");
        }
    } else if (key == '*') {
        // The first "*" clears a partly typed name, and a second one leaves for the extension
        // prompt. When "name_trigger" is "start" the dialogue began with the name search, so there
        // the caller stays in it.
        if (search.empty() && !name_first) {
            dest_name = str();
            set_state("ask_extension");
        } else {
            search = str();
            set_state("search_name");
        }
    } else if (key == '#' && !search.empty()) {
        // "#" cuts the spelling short and offers the matches found so far.
        candidates = join_account_ids(find_extensions_by_name(user, domain, search));
        set_state("select_name");
    }
}

void attendant_cobj::select_key(char key) {
    if (key >= '1' && key <= '9') {
        // Key "1" is field 0, matching the numbering that state_prompt speaks. With candidates "41
        // 57", key "2" reads field 1 and picks account 57; key "5" reads an empty field, gives 0
        // and is ignored.
        dest = candidates.field(key - '1', ' ').to_int();
        if (dest == 0) return;
        dest_name = account_name(dest);
        connect_selected();
    } else if (key == '0' || attendant_setting("name_trigger").to_lower() == "start") {
        candidates = str();
        search = str();
        set_state("search_name");
    } else {
        set_state("ask_extension");
    }
}

// Takes the caller's answer to the offer made when the extension is busy or does not answer. The
// conditions for the message and cell phone keys repeat those in state_prompt and have to change
// together with them, so that a key works exactly when it was announced.
void attendant_cobj::camp_on_key(char key) {
    if (prompt_key_is(key, camp_on_keys::callback)) {
        db_table& callbacks = memory_table(table_id::autocallback);
        int32_t row = callbacks.new_row(true);
        int32_t caller = caller_extension();
        // A destination without legs is idle right now. The callback is then stored with "active"
        // set to "true", otherwise with "false".
        bool idle = key_legs().count(str("ext"), str(dest, 0)) == 0;
        callbacks.set(row, str("active"), str(idle ? "true" : "false"), db_write::none);
        callbacks.set(row, str("fuser"), key_legs().get(leg, str("ext")), db_write::none);
        // An outside caller has no extension to call back, so the number is stored in its global
        // form; an inside caller is stored by account name.
        callbacks.set(row, str("number"),
                      caller == 0 ? call_to_global_number(domain, caller_number()) : account_name(caller),
                      db_write::none);
        callbacks.set(row, str("tuser"), str(dest, 0), db_write::none);
        callbacks.set(row, str("ts"), format_seconds_ms(now_ms()), db_write::none);
        // The columns are set one by one without a write, and the finished row is then written
        // once.
        callbacks.write_row(row, true);
        set_state("callback_active");
    } else if (prompt_key_is(key, camp_on_keys::message) && mailbox_enabled(dest)) {
        send_to_mailbox(str("deflection"), 0);
    } else if (prompt_key_is(key, camp_on_keys::cell_phone) && state == "ask_cb2" && account_is_extension(dest) &&
               mailbox_offers_cell_phone(domain, dest, call_to_global_number(domain, caller_number()))) {
        call_first_cell_phone();
    } else if (key == '*' && attendant_row != 0) {
        dest_name = str();
        set_state("ask_extension");
    }
}

// The caller leaves for the first cell phone of `dest` that is not kept
// out of ringing, as an external call of `dest`.
void attendant_cobj::call_first_cell_phone() {
    db_table& cells = memory_table(table_id::cells);
    for (int32_t row : cells.select(str("user"), str(dest, 0))) {
        // Cells marked "out" = "false" are the ones kept out of ringing. If no cell is left, the
        // loop ends without effect and the caller stays in the current state.
        if (cells.get(row, str("out")) == "false") continue;
        set_call_user(call, dest, str("extcall"), 0);
        int32_t handed = call;
        // Cleared before the external call starts, because from here on the call belongs to
        // `external`. on_dtmf checks for this 0.
        call = 0;
        extcall_cobj external(handed, leg);
        external.start(cells.get(row, str("number")));
        return;
    }
}

// Counts a failed entry in the call's "i8" column, so the count belongs to the call and not to
// this object. The first two errors lead to "action_wrong_pin"; the third makes `wrong` 3, reaches
// `pin_attempts` and ends in "action_failed".
void attendant_cobj::wrong_pin() {
    // The failed digits are dropped so that the next attempt starts empty.
    candidates = str();
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t wrong = cobjs.get(call, str("i8")).to_int() + 1;
    cobjs.set(call, str("i8"), str(wrong, 0), db_write::none);
    if (wrong >= pin_attempts) {
        log(5, str("Too many wrong PINs for %s", format_arg_str(account_name(dest))));
        set_state("action_failed");
        return;
    }
    set_state("action_wrong_pin");
}

// Collects the PIN in `candidates` and compares it after each digit, so the caller needs no
// closing key. A "*" starts the entry again without counting as an error.
void attendant_cobj::pin_key(char key) {
    if (key == '*') {
        candidates = str();
        set_state("action_pin");
    } else if (key == '#') {
        // A correct PIN is accepted on its last digit, so a caller who gets as far as "#" has not
        // entered it.
        wrong_pin();
    } else if (is_digit(key)) {
        answer();
        append_key(candidates, key);
        str pin = get_account_setting(dest, str("mb_pin"));
        // An empty PIN never matches. An entry is given up once it has at least 4 digits and is
        // longer than the PIN: with a PIN of 4 digits the fifth digit counts as wrong, with no PIN
        // or a shorter one the fourth does.
        if (!pin.empty() && secret_equals(candidates, pin))
            run_action();
        else if (candidates.length() >= 4 && candidates.length() > pin.length())
            wrong_pin();
    }
}

void attendant_cobj::open_door() {
    str url = get_account_setting(dest, str("door_url"));
    // Extensions without a "door_url" have no door, and the key does nothing. Otherwise the
    // request's result goes to door_opening_result and does not affect the call.
    if (url.empty()) return;
    webclient::get_url(0, account_name(caller_extension()), url, door_opening_result, is_guarded_url(url));
}
