// Ending a call from the web (see the header).
#include "web/classic/call_clearing.h"

#include "apps/acd/acd_cobj.h"
#include "apps/hunt/hunt_cobj.h"
#include "apps/mailbox/mailbox_cobj.h"
#include "calls/call_hangup.h"
#include "db/schema.h"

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
    if (!cobjs.exists(call)) return;
    if (by_administrator)
        hangup_call(call, 600, str("Administrative"), true);
    else
        hangup_call(call, 486, str("Busy Here"), false);
}
