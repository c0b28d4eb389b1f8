/*
 * Keeps a bounded change log per account by pruning old entries each time a new one is added. The
 * two small functions at the end build an author with an address and no login name, for changes
 * asked for by a phone or a call leg.
 */
#include "accounts/extension_change_log.h"

#include "core/clock.h"
#include "core/decimal.h"
#include "db/schema.h"

namespace {

// 604800 seconds are seven days, here 604800000 milliseconds.
constexpr int64_t retention_ms = 604800 * int64_t{1000};

disk_table& extlog() { return disk_table_of(table_id::extlog); }

}  // namespace

void prune_extlog(int32_t account, uint64_t time_ms) {
    // Signed arithmetic lets a time of less than one week give a negative limit instead of
    // wrapping round.
    int64_t limit = static_cast<int64_t>(time_ms) - retention_ms;
    disk_table& log = extlog();
    str user = decimal(account);
    // Searches afresh after each deletion, since the row just removed cannot lead to the next. An
    // entry exactly one week old stays.
    for (int entry = log.find(str("u"), user); entry != 0; entry = log.find(str("u"), user)) {
        if (static_cast<int64_t>(parse_seconds_ms(log.get(entry, str("t")))) >= limit) return;
        log.delete_row(entry);
    }
}

void add_extlog_entry(int32_t account, const extlog_author& author, const str& message) {
    uint64_t now = now_ms();
    prune_extlog(account, now);
    disk_table& log = extlog();
    int entry = log.new_row(false);
    log.set(entry, str("u"), decimal(account), false);
    log.set(entry, str("t"), format_seconds_ms(now), false);
    log.set(entry, str("a"), author.address, false);
    log.set(entry, str("w"), author.login_name, false);
    // The last column is the one set with true, which completes the row.
    log.set(entry, str("m"), message, true);
}

extlog_author registration_address_variables(int32_t registration) {
    return extlog_author{memory_table(table_id::registrations).get(registration, str("adr")), str()};
}

extlog_author leg_address_variables(int32_t leg) {
    return extlog_author{memory_table(table_id::legs).get(leg, str("source")), str()};
}
