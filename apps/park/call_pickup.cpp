// Choosing the leg to pick up, and the media of a barge-in (see the header).
#include "apps/park/call_pickup.h"

#include <map>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/watch_permissions.h"
#include "apps/attendant/attendant_cobj.h"
#include "calls/call_lookups.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

// A call that rings for less than this may still be answered by its phone.
constexpr int64_t pickup_guard_ms = 1000;

constexpr const char* ding_dong = "$m/dingdong.wav";

str column(int32_t call, const char* name) { return cobjs().get(call, str(name)); }
int32_t primary_leg(int32_t call) { return column(call, "leg").to_int(); }

// The picker's context for the log lines: its call and domain.
struct picker_context {
    int32_t picker = 0;
    int32_t leg = 0;
    int32_t call = 0;
    int32_t domain = 0;
};

picker_context context_of(int32_t picker, int32_t picker_leg) {
    return {picker, picker_leg, legs().get(picker_leg, str("ref")).to_int(), account_domain(picker)};
}

// A group's calls show on its members' phones only with "ext_blink".
bool group_blinks(int32_t call) { return get_account_setting(column(call, "iu").to_int(), str("ext_blink")) == "true"; }

// Whether an extension's leg in a call of that type may be picked up by
// another user.
bool ringing_for_others(int32_t call) {
    str type = column(call, "type"), state = column(call, "is");
    if (type == "hunt") return group_blinks(call) && !(state == "connected");
    if (type == "acd") return group_blinks(call) && state == "ringing";
    if (type == "attendant") return !attendant_state_is_connected(state.field(0, ' '));
    return false;
}

int32_t pick_extension(const picker_context& p, int32_t target) {
    int64_t now = static_cast<int64_t>(now_ms());
    for (int leg : legs().select(str("ext"), str(target, 0))) {
        if (leg == p.leg) continue;
        int32_t call = legs().get(leg, str("ref")).to_int();
        if (p.picker != target && (legs().get(leg, str("inbound")) == "true" || !ringing_for_others(call))) continue;
        str started = column(call, "ss");
        int64_t diff = now - static_cast<int64_t>(parse_seconds_ms(started));
        log_domain_message(log_category::app, 8, p.domain,
                           "Call %d: Call pickup candidate %d start time value %s, diff from now %d ms",
                           format_arg_int(p.call), format_arg_int(call), format_arg_str(started),
                           format_arg_int(static_cast<int32_t>(diff)));
        if (diff < pickup_guard_ms) {
            log_domain_message(log_category::app, 4, p.domain,
                               "Call %d: Ignoring directed pickup request for call leg because the difference of %d "
                               "is too short",
                               format_arg_int(p.call), format_arg_int(static_cast<int32_t>(diff)));
            continue;
        }
        if (p.picker == target && column(call, "type") == "extcall") return first_active_leg(call, 0);
        return primary_leg(call);
    }
    return 0;
}

// Agent-group calls in order of precedence: ringing, then "next", then the
// longest waiting (whole seconds; within one second the highest id).
// `allowed` filters the calls of the undirected search.
template <class Allowed>
int32_t pick_acd_call(const id_set& calls, Allowed allowed) {
    for (const char* state : {"ringing", "next"})
        for (int call : calls)
            if (column(call, "is") == state && allowed(call)) return call;
    // Of the calls that entered in one second only the highest id takes part.
    std::map<uint64_t, int32_t> waiting;
    for (int call : calls)
        if (column(call, "is") == "waiting") waiting[parse_seconds_ms(column(call, "ss")) / 1000] = call;
    for (const auto& [second, call] : waiting)
        if (allowed(call)) return call;
    return 0;
}

int32_t pick_group(const picker_context& p, int32_t target, const str& type) {
    id_set calls = cobjs().select(str("iu"), str(target, 0));
    if (type == "hunts") {
        for (int call : calls)
            if (!(column(call, "is") == "connected")) return primary_leg(call);
        log_domain_message(log_category::app, 4, p.domain, "Call %d: No directed pickup found for hunt group %s",
                           format_arg_int(p.call), format_arg_str(account_name(target)));
        return 0;
    }
    if (type == "acds") {
        int32_t call = pick_acd_call(calls, [](int32_t) { return true; });
        return call == 0 ? 0 : primary_leg(call);
    }
    return calls.empty() ? 0 : primary_leg(*calls.begin());
}

}  // namespace

int32_t directed_pickup(int32_t picker, int32_t picker_leg, const str& target_name, bool report) {
    picker_context p = context_of(picker, picker_leg);
    int32_t target = find_account(p.domain, target_name);
    if (!has_pickup_permission(target, picker)) {
        log_domain_message(log_category::app, 7, p.domain,
                           "Call %d: User %s has no permission to pick up a call from %s", format_arg_int(p.call),
                           format_arg_str(account_name(picker)), format_arg_str(target_name));
        return 0;
    }
    str type = memory_table(table_id::users).get(target, str("type"));
    if (type == "extensions") return pick_extension(p, target);
    for (const char* kind : {"hunts", "acds", "ivrnodes", "alerts", "attendants", "orbits"})
        if (type == kind) return pick_group(p, target, type);
    if (report)
        log_domain_message(log_category::app, 7, p.domain,
                           "Call %d: Cannot perform directed pick up for account %s with type %s",
                           format_arg_int(p.call), format_arg_str(target_name), format_arg_str(type));
    return 0;
}

int32_t undirected_pickup(int32_t picker, int32_t picker_leg) {
    picker_context p = context_of(picker, picker_leg);
    str scope = get_account_setting(picker, str("pickups"));
    if (scope.empty()) scope = memory_table(table_id::domains).get(p.domain, str("pickups"));
    if (!scope.empty()) {
        for (const str& name : split_words(scope, ' ')) {
            int32_t leg = directed_pickup(picker, picker_leg, name, false);
            if (leg != 0) return leg;
        }
        log_domain_message(log_category::app, 7, p.domain, "Call %d: Undirected call pickup from %s failed",
                           format_arg_int(p.call), format_arg_str(scope));
        return 0;
    }
    id_set calls = cobjs().select(str("domain"), str(p.domain, 0));
    auto may_pick = [picker](int32_t call) { return has_pickup_permission(column(call, "iu").to_int(), picker); };
    for (int call : calls)
        if (column(call, "type") == "hunt" && !(column(call, "is") == "connected") && may_pick(call))
            return primary_leg(call);
    for (int call : calls) {
        if (!(column(call, "type") == "attendant") || !attendant_state_is_calling(column(call, "is").field(0, ' ')))
            continue;
        int32_t leg = primary_leg(call);
        if (has_pickup_permission(legs().get(leg, str("ext")).to_int(), picker)) return leg;
    }
    id_set queued = cobjs().select2(str("domain"), str(p.domain, 0), str("type"), str("acd"));
    int32_t call = pick_acd_call(queued, may_pick);
    if (call != 0) return primary_leg(call);
    log_domain_message(log_category::app, 7, p.domain, "Call %d: Undirected call pickup failed",
                       format_arg_int(p.call));
    return 0;
}

barge_mode barge_mode_of(const str& text) {
    if (text == "barge") return barge_mode::barge;
    if (text == "teach") return barge_mode::teach;
    if (text == "mixin") return barge_mode::mixin;
    return barge_mode::listen;
}

void barge_in_call(int32_t target_leg, int32_t joining_leg, const str& mode_text) {
    barge_mode mode = barge_mode_of(mode_text);
    int32_t call = legs().get(target_leg, str("ref")).to_int();
    str x = legs().get(target_leg, str("id")), y = legs().get(joining_leg, str("id"));
    id_set call_legs = legs().select(str("ref"), str(call, 0));
    int32_t other = 0;
    for (int leg : call_legs)
        if (leg != target_leg) other = leg;
    str z = legs().get(other, str("id"));
    legs().set(joining_leg, str("tap"), mode_text, db_write::none);
    dialog_state answer;
    answer.leg = joining_leg;
    answer.port = y;
    answer.code = 200;
    answer.reason = str("Ok");
    if (mode == barge_mode::barge) answer.audio = str(ding_dong);
    post_dialog_state(answer);
    switch (mode) {
        case barge_mode::barge:
            if (call_legs.size() == 2) {
                post_set_playfile(x, str(ding_dong), true, false, str());
                post_set_playfile(z, str(ding_dong), true, false, str());
            }
            post_change_rtp_dest(y, x);
            if (other != 0) post_change_rtp_dest(y, z);
            post_change_rtp_dest(x, y);
            if (other != 0) post_change_rtp_dest(z, y);
            legs().set(joining_leg, str("listener"), str(target_leg, 0), db_write::none);
            return;
        case barge_mode::teach:
            post_change_rtp_dest(y, x);
            post_change_rtp_dest(x, y);
            if (other != 0) post_change_rtp_dest(z, y);
            return;
        case barge_mode::mixin:
            post_change_rtp_dest(y, x);
            return;
        case barge_mode::listen:
            post_set_listener(x, y, str());
            legs().set(joining_leg, str("listener"), str(target_leg, 0), db_write::none);
            return;
    }
}
