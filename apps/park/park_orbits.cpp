// Parking a user's call on an orbit and finding parked calls (see the
// header).
#include "apps/park/park_orbits.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/park/orbit_cobj.h"
#include "calls/call_lookups.h"
#include "calls/call_state_services.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

db_table& po_cobjs() { return memory_table(table_id::cobjs); }
db_table& po_legs() { return memory_table(table_id::legs); }

// The account's orbit list, else its domain's.
str orbit_list(int32_t account, int32_t domain) {
    str list = get_account_setting(account, str("orbits"));
    if (list.empty()) list = memory_table(table_id::domains).get(domain, str("orbits"));
    return list;
}

// The lowest call object waiting on the account; 0 when none.
int32_t call_on(int32_t account) { return account == 0 ? 0 : po_cobjs().find(str("iu"), str(account, 0)); }

void log_park(int level, int32_t domain, const char* text, int32_t call, const str& a) {
    log_domain_message(log_category::app, level, domain, text, format_arg_int(call), format_arg_str(a));
}

// The orbit to park on: the named orbit when it is free, else the first
// free orbit of the user's list.  0 when no orbit is found; -1 when the
// orbit (or every orbit of the list) is taken, which is logged here.
int32_t choose_orbit(int32_t domain, int32_t user, int32_t call, const str& name) {
    if (!name.empty()) {
        int32_t named = find_account(domain, name);
        if (!account_is_orbit(named)) return 0;
        if (call_on(named) != 0) {
            log_park(8, domain, "Call %d: There is already a parked call in the orbit %s", call, name);
            return -1;
        }
        log_park(8, domain, "Call %d: Parking call on orbit %s", call, name);
        return named;
    }
    str list = orbit_list(user, domain);
    if (list.empty()) return 0;
    for (const str& entry : split_words(list, ' ')) {
        int32_t candidate = find_account(domain, entry);
        if (account_is_orbit(candidate) && call_on(candidate) == 0) return candidate;
    }
    log_domain_message(log_category::app, 5, domain,
                       "Call %d: The call of user %s cannot be parked as there was no free orbit available in %s",
                       format_arg_int(call), format_arg_str(account_name(user)), format_arg_str(list));
    return -1;
}

}  // namespace

int32_t find_connected_leg(int32_t account) {
    for (int leg : po_legs().select(str("ext"), str(account, 0)))
        if (po_legs().get(leg, str("state")) == "connected") return leg;
    return 0;
}

int32_t find_held_leg(int32_t account, int32_t except_leg) {
    int32_t best_leg = 0;
    uint64_t best = 0;
    bool have_best = false;
    for (int leg : po_legs().select(str("ext"), str(account, 0))) {
        if (leg == except_leg) continue;
        uint64_t held = parse_seconds_ms(po_cobjs().get(po_legs().get(leg, str("ref")).to_int(), str("hs")));
        if (!have_best || best == 0 || held > best) {
            best_leg = leg;
            best = held;
            have_best = true;
        }
    }
    return best_leg;
}

int32_t find_leg_to_park(int32_t account, int32_t except_leg) {
    for (int leg : po_legs().select(str("ext"), str(account, 0)))
        if (leg != except_leg && po_legs().get(leg, str("state")) == "connected") return leg;
    return find_held_leg(account, except_leg);
}

int32_t park_call(int32_t domain, int32_t user, int32_t except_leg, const str& orbit) {
    int32_t own = find_leg_to_park(user, except_leg);
    if (own == 0) {
        log_domain_message(log_category::app, 5, domain, "Could not find call of user %s that should be parked",
                           format_arg_str(account_name(user)));
        return 0;
    }
    int32_t call = po_legs().get(own, str("ref")).to_int();
    if (user != 0)
        log_park(5, domain, "Call %d: Park call from user %s", call, account_name(user));
    else if (!orbit.empty())
        log_park(5, domain, "Call %d: Park call to %s", call, orbit);
    else
        log_domain_message(log_category::app, 5, domain, "Call %d: Park call", format_arg_int(call));
    int32_t chosen = choose_orbit(domain, user, call, orbit);
    if (chosen < 0) return 0;
    if (chosen == 0) {
        log_park(5, domain, "Call %d: No orbit found for %s", call, orbit);
        return 0;
    }
    int32_t parked_party = first_active_leg(call, own);
    if (parked_party == 0) {
        log_park(5, domain, "Call %d: Could not find call of user %s that should be parked", call, account_name(user));
        return 0;
    }
    orbit_cobj::create(domain, user, call, parked_party, own, chosen, false);
    call_schedule_dialog_state(chosen);
    return chosen;
}

int32_t find_parked_call(int32_t account, int32_t, const str& orbit) {
    int32_t domain = account_domain(account);
    if (!orbit.empty()) {
        int32_t named = find_account(domain, orbit);
        return account_is_orbit(named) || account_is_ivr_node(named) ? call_on(named) : 0;
    }
    str list = orbit_list(account, domain);
    if (!list.empty()) {
        for (const str& entry : split_words(list, ' ')) {
            int32_t candidate = find_account(domain, entry);
            if (!account_is_orbit(candidate)) continue;
            int32_t parked = call_on(candidate);
            if (parked != 0) return parked;
        }
        return 0;
    }
    int32_t first = po_cobjs().find2(str("domain"), str(domain, 0), str("type"), str("orbit"));
    if (first == 0 || account_is_extension(po_cobjs().get(first, str("iu")).to_int())) return 0;
    return first;
}
