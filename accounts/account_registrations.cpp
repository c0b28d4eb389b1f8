/*
 * Counts an account's legs and bindings, keeps its registered time and removes registrations.
 * delete_registration ties these together: it collects what it needs while the row exists, closes
 * the time through update_registered_time, deletes the row and then refreshes the usage counts.
 * Other modules hear of it through the callbacks in rr_services, each tested for null before it is
 * called.
 */
#include "accounts/account_registrations.h"

#include "accounts/account_kinds.h"
#include "core/clock.h"
#include "core/format.h"
#include "db/schema.h"
#include "system/resource_usage.h"
#include "accounts/account_names.h"

namespace {

registration_removal_services rr_services;

db_table& registrations() { return memory_table(table_id::registrations); }
db_table& legs() { return memory_table(table_id::legs); }

// The bindings of the account: "fuser" (or "tuser") and an empty "event".
id_set bindings_of(const char* column, int32_t account) {
    return registrations().select2(str(column), str(account, 0), str("event"), str());
}

}  // namespace

registration_removal_services& registration_removal_services_to_install() { return rr_services; }

void record_registration_levels(uint64_t now, int32_t domain, int32_t account) {
    db_table& r = registrations();
    str d(domain, 0), a(account, 0);
    // Each pair is all rows, then those with an empty "event": 10 rows of which 3 are
    // subscriptions give 10 and 7.
    usage_set_registrations(now, static_cast<int32_t>(r.row_count()), r.count(str("event"), str()));
    usage_set_domain_registrations(now, domain, r.count(str("domain"), d),
                                   r.count(str("domain"), d, str("event"), str()));
    usage_set_extension_registrations(now, account, r.count(str("fuser"), a),
                                      r.count(str("fuser"), a, str("event"), str()));
}

int32_t count_extension_legs(int32_t account) { return legs().count(str("ext"), str(account, 0)); }

int32_t count_extension_busy_legs(int32_t account) {
    int32_t busy = 0;
    for (int leg : legs().select(str("ext"), str(account, 0))) {
        str state = legs().get(leg, str("state"));
        // An inbound leg is busy in any state, even before it is connected; an outbound one only
        // in the three states named here.
        if (legs().get(leg, str("inbound")) == "true" || state == "connected" || state == "onhold" ||
            state == "holding")
            ++busy;
    }
    return busy;
}

int64_t update_registered_time(int32_t account) {
    if (!account_is_extension(account)) return 0;
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    int64_t total = extensions.get(row, str("total_reg")).to_int64();
    id_set bindings = bindings_of("fuser", account);
    if (bindings.empty()) return total;
    uint64_t now = clock_ns();
    for (int binding : bindings) {
        uint64_t start = hex_to_u64(registrations().get(binding, str("start")));
        if (start == 0) continue;
        int64_t elapsed = ns_diff_s(now, start);
        // Only time not yet counted is added. A binding that started 100 s ago with 60 s accounted
        // adds 40 and then stores 100, so a second call right away adds 0.
        total += elapsed - registrations().get(binding, str("accounted")).to_int64();
        registrations().set(binding, str("accounted"), str(static_cast<long>(elapsed), 0), db_write::none);
    }
    // Only an existing extension row is written: a write would make one.
    if (extensions.exists(row))
        extensions.set(row, str("total_reg"), str(static_cast<long>(total), 0), db_write::notify);
    return total;
}

void delete_registration(int32_t registration) {
    db_table& r = registrations();
    if (registration <= 0 || !r.exists(registration)) return;
    int32_t account = r.get(registration, str("fuser")).to_int();
    uint64_t now = clock_ns();
    bool binding = r.get(registration, str("event")).empty();
    int32_t domain = r.get(registration, str("domain")).to_int();
    str status;
    if (binding) {
        str address = r.get(registration, str("adr"));
        str contact = r.get(registration, str("contact"));
        str user_agent = r.get(registration, str("user_agent"));
        status = str("Delete registration for account %s contact %s for user-agent %s",
                     format_arg_str(account_name(account)), format_arg_str(address), format_arg_str(user_agent));
        if (rr_services.set_extension_lastcall && account_is_extension(account))
            rr_services.set_extension_lastcall(account);
        // The row is still in the table at this point, so it has to be left out by its id.
        int32_t left = 0;
        for (int other : bindings_of("tuser", account))
            if (other != registration) ++left;
        if (rr_services.add_registration_history)
            rr_services.add_registration_history(account, now_ms(), false, user_agent, address, contact, left);
        usage_registration_removed(now, domain, account);
        // Must run before delete_row: the last stretch of time is worked out from this row's
        // "start" and "accounted" and would be lost with it.
        update_registered_time(account);
    }
    memory_table(table_id::regidx).delete_where(str("reg"), str(registration, 0));
    r.delete_row(registration);
    // A subscription is finished here, with only its index rows and its own row removed.
    if (!binding) return;
    // Counted after the deletion, so the levels no longer include this row.
    record_registration_levels(now, domain, account);
    // Told once the row is gone: the status report reads the account's
    // bindings, and a reader that met this one expired would remove it
    // again, and again.
    if (rr_services.send_registration_status_email) rr_services.send_registration_status_email(account, status);
}

void delete_registrations_where(const str& column, const str& value) {
    // The ids are collected first because each removal changes the table being searched. An id
    // that has gone in the meantime is skipped by the row check in delete_registration.
    id_set ids = registrations().select(column, value);
    for (int id : ids) delete_registration(id);
}
