// Where an extension call goes when the extension's phones do not take it:
// forwarding conditions, redirects with their loop guard, the mailbox, the
// busy, unavailable and blocked endings, camp-on admission and the auto
// attendant's redirect rules.
#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/notices/account_notices.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/address_book_lookup.h"
#include "apps/extension/cell_phones.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/form_text.h"
#include "core/split_join.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/registry.h"

namespace {

db_table& fw_cobjs() { return memory_table(table_id::cobjs); }

void fw_log(int32_t call, const char* text) {
    log_message(log_category::app, 8, "Call %d: %s", format_arg_int(call), format_arg_str(str(text)));
}

// The words of a rule list, split at every blank: two blanks in a row give
// an empty word that keeps its position.
std::vector<str> fw_words(const str& text) {
    // An empty text gives no words at all, while a single blank gives two empty ones. With "a  b"
    // the result is "a", "", "b", so "b" stays at position 2. apply_redirect_rules relies on this
    // to pair two lists by position.
    std::vector<str> out;
    if (text.empty()) return out;
    int start = 0;
    // The loop runs one step past the last character: at i == length there is nothing to compare,
    // and the word still open is closed there.
    for (int i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.at(i) != ' ') continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

}  // namespace

// Two filters in a row. The first compares where the caller comes from with numbers: a caller leg
// with an "ext" counts as internal, and any value other than "internal" or "external" lets both
// kinds through. The second evaluates condition, which is empty, or JSON whose "selected" names a
// time rule or a service flag. A condition that is empty, selects nothing or names no account
// counts as met, so the forward is then unconditional.
bool forwarding_condition_met(int32_t domain, int32_t extension, const str& condition, int32_t caller_leg,
                              const str& numbers) {
    db_table& legs = memory_table(table_id::legs);
    int32_t call = legs.get(caller_leg, str("ref")).to_int();
    bool internal = !legs.get(caller_leg, str("ext")).empty();
    if (numbers == "internal" && !internal) {
        fw_log(call, "Not forwarding external call");
        return false;
    }
    if (numbers == "external" && internal) {
        fw_log(call, "Not forwarding internal call");
        return false;
    }
    if (condition.empty()) {
        fw_log(call, "Forward all calls");
        return true;
    }
    json_value parsed(condition);
    str selected = parsed.get_string(str("selected"));
    if (selected.empty()) {
        fw_log(call, "No forward condition selected");
        return true;
    }
    // The entries are copied into a fixed array of seven below, so the time rule is used when
    // "days" holds exactly seven of them.
    if ((selected == "specify" || selected == "specify2") && parsed.has_array(str("days")) &&
        parsed.get_array(str("days")).items().size() == 7) {
        fw_log(call, "Forwarding based on specific times");
        std::array<str, 7> days;
        const json_value::item_list& items = parsed.get_array(str("days")).items();
        for (size_t i = 0; i < days.size(); ++i) days[i] = items[i].string_ref();
        // The time rule is compared in the extension's own time zone, not the server's. now_ms()
        // counts milliseconds, hence the division to get seconds.
        str now = format_local_time(static_cast<uint32_t>(now_ms() / 1000), extension_timezone(extension));
        return time_rule_matches(extension, now, parsed.get_string(str("holidays")), days, str(),
                                 selected == "specify2");
    }
    // A leading '-' reverses the test: "-500" forwards while flag 500 is active, "500" while it is
    // inactive. The check for an empty selection above makes reading the first character valid.
    bool active = selected.at(0) == '-';
    str name = active ? selected.mid(1) : selected;
    int32_t flag = find_account(domain, name);
    if (flag == 0) {
        fw_log(call, "No forwarding condition found");
        return true;
    }
    log_message(log_category::app, 8,
                active ? "Call %d: Forwarding if %s is active" : "Call %d: Forwarding if %s is inactive",
                format_arg_int(call), format_arg_str(name));
    // An account that is no service flag is treated as an inactive one, so "500" then forwards and
    // "-500" does not. A flag state other than "true" or "false" satisfies neither form.
    str flag_state = account_is_service_flag(flag) ? call_srvflag_state(flag) : str("false");
    return active ? flag_state == "true" : flag_state == "false";
}

// Sends the call to target in one of two ways. While ringing, a target that is no account of the
// domain keeps the call in this object, which stores the number and enters "redirecting".
// Otherwise the call is given to dial_number and the member call becomes 0, so a caller of this
// method must return without touching the call again.
void attendant_cobj::redirect(const str& target, const str& reason) {
    // This check comes first because a redirect can lead back here: redirecting to dest itself
    // runs handle_unavailable, which may follow "cfa" into redirect once more. That entry passes
    // the check too.
    if (check_redirect_loop(call)) {
        hangup_call(call, 482, str("Loop Detected"), false);
        return;
    }
    // Timers set for ringing the old destination must not fire once the call is on its way to the
    // new one.
    cancel_call_object_callbacks(call, false);
    if (find_account(domain, target) == dest) {
        log(3, str("Cannot redirect to myself (reason=%s)", format_arg_str(reason)));
        handle_unavailable();
        return;
    }
    if ((state == "ringing" || state == "ring_redirect") && find_account(domain, target) == 0) {
        log(5, str("Redirecting to external number %s (reason=%s)", format_arg_str(target), format_arg_str(reason)));
        number = target;
        set_state("redirecting");
        return;
    }
    log(5, str("Redirect to %s (reason=%s)", format_arg_str(target), format_arg_str(reason)));
    str normal = normalize_number(domain, target);
    stop_fax_detection();
    post_set_mohfile(port, str(), str(), 0, 0);
    // The diversion is written while dest still names the extension that passes the call on. An
    // empty reason leaves the call's diversion as it was.
    if (!reason.empty()) set_call_diversion(call, dest, reason);
    // The number is kept in a local and the member cleared before dialling, so this object no
    // longer refers to a call that another application may take over during dial_number. The new
    // destination is dialled as dest, with the dial plan of dest, not of the caller.
    int32_t handed = call;
    call = 0;
    dial_number(dest, select_dial_plan(dest), handed, normal);
}

// Gives the call to a mailbox object, after which the member call is 0. Whatever the caller still
// has to write for the call, such as the missed-call record, must come before this. A call that
// has an origin noted in next_dest goes back there instead of into the mailbox.
void attendant_cobj::send_to_mailbox(const str& reason, int32_t selector) {
    if (!next_dest.empty()) {
        return_to_origin();
        return;
    }
    update_call_state_times(call, str());
    // The call is assigned to dest as a mailbox call, and the reason is noted as its diversion,
    // while the member still holds the call number. Both need it before the handover below.
    set_call_user(call, dest, str("mailbox"), 0);
    set_call_diversion(call, dest, reason);
    int32_t handed = call;
    call = 0;
    mailbox_cobj mailbox(handed, 0);
    mailbox.start(false, selector);
}

// One forwarding setting made of three account settings: the target, its condition and the callers
// it applies to. True means that redirect() ran, whatever it ended in (a handover, a loop hangup
// or the unavailable ending), so the caller must stop there. False leaves the call untouched for
// the next choice.
bool attendant_cobj::forward_step(const char* target_setting, const char* times, const char* numbers,
                                  const str& reason) {
    str target = normalize_number(domain, get_account_setting(dest, str(target_setting)));
    // A forward to the caller's own number is skipped, as it would ring the person who is calling.
    if (target.empty() || caller_is(target)) return false;
    if (!forwarding_condition_met(domain, dest, get_account_setting(dest, str(times)), leg,
                                  get_account_setting(dest, str(numbers))))
        return false;
    redirect(target, reason);
    return true;
}

namespace {

// How often the camp-on offer plays before a caller who pressed nothing is
// taken on: one repeat for whoever missed the start.
constexpr int32_t camp_on_offer_plays = 2;

}  // namespace

// Begins the offer in state "ask_cb" after busy or "ask_cb2" after no answer or unavailable;
// end_camp_on_offer tells the two endings apart by that name. The call state becomes connected
// first, so destination_unavailable later picks a state rather than a hangup if it finds the call
// connected. The count of plays starts at 0.
void attendant_cobj::offer_camp_on(const char* offer) {
    set_call_state(call, str("connected"));
    welcome_count = 0;
    set_state(offer);
}

// Runs when one play of the offer ends. The first end raises the count to 1, which is below 2, and
// the same state is entered again; the second raises it to 2 and the caller goes to the mailbox or
// the closing state.
void attendant_cobj::end_camp_on_offer() {
    if (++welcome_count < camp_on_offer_plays) {
        // A copy is passed, because the argument would otherwise be the very member that changes
        // with the state.
        set_state(str(state));
        return;
    }
    // Read before a new state is set, since it decides the diversion reason, the status and the
    // missed-call handling below. As in handle_busy and handle_unavailable, a busy call is
    // recorded as missed even when the mailbox takes it, and the other kind just when it does not.
    const bool busy = state == "ask_cb";
    log(7, str("No answer to the camp-on offer in state %s", format_arg_str(state)));
    if (busy) record_missed_call();
    if (mailbox_enabled(dest)) {
        send_to_mailbox(str(busy ? "user-busy" : "no-answer"), 0);
        return;
    }
    if (busy) {
        destination_unavailable(str("busy"), 486, str("Busy Here"));
        return;
    }
    record_missed_call();
    destination_unavailable(str("no_answer"), 408, str("Request Timeout"));
}

// The choices run in a fixed order: with "bob" set to "true" the caller gets busy at once,
// otherwise the "cfb" forward, the camp-on offer, the mailbox and at last 486. The first that
// applies ends the method, because it may have given the call away.
void attendant_cobj::handle_busy() {
    cancel_call_object_callbacks(call, false);
    if (get_account_setting(dest, str("bob")) == "true") {
        log(7, str("Busy on busy"));
        destination_unavailable(str("busy"), 486, str("Busy Here"));
        return;
    }
    if (forward_step("cfb", "cfb_times", "cfb_numbers", str("user-busy"))) return;
    // Camp-on needs a call on the extension whose end the caller can wait for, so an extension
    // without legs skips the offer.
    if (count_extension_legs(dest) > 0 && camp_on_allowed(call, leg, domain, dest)) {
        offer_camp_on("ask_cb");
        return;
    }
    record_missed_call();
    if (mailbox_enabled(dest)) {
        send_to_mailbox(str("user-busy"), 0);
        return;
    }
    log(7, str("No mailbox on busy, disconnecting"));
    destination_unavailable(str("busy"), 486, str("Busy Here"));
}

// Same ladder as handle_busy, with the "cfa" forward and no "bob" shortcut. It also serves as the
// fallback for a redirect to dest itself and for a park orbit that is taken.
void attendant_cobj::handle_unavailable() {
    cancel_call_object_callbacks(call, false);
    if (forward_step("cfa", "cfa_times", "cfa_numbers", str("unknown"))) return;
    if (count_extension_legs(dest) > 0 && camp_on_allowed(call, leg, domain, dest)) {
        offer_camp_on("ask_cb2");
        return;
    }
    // An extension whose "mb_enable" is not set counts as having a mailbox; just the value "false"
    // turns it off.
    if (account_is_extension(dest) && !(get_account_setting(dest, str("mb_enable")) == "false")) {
        send_to_mailbox(str("unavailable"), 0);
        return;
    }
    record_missed_call();
    log(3, str("Busy: Not accepting this call"));
    destination_unavailable(str("busy"), 480, str("Temporarily Unavailable"));
}

// The call is recorded as missed before the forward is tried, because redirect() may clear the
// member call. A blocked call that is forwarded therefore counts as missed as well.
void attendant_cobj::handle_blocked() {
    record_missed_call();
    if (forward_step("cfb", "cfb_times", "cfb_numbers", str("user-busy"))) return;
    set_state("blocked");
}

// Needs the call still held by this object, so it has to run before redirect(), send_to_mailbox()
// or a hangup. Without a destination there is nobody who missed it.
void attendant_cobj::record_missed_call() {
    if (dest == 0) return;
    send_missed_call_email(dest, call);
    fw_cobjs().set(call, str("tr"), str("missed"), db_write::notify);
    // The called extension joins the accounts that did not take the call,
    // which its call record reports as missed.
    std::set<str> missed = split_words_to_set(fw_cobjs().get(call, str("missed")), ' ');
    // The set keeps an account from being listed twice: "40 41" stays as it is when 41 misses the
    // call again, and becomes "40 41 42" for 42.
    missed.insert(str(dest, 0));
    fw_cobjs().set(call, str("missed"), join_set_blank(missed), db_write::notify);
}

// The last step when nothing takes the call. A call with an origin to return to goes back there.
// Otherwise the legs besides the caller's are dropped, and a call that came through an attendant
// or is already connected enters new_state, while another is hung up with status and reason. The
// status is thus used just in that last case.
void attendant_cobj::destination_unavailable(const str& new_state, int32_t status, const str& reason) {
    if (!next_dest.empty()) {
        return_to_origin();
        return;
    }
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    if (attendant_row != 0 || call_is_connected(call)) {
        set_state(new_state);
        return;
    }
    hangup_call(call, status, reason, false);
}

// Restarts the call towards the account named in next_dest, which on_refer stores when the call is
// transferred. The origin must be an extension of the domain; for another name the call is left as
// it is.
void attendant_cobj::return_to_origin() {
    int32_t origin = find_account(domain, next_dest);
    if (origin == 0 || !account_is_extension(origin)) return;
    // The restart gets a copy of the name, so clearing next_dest on the way cannot change its
    // argument.
    str name = next_dest;
    set_call_user(call, 0, str("attendant"), 0);
    user = 0;
    // With the row at 0 the attendant's own rules no longer apply: apply_redirect_rules gives up
    // at once, and destination_unavailable hangs up a call that is not connected.
    attendant_row = 0;
    restart_with_name(name, false);
}

// Idle takes four things: no leg on the extension, no do-not-disturb (asked with 0 in place of a
// caller), at least one registered contact, and room for a call with call waiting taken into
// account.
bool extension_is_idle(int32_t extension) {
    if (memory_table(table_id::legs).find(str("ext"), str(extension, 0)) != 0) return false;
    if (extension_in_dnd(extension, 0)) return false;
    if (get_registered_contacts(extension).count() == 0) return false;
    offer_check check;
    check.call_waiting = true;
    return extension_can_take_call(extension, check);
}

// Decides from the most specific source to the most general. The extension's address book comes
// first, and its black or white entry is final. Then a known cell phone of the domain is accepted,
// and last an internal caller. An outside number that is on no list and is nobody's cell phone is
// refused.
bool camp_on_allowed(int32_t call, int32_t caller_leg, int32_t domain, int32_t extension) {
    str enabled = memory_table(table_id::domains).get(domain, str("camp_enabled"));
    // The system setting fills in when the domain has none. If both are empty, camp-on stays on,
    // since just "false" switches it off.
    if (enabled.empty()) ctrl_read_registry(setting_camp_enabled, enabled);
    if (enabled == "false") return false;
    str caller = call_to_global_number(domain, name_addr(fw_cobjs().get(call, str("from"))).uri().get_user());
    if (caller.empty()) return false;
    str type = address_book_type_for_caller(extension, caller);
    if (type == "black") {
        log_message(log_category::app, 5, "Call %d: Caller %s is on the black list, not allowing camp on",
                    format_arg_int(call), format_arg_str(caller));
        return false;
    }
    if (type == "white") {
        log_message(log_category::app, 5, "Call %d: Caller %s is on the white list, allowing camp on",
                    format_arg_int(call), format_arg_str(caller));
        return true;
    }
    if (find_cell_phone_owner(domain, caller) != 0) {
        log_message(log_category::app, 5, "Call %d: Caller %s is known cell phone, allowing camp on",
                    format_arg_int(call), format_arg_str(caller));
        return true;
    }
    int32_t ext = memory_table(table_id::legs).get(caller_leg, str("ext")).to_int();
    return ext != 0 && account_is_extension(ext);
}

// Word n of "flag" is the condition for word n of "night", and the first match wins. With flag
// "500 #n500" and night "70 71", calls go to 70 while service flag 500 is on and to 71 while it is
// off. True means the call has been handed to dial_number and the member call is 0, so the caller
// must not go on with it.
bool attendant_cobj::apply_redirect_rules() {
    if (attendant_row == 0) return false;
    std::vector<str> flags = fw_words(attendant_setting("flag"));
    std::vector<str> nights = fw_words(attendant_setting("night"));
    // Surplus words in the longer list have no partner and are ignored.
    size_t rules = std::min(flags.size(), nights.size());
    for (size_t n = 0; n < rules; ++n) {
        str condition = flags[n].to_lower();
        str destination = normalize_number(domain, nights[n]);
        // An empty word on either side disables that pair without shifting the later ones.
        if (!condition.empty() && !destination.empty()) {
            bool match = false;
            if (condition == "#t") {
                log(7, str("Redirect all calls to %s", format_arg_str(destination)));
                match = true;
            } else if (condition.left(2) == "#a" || condition.left(2) == "#o") {
                // "#a" asks for a caller in the domain's address book and "#o" for one who is not.
                // The lookup uses the global form of the number.
                str caller = call_to_global_number(domain, caller_number());
                int32_t entry = call_find_address_book_entry(domain, 0, caller);
                // The category may follow "#a" directly. Its blanks must be encoded, as in
                // "#asales%20team", because the list is split at blanks. The comparison is in
                // lower case on both sides.
                str category = url_decode_form(condition.mid(2), false);
                str entry_category =
                    entry == 0 ? str() : memory_table(table_id::adrbook).get(entry, str("category")).to_lower();
                bool listed = entry != 0;
                match = (condition.at(1) == 'a' ? listed : !listed) && (category.empty() || category == entry_category);
                if (match)
                    log(7, str("Redirect call because it is in the address book to %s", format_arg_str(destination)));
            } else {
                bool night = condition.left(2) == "#n";
                str name = night ? condition.mid(2) : condition;
                int32_t flag = find_account(domain, name);
                // A name that is no service flag is logged and does not match, so the later rules
                // still get their turn.
                if (flag != 0 && account_is_service_flag(flag)) {
                    bool on = call_srvflag_state(flag) == "true";
                    match = night ? !on : on;
                    if (match) log(7, str("Goto night service %s", format_arg_str(destination)));
                } else {
                    log(3, str("Account %s is not a Service Flag", format_arg_str(condition)));
                }
            }
            if (match) {
                // Handed over in the same way as in redirect(), but dialled as the attendant's
                // user, and without a diversion.
                int32_t handed = call;
                call = 0;
                dial_number(user, select_dial_plan(user), handed, destination);
                return true;
            }
        }
    }
    return false;
}
