// The hunt group's stage machine and the member calls of a stage: all
// members or one chosen round robin; desk phones within working hours, cell
// phones, outside numbers through the trunks, and members that are IVR
// nodes, hunt groups or agent groups themselves, which take the whole call
// when idle (no call object serves them) and are skipped while busy.
#include <set>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/registered_contacts.h"
#include "apps/notices/account_notices.h"
#include "apps/attendant/attendant_cobj.h"
#include "apps/extension/cell_phones.h"
#include "apps/hunt/hunt_cobj.h"
#include "apps/extension/member_caller_display.h"
#include "calls/call_applications.h"
#include "calls/call_callbacks.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state.h"
#include "calls/call_state_services.h"
#include "calls/call_user.h"
#include "calls/caller_authorisation.h"
#include "calls/caller_identification.h"
#include "calls/dial_number.h"
#include "calls/outgoing_legs.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "sip/name_addr.h"
#include "system/resource_usage.h"

namespace {

db_table& hs_cobjs() { return memory_table(table_id::cobjs); }
db_table& hs_legs() { return memory_table(table_id::legs); }

// A member application is idle when no call object serves it.
bool hs_idle(int32_t account) { return hs_cobjs().find(str("iu"), str(account, 0)) == 0; }

// An extension's own column.
str hs_extension(int32_t account, const char* column) {
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    return memory_table(table_id::extensions).get(row, str(column));
}

// One step of the stage machine: the state it starts from, the column names of the hunt group that
// the step reads, the stage index and the state that follows. A null previous or miss means that
// the step has no such column, so next_stage must test both pointers before it reads them.
struct stage_row {
    const char* from;
    const char* ring_time;
    const char* list;
    const char* previous;
    const char* miss;
    int index;
    const char* next;
};
// In state "stage1", for example, the members of st2_ext ring for st2_dur, the legs of st1_ext
// that are not listed again are hung up, st1_miss decides how, and the state becomes "stage2".
// "stage3" has no row: it rings nobody and is handled after the loop in next_stage.
constexpr stage_row stage_rows[] = {
    {"stage0", "st1_dur", "st1_ext", nullptr, nullptr, 0, "stage1"},
    {"stage1", "st2_dur", "st2_ext", "st1_ext", "st1_miss", 1, "stage2"},
    {"stage2", "st3_dur", "st3_ext", "st2_ext", "st2_miss", 2, "stage3"},
};

}  // namespace

// Gives back the text unchanged when it is a whole number with optional leading blanks and minus
// sign, otherwise "10": "20" stays "20", while "20s" and a lone "-" become "10". An empty text
// stays empty, which call_stage_members takes as a stage without a timer.
str stage_ring_time(const str& text) {
    if (text.empty()) return str();
    str rest = text.trim_left_set(str(" \t"));
    if (!rest.empty() && rest.at(0) == '-') rest = rest.mid(1);
    bool digits = !rest.empty();
    for (int i = 0; i < rest.length(); ++i)
        if (rest.at(i) < '0' || rest.at(i) > '9') digits = false;
    return digits ? text : str("10");
}

// Picks the member whose last turn lies furthest back. The order lists earlier picks, newest
// first, so striking out its entries from the front leaves members that were never picked or were
// picked longest ago. With 4, 7 and 9 available and the order "7 4", 7 and 4 go, 9 is picked and
// the order becomes "9 7 4"; the next pick is then 4. Returns 0 and leaves the order alone when
// nobody is available.
int32_t round_robin_pick(const id_set& available, str& order) {
    id_set left = available;
    std::vector<str> entries = split(order, ' ');
    for (const str& entry : entries) {
        // The last candidate is never struck out, so a member who is the only one available is
        // picked every time.
        if (left.size() < 2) break;
        left.erase(entry.to_int());
    }
    if (left.empty()) return 0;
    int32_t picked = *left.begin();
    // The pick moves to the front and its old entry is dropped, which keeps each pick from making
    // the list longer. Members that are not available now keep their place for later calls.
    std::vector<str> next{str(picked, 0)};
    for (const str& entry : entries)
        if (!entry.empty() && entry.to_int() != picked) next.push_back(entry);
    order = join(next, ' ');
    return picked;
}

// Runs the stage that the state names and moves the state on. A stage in which nothing rings leads
// straight to the next one; otherwise the "next_hunt" callback set by call_stage_members ends the
// stage. The handle has no call any more once a member application has taken it, hence the test
// for 0 at the start.
void hunt_cobj::next_stage() {
    if (call == 0) return;
    if (check_redirect_loop(call)) {
        hangup_call(call, 482, str("Loop Detected"), false);
        return;
    }
    log(7, "Hunt Group %s: Moving to next stage", format_arg_str(account_name(group)));
    for (const stage_row& row : stage_rows) {
        if (!(state == row.from)) continue;
        bool miss = row.miss != nullptr && group_column(row.miss) == "true";
        bool rings =
            call_stage_members(row.index, group_column(row.list), row.previous ? group_column(row.previous) : str(),
                               stage_ring_time(group_column(row.ring_time)), row.index == 0 || miss);
        // A member application has taken the call during the stage. Nothing of this group may go
        // on with it, neither a new state nor a further stage.
        if (call == 0) return;
        // The state must move on before the call below, which finds its row by it; with the old
        // state the same stage would run again. The recursion ends at "stage3" at the latest.
        state = str(row.next);
        if (!rings) next_stage();
        return;
    }
    if (!(state == "stage3")) {
        log(6, "Hunt: Unknown state %s", format_arg_str(state));
        return;
    }
    // With an empty list this starts nobody. It is called for the clean-up: it cancels the pending
    // callbacks and hangs up the legs of the last ringing stage.
    call_stage_members(3, str(), group_column("st3_ext"), str(), group_column("st3_miss") == "true");
    send_missed_call_email(group, call);
    // Only the first word counts: " 500 501" gives 500, which is then normalised for the domain.
    str destination = normalize_number(domain, group_column("st4_ext").trim_set(str(" ")).field(0, ' '));
    if (!destination.empty() && number.empty()) {
        hand_on(destination);
        return;
    }
    log(6, "Hunt: Last stage, no destination");
    if (hs_cobjs().get(call, str("state")).empty()) set_call_state(call, str("idle"));
    give_up();
}

// Tells whether the extension may be rung, and may replace the member: when its forwarding in cfa
// applies and the group's fra is "true", the id becomes that of the forward target. Callers must
// therefore go on with the changed id. The target has to be an extension of the domain without
// dnd, so a forward to an outside number makes the member not callable. The target's own
// forwarding is not looked at here.
bool hunt_cobj::member_callable(int32_t& member) const {
    if (hs_extension(member, "dnd") == "true") return false;
    str forward = hs_extension(member, "cfa");
    if (!forward.empty() && forwarding_condition_met(domain, member, hs_extension(member, "cfa_times"), leg,
                                                     hs_extension(member, "cfa_numbers"))) {
        if (!(group_column("fra") == "true")) return false;
        int32_t target = find_account(domain, forward);
        if (target == 0 || !account_is_extension(target) || hs_extension(target, "dnd") == "true") return false;
        member = target;
        return true;
    }
    return !(get_account_setting(member, str("euse")) == "resident");
}

// Used by the round robin only, so that the turn does not go to somebody with no device to ring.
// Its tests follow those of ring_extension and should change together with them. A cell phone
// counts only within working hours, when ncf is not "true" and the member's settings admit this
// caller.
bool hunt_cobj::member_reachable(int32_t member) const {
    registered_contacts contacts = get_registered_contacts(member);
    bool working = cell_phone_rings_now(member);
    if (!working) {
        log(8, "Extension %s is outside of working hours", format_arg_str(account_name(member)));
        for (int32_t row : contacts.webrtc_push) contacts.contacts.erase(row);
    }
    if (!contacts.contacts.empty()) return true;
    if (!working || group_column("ncf") == "true") return false;
    str cell = get_account_setting(member, str("cell_hunt"));
    if (!(cell == "unreg") && !(cell == "true")) return false;
    return cell_phone_rings_for_caller(member, caller_number()) && !forking_cell_numbers(member).empty();
}

// Collects the members that could take the call now, lets round_robin_pick choose and gives back
// the account name, or an empty text when nobody is available. Words that are no account of the
// domain are passed over, so outside numbers get no turn here.
str hunt_cobj::round_robin_member(const str& list) {
    offer_check check;
    check.call_waiting = true;
    check.external = hs_legs().get(leg, str("ext")).empty();
    id_set available;
    for (const str& word : split_words(list, ' ')) {
        int32_t member = find_account(domain, word);
        if (member == 0) continue;
        if (account_is_extension(member)) {
            if (member_callable(member) && extension_can_take_call(member, check) && member_reachable(member))
                available.insert(member);
        } else if ((account_is_ivr_node(member) || account_is_hunt_group(member) || account_is_acd(member)) &&
                   hs_idle(member)) {
            available.insert(member);
        }
    }
    // This column of the group's row keeps the round robin order from one call to the next. It is
    // not the handle's own state, which names the stage of this call.
    str order = group_column("state");
    int32_t picked = round_robin_pick(available, order);
    if (picked == 0) return str();
    int32_t row = memory_table(table_id::users).get(group, str("id")).to_int();
    memory_table(table_id::hunts).set(row, str("state"), order, db_write::notify);
    return account_name(picked);
}

// Gives the whole call to another application. False means that the member is busy and the call
// untouched. On success the other legs are gone, the group's callbacks are cancelled and call is
// 0, which is how next_stage learns that the group is finished.
bool hunt_cobj::hand_to_member_application(int32_t member, const char* type) {
    if (!hs_idle(member)) return false;
    disconnect_other_legs(call, leg, 486, str("Busy Here"));
    cancel_call_object_callbacks(call, false);
    int32_t handed = call;
    // Cleared before the new application starts, so that this handle no longer refers to a call
    // that has passed to the other one.
    call = 0;
    set_call_user(handed, member, str(type), 0);
    start_call_application(handed, str(type), call_start());
    return true;
}

// Rings the registered devices of one member and, where allowed, its cell phones; returns the
// number of legs made. The word is the entry of the stage list and can differ from the member's
// name after a forward.
int32_t hunt_cobj::ring_extension(int32_t member, const str& word, const str& group_text, const str& mode,
                                  bool secure) {
    db_table& cobjs = hs_cobjs();
    db_table& legs = hs_legs();
    str clip = cobjs.get(call, str("clip"));
    str from = member_caller_display(domain, call, member, group_text, mode).format();
    str to = set_caller_name_from_address_book(domain, member, name_addr(cobjs.get(call, str("to")))).format();
    registered_contacts contacts = get_registered_contacts(member);
    int64_t reach = contacts.count();
    bool forking = !(group_column("ncf") == "true");
    // Outside working hours the push tokens, the WebRTC push contacts and the cell phones drop
    // out; the remaining contacts still ring.
    if (!cell_phone_rings_now(member)) {
        log(8, "Extension %s is outside of working hours", format_arg_str(account_name(member)));
        contacts.push_tokens = id_set();
        for (int32_t row : contacts.webrtc_push) contacts.contacts.erase(row);
        forking = false;
    }
    int32_t made = 0;
    if (contacts.count() > 0) {
        bool rewritten = !(mode.empty() || mode == "original" || mode == "id");
        id_set created = create_call_legs({contacts.contacts, contacts.teams_accounts, contacts.push_tokens}, call, leg,
                                          from, to, member, secure, rewritten);
        made += static_cast<int32_t>(created.size());
        if (!created.empty()) mark_call_private(call, member);
        // The party must be the word as listed, not the forward target: the next stage compares it
        // with the previous list to find the legs to hang up.
        for (int32_t created_leg : created) legs.set(created_leg, str("party"), word, db_write::notify);
    }
    // Puts back the value read at the start, so that a change made while the legs were created
    // does not reach the next member.
    cobjs.set(call, str("clip"), clip, db_write::notify);
    str group_name = account_name(group);
    str member_name = account_name(member);
    if (!forking) {
        log(8,
            "Hunt %s: Cell phone forking is turned off. So no need to even check the extension's cell phone "
            "settings",
            format_arg_str(group_name));
        return made;
    }
    str cell = get_account_setting(member, str("cell_hunt"));
    // "true" adds the cell phone in any case, "unreg" only when no contact was found: with two
    // contacts, "unreg" rings just those two.
    if (!(cell == "true") && !(cell == "unreg" && reach == 0)) {
        log(8, "Hunt %s: Do not include the cell phone for member %s, regs %d", format_arg_str(group_name),
            format_arg_str(member_name), format_arg_int(static_cast<int32_t>(reach)));
        return made;
    }
    if (!cell_phone_rings_for_caller(member, caller_number())) {
        log(8, "Hunt %s: Do not call the cell phone of member %s at this time, reg %d", format_arg_str(group_name),
            format_arg_str(member_name), format_arg_int(static_cast<int32_t>(reach)));
        return made;
    }
    bool started = false;
    for (const str& cell_number : forking_cell_numbers(member)) {
        int32_t cell_leg = start_group_trunk_leg(call, leg, group, cell_number, true);
        if (cell_leg == 0) continue;
        legs.set(cell_leg, str("ext"), str(member, 0), db_write::none);
        usage_count_extension_calls(member);
        legs.set(cell_leg, str("party"), word, db_write::notify);
        ++made;
        started = true;
    }
    if (started) call_schedule_dialog_state(member);
    return made;
}

// Changes the call over from one stage to the next: old timer off, legs of the previous list hung
// up, new members rung, new timer on. Returns true while something rings, and also when a member
// application has taken the call, which the caller recognises by call being 0.
bool hunt_cobj::call_stage_members(int stage, const str& list, const str& previous, const str& ring_time, bool miss) {
    db_table& legs = hs_legs();
    // Also removes the timer of a stage that rang nobody, which would otherwise fire during the
    // stage that follows it.
    cancel_call_object_callbacks(call, false);
    std::set<str> earlier = split_words_to_set(previous, ' ');
    std::set<str> calling;
    if (stage <= 2 && get_account_setting(group, str("algo")) == "roundrobin") {
        str picked = round_robin_member(list);
        if (!picked.empty()) calling.insert(picked);
    } else {
        calling = split_words_to_set(list, ' ');
    }
    for (auto it = calling.begin(); it != calling.end();) {
        // A member in both lists leaves both sets, so it is neither called a second time nor hung
        // up. From "41 42" to "42 43", only 41 is ended and only 43 is called, while 42 rings on.
        if (earlier.erase(*it) > 0)
            it = calling.erase(it);
        else
            ++it;
    }
    bool still_ringing = false;
    for (int32_t other : legs.select(str("ref"), str(call, 0))) {
        if (other == leg) continue;
        if (earlier.count(legs.get(other, str("party"))) > 0)
            hangup_leg(call, other, miss ? 487 : 1487, str("Request Terminated"));
        else if (!(legs.get(other, str("state")) == "terminated"))
            still_ringing = true;
    }
    str group_name = account_name(group);
    if (calling.size() > 3)
        log(3, "Hunt group %s wants to add %d members", format_arg_str(group_name),
            format_arg_int(static_cast<int32_t>(calling.size())));
    str group_text;
    int32_t alias = hs_cobjs().get(call, str("il")).to_int();
    if (alias != 0) group_text = memory_table(table_id::user_alias).get(alias, str("text"));
    if (group_text.empty()) group_text = group_column("display");
    str mode = group_column("from_header");
    bool secure = legs.get(leg, str("sec")) == "true";
    offer_check check;
    check.call_waiting = true;
    check.external = legs.get(leg, str("ext")).empty();
    int32_t started = 0;
    // The set gives the words in its own order and each one once, whatever the order in the
    // column. When an idle application comes up, the legs started before it are disconnected by
    // the hand-over.
    for (const str& word : calling) {
        int32_t member = find_account(domain, word);
        if (member == 0) {
            int32_t outside = start_group_trunk_leg(call, leg, group, word, false);
            if (outside == 0) continue;
            legs.set(outside, str("party"), word, db_write::notify);
            ++started;
        } else if (account_is_extension(member)) {
            if (member_callable(member) && extension_can_take_call(member, check))
                started += ring_extension(member, word, group_text, mode, secure);
        } else if (account_is_ivr_node(member) || account_is_hunt_group(member)) {
            if (hand_to_member_application(member, account_is_ivr_node(member) ? "ivrnode" : "hunt")) return true;
        } else if (account_is_acd(member)) {
            if (hand_to_member_application(member, "acd")) return true;
        } else {
            log(5, "Hunt %s: Account %s cannot be included in hunt group in domain %s", format_arg_str(group_name),
                format_arg_str(word), format_arg_str(domain_name(domain)));
        }
    }
    log(7, "Hunt %s: started %d calls", format_arg_str(group_name), format_arg_int(started));
    // A ring time of "20" gives 20000. The callback is set even when nothing rings, since
    // next_stage then moves on at once and cancels it.
    if (!ring_time.empty())
        schedule_call_object_callback(call, int64_t{ring_time.to_int()} * 1000, str("next_hunt"), str(), false);
    return started > 0 || still_ringing;
}
