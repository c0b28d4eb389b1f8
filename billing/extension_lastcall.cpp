/*
 * Stamps an extension's row with the current time, choosing by the age of the previous stamp how
 * the change is written.
 */
#include "billing/extension_lastcall.h"

#include "core/clock.h"
#include "db/schema.h"

void set_extension_lastcall(int32_t account) {
    db_table& users = memory_table(table_id::users);
    if (account <= 0 || !users.exists(account) || users.get(account, str("type")) != "extensions") return;
    int32_t row = users.get(account, str("id")).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    if (!extensions.exists(row)) return;
    str last = extensions.get(row, str("lastcall"));
    uint64_t now = now_ms();
    // An unreadable stamp reads as 0, long ago: written at once.
    bool urgent = last.empty() ||
                  static_cast<int64_t>(now / 1000) - static_cast<int64_t>(parse_seconds_ms(last) / 1000) > 3600;
    // Compared in whole seconds, and exactly 3600 is not yet urgent: after a stamp at 5000, 8600
    // takes the lighter write and 8601 the silent one.
    extensions.set(row, str("lastcall"), format_seconds_ms(now), urgent ? db_write::silent : db_write::none);
}
