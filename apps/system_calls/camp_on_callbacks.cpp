// Camp-on callbacks (see the header).
#include "apps/system_calls/camp_on_callbacks.h"

#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "accounts/registered_contacts.h"
#include "apps/system_calls/caller_cobj.h"
#include "apps/extension/do_not_disturb.h"
#include "calls/call_objects.h"
#include "core/clock.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/registry.h"
#include "trunks/trunk_call_headers.h"

namespace {

// Requests wait as rows of one in-memory table, and a change in an account's calls turns at most
// one of them into a placed call. `check_auto_callbacks` picks a row through `find_auto_callback`,
// which deletes rows past their lifetime on the way, and hands it to `start_auto_callback`. That
// method deletes the row before it places the call, so the row id must not be used afterwards.
db_table& co_callbacks() { return memory_table(table_id::autocallback); }

constexpr int64_t co_no_limit = -1;
constexpr int64_t co_off = -2;

// Seconds a request may wait, `co_no_limit` or `co_off`.
int64_t co_request_lifetime(int32_t domain) {
    str enabled = memory_table(table_id::domains).get(domain, str("camp_enabled"));
    if (enabled.empty()) ctrl_read_registry(setting_camp_enabled, enabled);
    if (enabled == "false") return co_off;
    // A negative number does not pass and ends as no limit, so a setting cannot collide with
    // `co_off`. "0" is a real limit: it keeps a request for less than one second.
    if (enabled.is_integer() && enabled.to_int64() >= 0) return enabled.to_int64();
    return co_no_limit;
}

bool co_kept(int32_t row, int64_t lifetime) {
    if (lifetime == co_no_limit) return true;
    if (lifetime == co_off) return false;
    uint64_t stamp = parse_seconds_ms(co_callbacks().get(row, str("ts")));
    uint64_t now = now_ms();
    // The stamps are unsigned, so one ahead of the clock would wrap to a huge age; it counts as 0.
    // Whole seconds are compared: with a limit of 60, 60999 ms is kept and 61000 ms is not.
    int64_t age = now > stamp ? static_cast<int64_t>((now - stamp) / 1000) : 0;
    return age <= lifetime;
}

void co_place_camp_call(int32_t target, const str& from, const str& first_party) {
    int32_t call = caller_cobj::create(target, from, account_name_addr(target), new_call_id());
    caller_cobj handle(call, 0);
    handle.start_camp(first_party, 30);
}

}  // namespace

int32_t find_auto_callback(int32_t account, bool as_requester) {
    db_table& callbacks = co_callbacks();
    str column(as_requester ? "fuser" : "tuser");
    int64_t lifetime = co_request_lifetime(account_domain(account));
    for (;;) {
        int32_t row = callbacks.find(column, str(account, 0));
        if (row == 0 || co_kept(row, lifetime)) return row;
        callbacks.delete_row(row);
    }
}

void start_auto_callback(int32_t row) {
    db_table& callbacks = co_callbacks();
    int32_t requester = callbacks.get(row, str("fuser")).to_int();
    int32_t target = callbacks.get(row, str("tuser")).to_int();
    if (requester != 0) {
        // Both returns come before the deletions, which is what leaves the request waiting.
        if (extension_in_dnd(requester, target)) return;
        if (get_registered_contacts(requester).count() == 0) return;
        callbacks.delete_row(row);
        // One call serves the pair: for requester 5 and target 7 this drops 7 to 5, the next line
        // any repeated 5 to 7.
        callbacks.delete_where2(str("tuser"), str(requester, 0), str("fuser"), str(target, 0));
        callbacks.delete_where2(str("tuser"), str(target, 0), str("fuser"), str(requester, 0));
        co_place_camp_call(target, account_name_addr(requester), account_name(requester));
        return;
    }
    str number = callbacks.get(row, str("number"));
    str from = str("<%s>", format_arg_str(destination_sip_uri(number, account_domain(target))));
    callbacks.delete_row(row);
    co_place_camp_call(target, from, number);
}

void check_auto_callbacks(int32_t account) {
    int32_t row = find_auto_callback(account, false);
    if (row != 0 && count_extension_legs(co_callbacks().get(row, str("fuser")).to_int()) == 0) {
        start_auto_callback(row);
        return;
    }
    row = find_auto_callback(account, true);
    if (row == 0) return;
    // The target was already idle when asked, so its idleness now is no news; such a request is
    // served from the target's side above.
    if (co_callbacks().get(row, str("active")) == "true") return;
    if (count_extension_legs(co_callbacks().get(row, str("tuser")).to_int()) > 0) return;
    start_auto_callback(row);
}
