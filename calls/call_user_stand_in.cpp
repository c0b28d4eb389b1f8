// Stand-in for the call object's user and application, until the presence
#include "calls/call_user_stand_in.h"

#include "db/schema.h"

namespace {
str id_text(int32_t id) { return id == 0 ? str() : str(id, 0); }
}  // namespace

void set_call_user(int32_t call, int32_t account, const str& type, int32_t alias) {
    db_table& calls = memory_table(table_id::cobjs);
    if (!calls.exists(call)) return;
    calls.set(call, str("iu"), id_text(account), db_write::none);
    calls.set(call, str("il"), id_text(alias), db_write::none);
    calls.set(call, str("type"), type, db_write::silent);
}
