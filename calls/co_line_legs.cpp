// CO lines bound to legs and freed with them.
#include "calls/co_line_legs.h"

#include "calls/call_state_services.h"
#include "core/format.h"
#include "db/schema.h"

namespace {

db_table& colines() { return memory_table(table_id::colines); }

void refresh_line_state(int32_t line) {
    int32_t account = co_line_account(line);
    if (account != 0 && call_state_hooks().schedule_dialog_state) call_state_hooks().schedule_dialog_state(account);
}

}  // namespace

int32_t co_line_account(int32_t line) {
    return memory_table(table_id::users).find2(str("type"), str("colines"), str("id"), str(line, 0));
}

void assign_co_line_to_leg(int32_t line, int32_t leg) {
    if (!colines().exists(line)) return;
    colines().set(line, str("user"), str(), db_write::none);
    colines().set(line, str("ts"), str(), db_write::none);
    colines().set(line, str("leg"), str(leg, 0), db_write::none);
    colines().write_row(line, true);
    refresh_line_state(line);
}

void release_leg_co_lines(int32_t leg) {
    if (leg <= 0) return;
    for (int line : colines().select(str("leg"), str(leg, 0))) {
        for (const char* column : {"user", "ts", "leg"}) colines().set(line, str(column), str(), db_write::none);
        colines().write_row(line, true);
        refresh_line_state(line);
    }
}
