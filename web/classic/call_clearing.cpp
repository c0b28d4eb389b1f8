// Ending a call from the web (see the header).
#include "web/classic/call_clearing.h"

#include "apps/acd/acd_cobj.h"
#include "apps/hunt/hunt_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "calls/call_hangup.h"
#include "db/db_table.h"
#include "db/schema.h"

// Ends calls and tests who may ask for it; the tests are separate, so clear_call itself checks no
// rights. It chooses by the type in the cobjs row: for "acd" and "hunt" a temporary application
// object gets the hangup of the primary leg, and the rest goes to hangup_call.
void clear_call(int32_t call, bool by_administrator) {
    db_table& cobjs = memory_table(table_id::cobjs);
    if (call <= 0 || !cobjs.exists(call)) return;
    const str type = cobjs.get(call, str("type"));
    const int32_t primary = cobjs.get(call, str("leg")).to_int();
    if (type == "acd") {
        acd_cobj(call, primary).on_hangup(primary, primary);
        return;
    }
    if (type == "hunt") {
        hunt_cobj(call, primary).on_hangup(primary, primary);
        return;
    }
    if (type == "mailbox") mailbox_cobj(call, primary).on_hangup();
    // The row is looked up again because stopping the mailbox can already have ended the call.
    if (!cobjs.exists(call)) return;
    if (by_administrator)
        hangup_call(call, 600, str("Administrative"), true);
    else
        hangup_call(call, 486, str("Busy Here"), false);
}

bool user_has_leg_in_call(int32_t call, int32_t account, int32_t domain) {
    if (call == 0 || account == 0 || domain == 0) return false;
    // Table cells are text, so the domain is compared in its decimal form.
    if (memory_table(table_id::cobjs).get(call, str("domain")) != str(domain, 0)) return false;
    str own(account, 0);
    for (int leg : memory_table(table_id::legs).select(str("ref"), str(call, 0)))
        if (memory_table(table_id::legs).get(leg, str("ext")) == own) return true;
    return false;
}

bool call_in_admin_domain(bool admin, int32_t call, int32_t domain) {
    // The row must exist before its domain is read.
    return admin && memory_table(table_id::cobjs).exists(call) && memory_table(table_id::cobjs).get(call, str("domain")).to_int() == domain;
}
