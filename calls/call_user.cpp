// The account and application of a call object (see the header).
#include "calls/call_user.h"

#include "calls/call_account_services.h"
#include "calls/call_state_services.h"
#include "db/schema.h"

namespace {
str id_text(int32_t id) { return id == 0 ? str() : str(id, 0); }
}  // namespace

void set_call_user(int32_t call, int32_t account, const str& type, int32_t alias) {
    db_table& calls = memory_table(table_id::cobjs);
    if (!calls.exists(call)) return;
    // Read before the overwrite below, because the comparison at the end needs the previous
    // account.
    int32_t old_account = calls.get(call, str("iu")).to_int();
    calls.set(call, str("iu"), id_text(account), db_write::none);
    calls.set(call, str("il"), id_text(alias), db_write::none);
    // A mailbox call still has its "ia" to clear, and that later write is the `silent` one.
    calls.set(call, str("type"), type, type == "mailbox" ? db_write::none : db_write::silent);
    const call_account_services& accounts = call_accounts();
    // A language already chosen for the call is kept when it moves to another account.
    if (calls.get(call, str("lang")).empty() && accounts.account_audio_language)
        calls.set(call, str("lang"), accounts.account_audio_language(account, calls.get(call, str("domain")).to_int()),
                  db_write::silent);
    if (type == "mailbox") calls.set(call, str("ia"), str(), db_write::silent);
    if (old_account == account) return;
    const call_state_services& hooks = call_state_hooks();
    if (!hooks.schedule_dialog_state) return;
    // The call row already names the new account here, so a recalculation that reads it finds the
    // move done.
    if (old_account != 0) hooks.schedule_dialog_state(old_account);
    if (account != 0) hooks.schedule_dialog_state(account);
}
