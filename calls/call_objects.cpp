/*
 * Creates the table rows of call legs, makes Call-IDs and reports how many calls and legs exist. A
 * new leg takes its domain from its call's row, so that row has to be there first. Each new leg
 * ends by passing the current counts on to the usage statistics.
 */
#include "calls/call_objects.h"

#include "core/clock.h"
#include "core/random.h"
#include "db/schema.h"
#include "system/resource_usage.h"

namespace {

db_table& cobjs() { return memory_table(table_id::cobjs); }
db_table& legs() { return memory_table(table_id::legs); }

// Distinguishes Call-IDs made within one tick of the random source.
uint32_t call_id_counter = 0;

}  // namespace

int32_t create_leg(const new_leg& leg) {
    uint64_t now = now_ms();
    str domain = cobjs().get(leg.call, str("domain"));
    db_table& t = legs();
    int id = t.new_row(false);
    t.set(id, str("id"), leg.port, db_write::none);
    t.set(id, str("domain"), domain, db_write::none);
    t.set(id, str("cid"), leg.call_id, db_write::none);
    t.set(id, str("ref"), str(leg.call, 0), db_write::none);
    // Written for secure legs only, so readers have to take a missing value as not secure.
    if (leg.secure) t.set(id, str("sec"), str("true"), db_write::none);
    t.set(id, str("inbound"), str(leg.inbound ? "true" : "false"), db_write::none);
    t.set(id, str("from"), leg.from, db_write::none);
    t.set(id, str("to"), leg.to, db_write::none);
    t.set(id, str("ua"), leg.user_agent, db_write::none);
    t.set(id, str("start"), format_seconds_ms(now), db_write::silent);

    // Runs after the row is made, so the new leg is part of the counts.
    record_call_peaks(domain.to_int());
    return id;
}

void record_call_peaks(int32_t domain) {
    uint64_t tick = clock_ns();
    usage_set_calls(tick, static_cast<int32_t>(cobjs().row_count()), static_cast<int32_t>(legs().row_count()));
    // Without a domain only the system-wide counts are reported.
    if (domain <= 0) return;
    str d(domain, 0);
    usage_set_domain_calls(tick, domain, cobjs().count(str("domain"), d), legs().count(str("domain"), d));
}

str new_call_id() {
    static const char digits[] = "0123456789abcdef";
    str id;
    for (int i = 0; i < 7; ++i) id += digits[random_int() % 16];
    ++call_id_counter;
    // The counter shifts the last digit, so two successive Call-IDs differ even if the random
    // numbers repeat. A random 5 with the counter at 12 gives 17 % 16, the digit "1". The sum is
    // unsigned, so it may wrap and still give a valid index.
    id += digits[(static_cast<uint32_t>(random_int()) + call_id_counter) % 16];
    id += "@pbx";
    return id;
}

int32_t call_primary_leg(int32_t call) { return cobjs().get(call, str("leg")).to_int(); }
