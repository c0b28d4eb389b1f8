// A call reaching an agent group: what it carried from before is cleared,
// SPAM is refused or sent away, the group's maximum of calls applies, the
// night-service and routing pairs may send it elsewhere, the caller's
// address-book entry and client matter code are linked, the timers armed,
// and the entry announcement starts.  Also the redirect by which a call
// leaves the group, and the group's numbered prompts.
#include "apps/acd/acd_entry.h"

#include <vector>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/number_form.h"
#include "apps/notices/account_notices.h"
#include "apps/acd/acd_agents.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/acd/acd_event_posts.h"
#include "apps/acd/acd_vocabulary.h"
#include "apps/address_book_lookup.h"
#include "apps/extension/member_caller_display.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_account_services.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_limits.h"
#include "calls/call_state.h"
#include "calls/call_state_times.h"
#include "calls/caller_address_book.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "calls/leg_recording.h"
#include "core/clock.h"
#include "core/form_text.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

// What plays to a caller refused for the group's maximum of calls.
const char* const en_busy_prompt = "$a/pb_busy_callback.wav";

// The caller's number in global form for the domain.
str en_caller_number(int32_t domain, int32_t call) {
    // The "from" column holds a whole name-and-address header value, so the user part of its URI
    // is taken out before it is converted.
    str user = name_addr(memory_table(table_id::cobjs).get(call, str("from"))).uri().get_user();
    return call_to_global_number(domain, user);
}

// The account is a service flag of the domain; logs when it is not.
bool en_service_flag(const acd_cobj& handle, const str& name, bool attendant_line, const str& lower) {
    // An id of 0 means that no such account exists, and is logged like an account of another kind.
    int32_t flag = find_account(handle.domain, name);
    if (flag != 0 && account_is_service_flag(flag)) return true;
    if (attendant_line)
        log_domain_message(log_category::app, 3, handle.domain, "Attendant: Account %s is not a Service Flag",
                           format_arg_str(lower));
    else
        handle.log_call(3, "Account %s is not a Service Flag", format_arg_str(lower));
    return false;
}

// The line of the night-service or routing word when it matches now, else
// null.
const char* en_pair_matches(const acd_cobj& handle, const str& word) {
    // The lowered copy serves the comparisons and the log, while account lookups use `word` with
    // its case kept. The "#" words are tested first; what matches none of them is taken as the
    // name of a service flag.
    str lower = word.to_lower();
    // Each text returned from here is used as a format string by `en_night_destination`, so it
    // must contain exactly one %s, for the destination.
    if (lower == "#l")
        return handle.primary_agents_logged_out() ? "Primary agents are logged out. Send calls to %s" : nullptr;
    if (lower == "#o") return handle.all_agents_logged_out() ? "All agents are logged out. Send calls to %s" : nullptr;
    if (lower == "#r")
        return handle.all_agents_unregistered() ? "All agents are unregistered. Send calls to %s" : nullptr;
    if (lower == "#b") return handle.all_agents_busy() ? "All agents are busy. Send calls to %s" : nullptr;
    // This word matches unconditionally, so pairs behind it are not reached once it has a usable
    // destination.
    if (lower == "#t") return "Night service always is set. Send calls to %s";
    // A bare "#a" matches a caller with any entry in the domain address book, while "#avip" needs
    // the category "vip". Both sides are lowered, so a stored "VIP" matches too. The rest is
    // decoded because the column is split at spaces, and a category containing one has to be
    // written encoded.
    if (lower.left(2) == "#a") {
        int32_t entry = find_address_book_entry(handle.domain, 0, en_caller_number(handle.domain, handle.cobj));
        if (entry == 0) return nullptr;
        str category = memory_table(table_id::adrbook).get(entry, str("category")).to_lower();
        str rest = lower.mid(2);
        if (!rest.empty() && !(url_decode_form(rest, false) == category)) return nullptr;
        return "Caller in domain address book. Send calls to %s";
    }
    const char* night = "Night service is active. Send calls to %s";
    // "#n" before a flag's name inverts the test: the pair matches while the flag is not "true". A
    // name that is no service flag matches in neither form.
    if (lower.left(2) == "#n") {
        str name = word.mid(2);
        if (!en_service_flag(handle, name, true, lower)) return nullptr;
        return srvflag_state(find_account(handle.domain, name)) == "true" ? nullptr : night;
    }
    if (!en_service_flag(handle, word, false, lower)) return nullptr;
    return srvflag_state(find_account(handle.domain, word)) == "true" ? night : nullptr;
}

// The destination of the first night-service or routing pair that
// matches, else empty.
str en_night_destination(const acd_cobj& handle) {
    // Words and destinations belong together by position: "#l 900" with "70 71" sends the call to
    // 70 when the primary agents are logged out, else to 71 when flag 900 is set. The shorter list
    // ends the search, so a third word with only two destinations is not looked at.
    std::vector<str> words = split(acd_column(handle.acd, "flag"), ' ');
    std::vector<str> destinations = split(acd_column(handle.acd, "night"), ' ');
    for (size_t i = 0; i < words.size() && i < destinations.size(); ++i) {
        // The destination is normalised before the word is tested, so a pair without a usable
        // destination is passed over and cannot hide a later one.
        str destination = normalize_number(handle.domain, destinations[i]);
        if (words[i].empty() || destination.empty()) continue;
        const char* line = en_pair_matches(handle, words[i]);
        if (line == nullptr) continue;
        handle.log_call(8, line, format_arg_str(destination));
        return destination;
    }
    return str();
}

// Links the caller's address-book entry and client matter code.
void en_address_book(acd_cobj& handle) {
    str days = acd_column(handle.acd, "add_adr");
    str code;
    // Without an integer in "add_adr" the address book is left alone, and `adrbook` keeps the
    // value the handle loaded.
    if (days.is_integer()) {
        str today;
        expire_address_book_entries(today, handle.acd, handle.domain);
        memory_table(table_id::acds).set(acd_row_of(handle.acd), str("last_adr"), today, db_write::notify);
        handle.adrbook = add_caller_to_address_book(handle.cobj, handle.acd, handle.domain, days.to_int());
        if (handle.adrbook != 0) code = memory_table(table_id::adrbook).get(handle.adrbook, str("cmc"));
    }
    str pattern = acd_column(handle.acd, "add_cmc");
    // A code already stored in the entry takes precedence; the pattern makes a new one only when
    // there is none. The new code is saved in the entry, if there is one, so that the caller's
    // next call finds it there.
    if (code.empty() && !pattern.empty()) {
        str made = make_client_matter_code(handle.cobj, handle.domain, pattern);
        if (!made.empty() && handle.adrbook != 0)
            memory_table(table_id::adrbook).set(handle.adrbook, str("cmc"), made, db_write::notify);
    } else if (!code.empty()) {
        set_client_matter_code(handle.cobj, code);
    }
}

// The group's maximum of calls at entry; true when it took the call.
bool en_over_maximum(acd_cobj& handle) {
    str action = acd_column(handle.acd, "max_call_action");
    str maxcall = acd_column(handle.acd, "maxcall");
    // Both columns must be filled for the limit to apply; a maximum without an action has no
    // effect.
    if (action.empty() || maxcall.empty()) return false;
    db_table& cobjs = memory_table(table_id::cobjs);
    int32_t most = maxcall.to_int();
    // The handle read its group from this call's own "iu" column, so the new call is already in
    // the count. With a maximum of 5, the fifth call is admitted and the sixth is refused.
    if (cobjs.count(str("iu"), str(handle.acd, 0)) <= most) return false;
    log_domain_message(log_category::app, 7, handle.domain, "Maximum calls %d reached, rejecting call",
                       format_arg_int(most));
    if (action == "reject") {
        cobjs.set(handle.cobj, str("tr"), str(acd_reason::max), db_write::notify);
        hangup_leg(handle.cobj, handle.leg, 486, str("Busy Here"));
    } else if (action == "play_audio") {
        cobjs.set(handle.cobj, str("tr"), str(acd_reason::max), db_write::notify);
        // The call stays in the group while the prompt plays once, so the handle keeps it and the
        // state is set to rejecting.
        handle.answer_and_play(str(en_busy_prompt), false);
        handle.set_queue_state(acd_state::rejecting);
    } else if (action == "redirect") {
        log_domain_message(log_category::app, 8, handle.domain, "Queue overflow redirect");
        str destination = normalize_number(handle.domain, acd_column(handle.acd, "max_call_dest"));
        handle.apply_group_caller_id();
        // The id is kept in a local because the dialling and the event still need it, and the
        // caller-ID rewrite before it works on the handle's own `cobj`. Clearing `cobj` at the end
        // keeps the destructor from writing the group's columns over a call that has left.
        int32_t leaving = handle.cobj;
        dial_number(handle.acd, select_dial_plan(handle.acd), leaving, destination);
        post_acd_event(handle.acd, leaving, handle.state, acd_reason::max);
        handle.cobj = 0;
    }
    return true;
}

}  // namespace

str acd_prompt_file(int32_t domain, int32_t group, int number) {
    static constexpr const char* files[10] = {"wavfile0", "wavfile1", "wavfile2", "wavfile3", "wavfile4",
                                              "wavfile5", "wavfile6", "wavfile7", "wavfile8", "wavfile9"};
    static constexpr const char* flags[10] = {"flag0", "flag1", "flag2", "flag3", "flag4",
                                              "flag5", "flag6", "flag7", "flag8", "flag9"};
    // The number indexes both tables, so anything outside 0 to 9 is turned away first.
    if (number < 0 || number > 9) return str();
    str file = acd_column(group, files[number]);
    if (file.empty()) return file;
    str flag = acd_column(group, flags[number]);
    // A prompt plays unless its flag is a service flag that is "true". With no flag, or a name
    // that is not a service flag, the file is still returned.
    if (flag.empty()) return file;
    int32_t account = find_account(domain, flag);
    if (account != 0 && account_is_service_flag(account) && srvflag_state(account) == "true") return str();
    return file;
}

void acd_cobj::start(int32_t outbound_row) {
    db_table& cobjs = memory_table(table_id::cobjs);
    db_table& legs = memory_table(table_id::legs);
    update_call_state_times(cobj, str());
    disconnect_other_legs(cobj, leg, 486, str("Busy Here"));
    // Timers left from the call's earlier handling must go before this method arms its own further
    // down; after that point this call would remove the new ones as well.
    cancel_call_object_callbacks(cobj, false);
    set_call_state(cobj, str("idle"));
    invalidate_wallboard_cache(domain);
    outbound = outbound_row;
    color = str();
    // Only a leg with an empty "ext" is screened, so a call from a leg that carries an extension
    // skips the check.
    if (legs.get(leg, str("ext")).empty() && call_is_spam(cobj, acd, domain)) {
        str destination = normalize_number(domain, acd_column(acd, "acd_anonymous_dest"));
        if (destination.empty()) {
            str caller = en_caller_number(domain, cobj);
            log_domain_message(log_category::app, 5, domain, "Caller %s is on black list, dropping the call",
                               format_arg_str(caller));
            send_domain_blacklisted_call_email(caller, domain);
            hangup_call(cobj, 486, str("Number Blacklisted"), false);
            return;
        }
        log_domain_message(log_category::app, 7, domain, "Call being redirected to %s because of SPAM detection",
                           format_arg_str(destination));
        // The event needs the call id, and `redirect` sets `cobj` to 0, so the event is posted
        // first.
        post_acd_event(acd, cobj, state, acd_reason::ra);
        redirect(destination, acd_reason::ra);
        return;
    }
    cobjs.set(cobj, str("dialplan"), str(select_dial_plan(acd), 0), db_write::notify);
    cobjs.set(cobj, str("ia"), str(), db_write::notify);
    cobjs.set(cobj, str("sc"), str("487"), db_write::notify);
    // The limit is tested before the call state can become "connected" and before any waiting
    // timer is armed, so a refused call gets neither.
    if (en_over_maximum(*this)) return;
    str answering = acd_column(acd, "contyp");
    // An empty "contyp" counts as "always".
    if (answering.empty() || answering == "always") set_call_state(cobj, str("connected"));
    // The announcement position and dialogue data of an earlier stay must not carry over into this
    // one.
    i1 = str();
    i2 = str();
    int32_t priority = acd_column(acd, "prio").to_int();
    // An empty, zero or negative setting becomes 1, the lowest priority value stored here.
    if (priority < 1) priority = 1;
    cobjs.set(cobj, str("priority"), str(priority, 0), db_write::notify);
    log_domain_message(log_category::app, 6, domain, "Set priority to %d", format_arg_int(priority));
    str night = en_night_destination(*this);
    if (!night.empty()) {
        log_call(8, "Night service");
        // The call leaves through the same handover as in the overflow redirect: remember the id,
        // dial, post the event, then clear `cobj` so that nothing is stored.
        int32_t leaving = cobj;
        dial_number(acd, select_dial_plan(acd), leaving, night);
        post_acd_event(acd, leaving, state, "redirected");
        cobj = 0;
        return;
    }
    en_address_book(*this);
    entered = now_ms();
    update_color();
    str wait_time = acd_column(acd, "wait_time");
    // The timer is armed only when there is also a destination to send the caller to. A wait time
    // of 0 is raised to one second, giving 1000 ms.
    if (!wait_time.empty() && !acd_column(acd, "wait_dest").empty()) {
        int64_t seconds = wait_time.to_int();
        if (seconds < 1) seconds = 1;
        schedule_call_object_callback(cobj, seconds * 1000, str(acd_timer::waittimeout), str(), false);
    }
    if (outbound != 0) {
        int32_t call_up = acd_column(acd, "cuto").to_int();
        if (call_up > 0)
            schedule_call_object_callback(cobj, int64_t{call_up} * 1000, str(acd_timer::hangout_timeout), str(), false);
        // A "pos" value in the outbound row replaces the current time, so the waiting time of a
        // placed call counts from that moment and not from this start.
        str position = disk_table_of(table_id::outbounds).get(outbound, str("pos"));
        if (!position.empty()) entered = parse_seconds_ms(position);
    }
    // The entry time is stored at once because the destructor's write comes only after the
    // announcement code has run; until then other readers of the row would see the old value.
    if (cobjs.exists(cobj)) cobjs.set(cobj, str("i7"), format_seconds_ms(entered), db_write::notify);
    str welcome = acd_prompt_file(domain, acd, 0);
    // On a leg that is not inbound, with "cuco" set, the welcome plays once and the state becomes
    // `wc`; the return keeps the normal entry announcement from starting as well.
    if (!welcome.empty() && !acd_column(acd, "cuco").empty() && legs.get(leg, str("inbound")) == "false") {
        answer_and_play(welcome, false);
        set_queue_state(acd_state::wc);
        return;
    }
    announce(welcome);
}

bool acd_cobj::redirect(const str& number, const char* reason) {
    // On an empty number the handle is untouched, so the caller still owns the call and can go on
    // with it.
    if (number.empty()) return false;
    str destination = normalize_number(domain, number);
    memory_table(table_id::cobjs).set(cobj, str("tr"), str(reason), db_write::notify);
    // The reason and the caller ID are written through `cobj`, so both must come before it is
    // cleared, and before dialling so that the new destination gets the rewritten "from".
    apply_group_caller_id();
    int32_t leaving = cobj;
    cobj = 0;
    dial_number(acd, select_dial_plan(acd), leaving, destination);
    return true;
}

void acd_cobj::apply_group_caller_id() {
    if (!(acd_column(acd, "change_callerid") == "true")) return;
    db_table& cobjs = memory_table(table_id::cobjs);
    str text;
    // The text of the alias in the call's "il" column is preferred; the group's "display" is used
    // when there is no alias or its text is empty.
    int32_t alias = cobjs.get(cobj, str("il")).to_int();
    if (alias != 0) text = memory_table(table_id::user_alias).get(alias, str("text"));
    if (text.empty()) text = acd_column(acd, "display");
    str from = member_caller_display(domain, cobj, 0, text, acd_column(acd, "from_header")).format();
    // "from" is not one of the handle's ten working columns, so the destructor would not store it
    // and it has to be set on the row directly.
    cobjs.set(cobj, str("from"), from, db_write::notify);
}
