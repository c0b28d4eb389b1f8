// The external call's start, its dialling steps and its call events.
#include "trunks/extcall_events.h"

#include <climits>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/extension_hold_music.h"
#include "accounts/number_form.h"
#include "calls/call_account_services.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_supervision.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/call_posters.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "system/audio_languages.h"
#include "trunks/dial_plan_rule_codes.h"
#include "trunks/extcall_cobj.h"
#include "trunks/external_call.h"
#include "trunks/trunk_failover.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }
db_table& users() { return memory_table(table_id::users); }

str card_column(int32_t card, const char* name) { return memory_table(table_id::callingcards).get(card, str(name)); }

// Like the other adapters here, this builds a handle for the one event. Leg 0 selects the call's
// primary leg, and the handle's destructor saves the changed fields when the adapter returns.
void extcall_start(int32_t call, const call_start& begin) {
    extcall_cobj e(call, 0);
    e.start(begin.number);
}

void extcall_progress(int32_t call, int32_t, const call_response& response) {
    extcall_cobj e(call, 0);
    e.on_progress(response.has_body, response.early_media);
}

bool extcall_connected(int32_t call, int32_t, const call_response&) {
    extcall_cobj e(call, 0);
    e.on_connected();
    return true;
}

void extcall_failed(int32_t call, int32_t, const call_response& response) {
    extcall_cobj e(call, 0);
    e.on_failed(response.status, response.reason, response.port, response.text);
}

// The handle still works on the primary leg; the leg that ended is passed on separately, because
// `on_hangup` decides by comparing the two.
void extcall_hangup(int32_t call, int32_t leg, int32_t primary) {
    extcall_cobj e(call, 0);
    e.on_hangup(leg, primary);
}

void extcall_eof(int32_t call) {
    extcall_cobj e(call, 0);
    e.on_eof();
}

void extcall_dtmf(int32_t call, int32_t, const str& key) {
    extcall_cobj e(call, 0);
    e.on_dtmf(key);
}

void extcall_timeout(int32_t call, int32_t leg, const str& name, const str& argument) {
    extcall_cobj e(call, 0);
    e.on_timeout(name, argument, leg);
}

bool extcall_hold(int32_t call, int32_t, bool, bool) {
    extcall_cobj e(call, 0);
    return e.on_hold();
}

// The held party of an external call hears the music chosen by the call's
// extension, else by the holding leg's own extension (a call placed for
// someone else), else the domain's.
void extcall_hold_music(int32_t call, int32_t leg, int32_t domain, str& source, str& seek, int32_t& volume,
                        int32_t& moh) {
    int32_t account = memory_table(table_id::cobjs).get(call, str("iu")).to_int();
    // A false result means this extension offers no music, and the next choice is tried.
    if (extension_hold_music(account, domain, source, seek, volume, moh)) return;
    int32_t own = memory_table(table_id::legs).get(leg, str("ext")).to_int();
    if (!extension_hold_music(own, domain, source, seek, volume, moh)) get_domain_moh(domain, source, seek, volume, moh);
}

}  // namespace

// For an account of type "callingcards" the "id" column is the row id in the calling-card table.
// Accounts of other types give 0, which callers take as no card.
int32_t calling_card(int32_t account) {
    if (users().get(account, str("type")) != "callingcards") return 0;
    return users().get(account, str("id")).to_int();
}

str address_book_cmc(int32_t domain, int32_t account, const str& number) {
    int32_t entry = call_find_address_book_entry(domain, account, number);
    return entry != 0 ? memory_table(table_id::adrbook).get(entry, str("cmc")) : str();
}

// Puts the call back to a clean start before choosing between dialling and a menu, since the call
// may arrive here with other legs and timers. With a number it dials at once or asks for a code
// first; without one it opens the number or extension menu.
void extcall_cobj::start(const str& dialled) {
    update_call_state_times(call, str());
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    set_call_state(call, str("idle"));
    // The handle has no field for "i7", so its destructor would not reset it and it is cleared
    // directly.
    cobjs().set(call, str("i7"), str(), db_write::none);
    number = dialled;
    further_numbers = str();
    user_name = str();
    expected_code = str();
    talk_limit = str();
    if (!number.empty()) {
        // A code already on the call wins; the address book only fills an empty one.
        if (cobjs().get(call, str("cmc")).empty())
            cobjs().set(call, str("cmc"), address_book_cmc(domain, account, number), db_write::notify);
        user_name = account_name(account);
        if (account_is_extension(account)) {
            // Rule code "c" asks for a customer code only while "cmc" is empty: if the address
            // book has just supplied "4711", the call is dialled without a menu. Code "p" asks for
            // the PIN in any case. Either way the number stays in the handle, so it is saved in
            // "i3" while the caller types.
            str code = dial_plan_rule_code(account, number, cobjs().get(call, str("tp")).to_int());
            bool ask_cmc = code == "c" && cobjs().get(call, str("cmc")).empty();
            if (ask_cmc || code == "p") {
                if (code == "p") expected_code = get_account_setting(account, str("mb_pin"));
                digits = str();
                set_state(str(ask_cmc ? "ac" : "ap"));
                return;
            }
        }
        expected_code = str();
        dial_entered_number(number, str());
        return;
    }
    int32_t card = calling_card(account);
    // The menus need an answered call, except for a card with "callback" set to "true", whose call
    // is left "idle".
    if (card == 0 || card_column(card, "callback") != "true") set_call_state(call, str("connected"));
    set_state(str(account_is_extension(account) ? "numw" : "enter_extension"));
}

// Dials a number for the account, with the talk limit in seconds as text, empty for none. A
// calling card with "intern" set to "true" may reach accounts of its own domain, and such a number
// never goes to a trunk.
void extcall_cobj::dial_entered_number(const str& dialled, const str& limit) {
    int32_t card = calling_card(account);
    int32_t named = card != 0 ? find_account(domain, dialled) : 0;
    if (named != 0 && card_column(card, "intern") == "true") {
        log_domain_message(log_category::app, 7, domain, "Extcall: Dialling internal account %s",
                           format_arg_str(dialled));
        str normalised = normalize_number(domain, dialled);
        int32_t owner = call;
        // Giving up the call before `dial_number` runs keeps this handle's destructor from writing
        // old menu columns over a row that now belongs to the other dialling.
        call = 0;
        dial_number(named, select_dial_plan(named), owner, normalised);
        return;
    }
    int32_t plan = select_dial_plan(account);
    // Plan 0 means none was selected, and the call then keeps whatever plan it had.
    if (plan != 0) cobjs().set(call, str("dialplan"), str(plan, 0), db_write::notify);
    number = dialled;
    talk_limit = limit;
    // INT32_MIN starts at the beginning of the plan, as no preference is lower. When no route is
    // found, an answered caller hears an announcement, while an unanswered one can still be
    // refused with 404.
    if (dial_out(dialled, INT32_MIN, false)) return;
    if (!call_answered())
        hangup_call(call, 404, str("Not Found"), false);
    else
        set_state(str("notallowed"));
}

// True means that the outcome has been dealt with, not that a call was placed: refusals for credit
// or do-not-call also return true after entering their state. False leaves the caller to try
// another number or to end the call.
bool extcall_cobj::dial_out(const str& dialled, int32_t start_preference, bool alerting) {
    int32_t dialling = account;
    int32_t named = user_name.empty() ? 0 : find_account(domain, user_name);
    // A user name that resolves in the domain overrides the call's account, so the plan and rights
    // used are those of that user.
    if (named != 0) dialling = named;
    // Column "ia" is updated only for extensions; for other accounts its earlier value stays.
    if (account_is_extension(dialling)) cobjs().set(call, str("ia"), str(dialling, 0), db_write::notify);
    external_call_request request;
    request.call = call;
    request.calling_leg = leg;
    request.account = dialling;
    request.dialled = dialled;
    request.start_preference = start_preference;
    request.alerting = alerting;
    int32_t new_leg = 0;
    dial_outcome outcome = start_external_call(request, new_leg);
    switch (outcome.kind) {
        case dial_outcome_kind::routed:
            // The number is stored only once it is routed, then "noise" plays until progress or an
            // answer arrives.
            number = dialled;
            set_state(str("noise"));
            return true;
        case dial_outcome_kind::no_credit:
            set_state(str("empty"));
            return true;
        case dial_outcome_kind::dnc_user:
            set_state(str("dncu"));
            return true;
        case dial_outcome_kind::dnc_domain:
            set_state(str("dncd"));
            return true;
        case dial_outcome_kind::to_extension:
            // The call now belongs to an extension's dialling, so the handle lets go of it and its
            // destructor writes nothing.
            call = 0;
            return true;
        case dial_outcome_kind::forbidden:
            // Without a text to speak there is nothing to announce, so the leg is refused with
            // 403.
            if (outcome.text.empty()) {
                hangup_leg(call, leg, 403, str("Forbidden"));
                return true;
            }
            // Base64 has no blanks, so a message of several words stays one item in the
            // blank-separated queue. The queue must be filled before "rmeg" is entered, because
            // that state takes its prompts from it.
            prompts = str("space20 $s/%s/%s", format_arg_str(get_domain_audio_language(domain)),
                          format_arg_str(base64_encode(outcome.text, 0)));
            set_state(str("rmeg"));
            return true;
        case dial_outcome_kind::no_route:
        case dial_outcome_kind::no_rate:
        case dial_outcome_kind::unreachable:
            return false;
    }
    return false;
}

// Chooses between the far end's early media and a local ringback. The trunk's "ignore_18x_sdp"
// setting can turn the media flag off: "true" does so for every response, "early" only when the
// early-media value says that no audio is sent to the caller.
void extcall_cobj::on_progress(bool media, const str& early_media) {
    str call_state = cobjs().get(call, str("state"));
    // A late progress response must not take a connected call back to "alerting".
    if (!is_connected_state(call_state) && call_state != "alerting") set_call_state(call, str("alerting"));
    int32_t outgoing = first_active_leg(call, 0);
    int32_t trunk = legs().get(outgoing, str("trunk")).to_int();
    if (trunk != 0) {
        db_table& trunks = memory_table(table_id::trunks);
        str name = trunks.get(trunk, str("name"));
        str ignore = trunks.get(trunk, str("ignore_18x_sdp"));
        if (ignore == "true") {
            log_domain_message(log_category::trunk, 6, domain, "Trunk %s: Ignoring the SDP due to the trunk setting",
                               format_arg_str(name));
            media = false;
        } else if (ignore == "early") {
            bool local = early_media == "inactive" || early_media == "recvonly";
            if (local) media = false;
            log_domain_message(log_category::trunk, 6, domain,
                               local ? "Trunk %s: P-Early-Media uses local ringback (%s)"
                                     : "Trunk %s: P-Early-Media uses early media (%s)",
                               format_arg_str(name), format_arg_str(early_media));
        }
    }
    // With media, "noise" and "ringing1" both move to "ringing2"; without it only "noise" moves
    // on, to "ringing1". A repeated 180 in "ringing1" therefore does not restart the tone, and
    // media arriving later still replaces it. Other states ignore progress.
    if ((state == "noise" || state == "ringing1") && media) {
        digits = str();
        set_state(str("ringing2"));
    } else if (state == "noise") {
        digits = str();
        set_state(str("ringing1"));
    }
}

void extcall_cobj::on_connected() {
    set_call_state(call, str("connected"));
    cobjs().set(call, str("sc"), str("200"), db_write::notify);
    // Routing connects the call after this handler and cancels the timers
    // that do not survive then; the talk limit must outlive that.
    if (talk_limit.is_integer())
        schedule_leg_callback(call, leg, int64_t{talk_limit.to_int()} * 1000, str("hang-up"), str(), true);
    // A repeated answer does not enter the state again, so digits collected since then are kept.
    if (state != "connected") {
        digits = str();
        set_state(str("connected"));
    }
}

// Tries the next way to reach the party before giving up: first the same number further down the
// plan, then the next further number. Only when neither is taken up does the failure reach the
// caller. An unknown leg reference is ignored.
void extcall_cobj::on_failed(int32_t status, const str& reason, const str& leg_reference, const str& response) {
    int32_t failing = legs().find(str("id"), leg_reference);
    if (failing == 0) return;
    cobjs().set(call, str("sc"), str(status, 0), db_write::notify);
    int32_t with_trunk = failing;
    str trunk = legs().get(failing, str("trunk"));
    // A leg without a trunk of its own may have failed on behalf of another, so the trunk,
    // preference and number are taken from an active leg other than the failing one.
    if (trunk.empty() || trunk == "0") {
        with_trunk = first_active_leg(call, failing);
        trunk = legs().get(with_trunk, str("trunk"));
    }
    if (trunk.to_int() != 0) {
        int32_t preference = legs().get(with_trunk, str("prio")).to_int();
        str failed_number = legs().get(with_trunk, str("number"));
        bool allowed = trunk_failover_allowed(trunk.to_int(), status, failed_number, response);
        bool alerting = !legs().get(failing, str("cell_leg")).empty();
        // Passing the failed leg's preference makes the plan resume from there instead of starting
        // over at the trunk that just failed.
        if (allowed && dial_out(failed_number, preference, alerting)) return;
        if (!further_numbers.empty()) {
            // One further number is used up per failure: "200 300" dials "200" and keeps "300" for
            // the next time. A new number starts the plan from the beginning.
            number = further_numbers.field(0, ' ');
            further_numbers = further_numbers.from_field(1, ' ');
            if (dial_out(number, INT32_MIN, alerting)) return;
        }
    }
    if (call == 0) return;
    // A caller who is not yet connected gets the real status; a connected one can only be told by
    // sound, with 486 giving the busy tone and other codes the error announcement.
    if (cobjs().get(call, str("state")) != "connected")
        hangup_call(call, status, reason, false);
    else
        set_state(str(status == 486 ? "busy" : "error"));
}

// The end of the primary leg ends the whole call with 487. The end of another leg counts only in a
// connected conversation, because while dialling it is the failure handling that decides what
// comes next.
void extcall_cobj::on_hangup(int32_t ended_leg, int32_t primary_leg) {
    if (ended_leg == primary_leg) {
        cobjs().set(call, str("sc"), str("487"), db_write::notify);
        hangup_call(call, 487, str("Request Terminated"), false);
        return;
    }
    if (state != "connected") return;
    str trunk = legs().get(primary_leg, str("trunk"));
    str extension = legs().get(primary_leg, str("ext"));
    // Staying on the line after the far end leaves is only for a primary leg that has both a trunk
    // and an extension, such as a cell phone; other calls end here.
    if (trunk.empty() || extension.empty() || get_account_setting(extension.to_int(), str("euse")) == "teams") {
        hangup_call(call, 486, str("Busy Here"), false);
        return;
    }
    str menu = memory_table(table_id::domains).get(domain, str("code_cm"));
    if (legs().get(primary_leg, str("cell_leg")) == "confirmed" && !menu.empty()) {
        log_domain_message(log_category::app, 7, domain, "Call %d: Go back to cell phone menu", format_arg_int(call));
        // The menu must run for the extension of the cell phone, so the call's account and type
        // are changed before the application starts.
        cobjs().set(call, str("iu"), extension, db_write::none);
        cobjs().set(call, str("type"), str("starcode"), db_write::notify);
        int32_t owner = call;
        // The handle gives up the call before the star-code application takes the row over; the id
        // is kept in `owner` for the start.
        call = 0;
        call_start begin;
        begin.number = menu;
        begin.flag = true;
        start_call_application(owner, str("starcode"), begin);
        return;
    }
    // The caller hears the busy tone, and the timer set on entering this state ends the call if
    // they stay.
    set_state(str("busy"));
}

void extcall_cobj::on_timeout(const str& name, const str& argument, int32_t timer_leg) {
    if (name == "hang-up") {
        log_domain_message(log_category::trunk, 5, domain, "Trunk: Disconnect timeout");
        int32_t primary = cobjs().get(call, str("leg")).to_int();
        // When the timer was set for the primary leg, as the talk limit is, this takes the primary
        // branch of `on_hangup` and ends the call.
        on_hangup(timer_leg, primary);
        // The call may be gone after `on_hangup`, so the row is tested before it is used again. If
        // it remains, the other legs are dropped and the caller hears the disconnect announcement.
        if (!cobjs().exists(call)) return;
        disconnect_other_legs(call, primary, 486, str("Busy Here"));
        set_state(str("disconnected"));
    } else if (name == "request-timeout") {
        // No answer in time is handled as a 408 failure, so failover and the further numbers get
        // their turn here too.
        on_failed(408, str("Request Timeout"), legs().get(timer_leg, str("id")), str());
    } else if (name == "send-input") {
        on_dtmf(argument);
    } else if (name == "max_call_duration") {
        log_domain_message(log_category::app, 5, domain, "Hangup: Due to max duration");
        hangup_busy();
    } else {
        log_domain_message(log_category::app, 0, domain, "Hangup reason: %s", format_arg_str(name));
    }
}

void extcall_cobj::hangup_busy() { hangup_call(call, 486, str("Busy Here"), false); }

// Connects the adapters above to the application's handler table; until this has run, this code
// puts no handlers there for external calls.
void install_extcall_events() {
    call_application_handlers& h = call_application_to_install(call_application::extcall);
    h.start = extcall_start;
    h.on_progress = extcall_progress;
    h.on_connected = extcall_connected;
    h.on_failed = extcall_failed;
    h.on_hangup = extcall_hangup;
    h.on_eof = extcall_eof;
    h.on_dtmf = extcall_dtmf;
    h.on_timeout = extcall_timeout;
    h.on_hold = extcall_hold;
    h.hold_music = extcall_hold_music;
}
