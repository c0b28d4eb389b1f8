#include "calls/transfer_parties.h"

#include "calls/call_account_services.h"
#include "calls/call_lookups.h"
#include "calls/call_objects.h"
#include "calls/call_state_services.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

db_table& tp_cobjs() { return memory_table(table_id::cobjs); }

}  // namespace

str own_party(int32_t call, int32_t leg) {
    return tp_cobjs().get(call, str(call_primary_leg(call) == leg ? "from" : "to"));
}

str far_party(int32_t call, int32_t leg) {
    return tp_cobjs().get(call, str(call_primary_leg(call) == leg ? "to" : "from"));
}

void name_blind_transfer_parties(int32_t call, const str& staying, const str& number, const str& transferred_by) {
    db_table& cobjs = tp_cobjs();
    const int32_t domain = cobjs.get(call, str("domain")).to_int();
    const int32_t target = db_accounts().find_account ? db_accounts().find_account(domain, number) : 0;
    cobjs.set(call, str("from"), staying, db_write::notify);
    if (!number.empty())
        cobjs.set(call, str("to"),
                  make_name_addr(target != 0 ? call_account_display_name(target) : str(), str("sip"), number,
                                 call_domain_name(domain)),
                  db_write::notify);
    cobjs.set(call, str("referred_by"), transferred_by, db_write::notify);
    // The live call lists show the new parties even when no extension's leg
    // changes afterwards (a target outside).
    if (call_state_hooks().schedule_call_state) call_state_hooks().schedule_call_state(domain);
}
