// The call-control star codes.
#include "apps/starcode/starcode_call_control.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/permission_checks.h"
#include "apps/conference/conference_cobj.h"
#include "apps/park/call_pickup.h"
#include "apps/park/park_orbits.h"
#include "apps/starcode/starcode_cobj.h"
#include "calls/call_hangup.h"
#include "calls/call_lookups.h"
#include "calls/call_state_times.h"
#include "calls/call_user.h"
#include "calls/dial_number.h"
#include "calls/dial_plan_selection.h"
#include "channel/audio_posters.h"
#include "channel/call_posters.h"
#include "core/format.h"
#include "core/id_set.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

void log_app(const starcode_cobj& c, const char* text) { log_domain_message(log_category::app, 5, c.domain, text); }
void log_app(const starcode_cobj& c, const char* text, const str& value) {
    log_domain_message(log_category::app, 5, c.domain, text, format_arg_str(value));
}

// The user's leg `leg` leaves its call: the other party becomes the call's
// primary leg.  The other party, or 0 when the call has none.
int32_t release_users_leg(int32_t leg) {
    int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
    int32_t other = first_active_leg(call, leg);
    if (other == 0) return 0;
    memory_table(table_id::cobjs).set(call, str("leg"), str(other, 0), db_write::none);
    disconnect_other_legs(call, other, 486, str("Busy Here"));
    return other;
}

// The room the conference code merges into; 0 when none suits.
bool open_room(int32_t account) {
    if (!account_is_conference(account)) return false;
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    return memory_table(table_id::conferences).get(row, str("type")) == "open";
}
int32_t conference_room(const starcode_cobj& c, const str& argument) {
    if (!argument.empty()) {
        int32_t named = find_account(c.domain, argument);
        return open_room(named) ? named : 0;
    }
    for (int32_t account : select_enabled_accounts2(str("domain"), str(c.domain, 0), str("type"), str("conferences")))
        if (open_room(account)) return account;
    return 0;
}

// The call joins room `room` as brought in by the user.
void join_room(int32_t call, int32_t room, int32_t user) {
    set_call_user(call, room, str("conference"), 0);
    conference_cobj handle(call, 0);
    handle.add_caller(user);
}

struct join_rule {
    const char* permission;
    const char* mode;
    const char* name;  // the log lines' prefix
};
constexpr join_rule join_rules[] = {
    {permission_word::barge, "barge", "Call barge in"},
    {permission_word::teach, "teach", "Teach"},
    {permission_word::mixin, "mixin", "Mixin"},
    {permission_word::listen, "listen", "Listen"},
};

// The legs whose call may be joined (walked in ascending id).
id_set join_candidates(int32_t target, join_kind kind) {
    if (kind != join_kind::barge || account_is_extension(target))
        return memory_table(table_id::legs).select(str("ext"), str(target, 0));
    id_set calls = memory_table(table_id::cobjs).select(str("iu"), str(target, 0));
    if (calls.size() != 1) return id_set();
    return memory_table(table_id::legs).select(str("ref"), str(*calls.begin(), 0));
}

}  // namespace

str starcode_park(starcode_cobj& c, const str& argument) {
    if (!argument.empty()) log_app(c, "Attempting to park call on %s", argument);
    str orbits = get_account_setting(c.iu, str("orbits"));
    if (orbits.empty()) orbits = memory_table(table_id::domains).get(c.domain, str("orbits"));
    if (!orbits.empty()) log_app(c, "Using park orbits %s", orbits);
    if (argument.empty() && orbits == "*") return str("pe");
    int32_t orbit = park_call(c.domain, c.iu, c.leg, argument);
    if (orbit == 0) return str("park_failed");
    c.i1 = account_name(orbit);
    post_dialog_cid(memory_table(table_id::legs).get(c.leg, str("id")), account_name_addr(orbit));
    return str("park");
}

str starcode_conference(starcode_cobj& c, const str& argument) {
    int32_t room = conference_room(c, argument);
    if (room == 0) {
        log_app(c, "Conference: No suitable conference room found");
        return str("unavail");
    }
    // A copy: the walk hangs up the legs it visits.
    const id_set own = memory_table(table_id::legs).select(str("ext"), str(c.iu, 0));
    if (own.empty()) {
        log_app(c, "Conference: No calls found");
        return str("unavail");
    }
    for (int leg : own) {
        if (leg == c.leg || !memory_table(table_id::legs).exists(leg)) continue;
        int32_t call = memory_table(table_id::legs).get(leg, str("ref")).to_int();
        update_call_state_times(c.id, str());
        int32_t other = release_users_leg(leg);
        if (other == 0) continue;
        dialog_state answer;
        answer.leg = other;
        answer.port = memory_table(table_id::legs).get(other, str("id"));
        answer.code = 200;
        answer.reason = str("Ok");
        post_dialog_state(answer);
        post_set_mohfile(answer.port, str(), str(), 0, -512);
        join_room(call, room, c.iu);
    }
    int32_t call = c.id;
    update_call_state_times(call, str());
    c.id = 0;
    join_room(call, room, c.iu);
    return str();
}

str starcode_transfer(starcode_cobj& c, const str& argument) {
    if (argument.empty()) {
        log_app(c, "Transfer: No destination behind the code");
        return str("unavail");
    }
    int32_t held = find_held_leg(c.iu, c.leg);
    if (held == 0) return str("unavail");
    str destination = normalize_number(c.domain, argument);
    int32_t call = memory_table(table_id::legs).get(held, str("ref")).to_int();
    if (release_users_leg(held) == 0) return str();
    dial_number(c.iu, select_dial_plan(c.iu), call, destination);
    return str("trans");
}

str starcode_call_to_cell(starcode_cobj& c, bool trunk_check) {
    if (trunk_check)
        for (int leg : memory_table(table_id::legs).select(str("ext"), str(c.iu, 0)))
            if (!memory_table(table_id::legs).get(leg, str("trunk")).empty()) return str();
    str cell_code = memory_table(table_id::domains).get(c.domain, str("code_callcell"));
    if (get_account_setting(c.iu, str("cell_dis")).empty() || cell_code.empty()) return str("unavail");
    int32_t held = find_held_leg(c.iu, c.leg);
    if (held == 0 || !memory_table(table_id::legs).get(held, str("trunk")).empty()) return str("unavail");
    int32_t call = memory_table(table_id::legs).get(held, str("ref")).to_int();
    if (release_users_leg(held) == 0) return str("unavail");
    dial_number(c.iu, select_dial_plan(c.iu), call, cell_code + account_name(c.iu));
    return str("trans");
}

str starcode_join_call(starcode_cobj& c, join_kind kind, const str& argument) {
    const join_rule& rule = join_rules[static_cast<int>(kind)];
    int32_t target = argument.empty() ? 0 : find_account(c.domain, argument);
    if (target == 0) {
        log_domain_message(log_category::app, 5, c.domain, "%s to %s failed, user not found", format_arg_str(rule.name),
                           format_arg_str(argument));
        return str();
    }
    if (!has_permission_on(c.iu, target, str(rule.permission))) {
        log_domain_message(log_category::app, 5, c.domain, "%s to %s failed, permission denied",
                           format_arg_str(rule.name), format_arg_str(argument));
        return str();
    }
    int32_t joined = 0;
    for (int leg : join_candidates(target, kind)) {
        str state = memory_table(table_id::legs).get(leg, str("state"));
        if (leg != c.leg && (state == "connected" || (kind == join_kind::barge && state == "onhold"))) {
            joined = leg;
            break;
        }
    }
    if (joined == 0) {
        log_domain_message(log_category::app, 5, c.domain, "%s: No call found", format_arg_str(rule.name));
        return str();
    }
    barge_in_call(joined, c.leg, str(rule.mode));
    if (kind == join_kind::barge) {
        name_addr shown(memory_table(table_id::legs).get(c.leg, str("from")));
        shown.set_display_name(account_display_name(target));
        sip_uri uri = shown.uri();
        uri.set_user(account_name(target));
        shown.set_uri(uri);
        post_dialog_cid(memory_table(table_id::legs).get(c.leg, str("id")), shown.to_string());
    }
    return str("tap");
}
