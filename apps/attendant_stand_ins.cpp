// Stand-ins for the services that extension calls reach and that are not
// (see the header): no mailbox, no notices.
#include "apps/attendant_stand_ins.h"

#include "accounts/account_names.h"
#include "apps/camp_on_callbacks.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

str hunt_member_from(int32_t, int32_t call, int32_t, const str&, const str&) {
    // The caller's name and address, without the caller's own parameters.
    name_addr from(memory_table(table_id::cobjs).get(call, str("from")));
    str uri = str("<") + from.uri().to_string() + str(">");
    if (from.display_name().empty()) return uri;
    return quote_display_name(from.display_name()) + str(" ") + uri;
}

void start_star_code(int32_t, const str&) {}
// The first thing the recalculation of an account's dialog state does:
// the camp-on requests it takes part in are checked.
void schedule_dialog_state(int32_t account) { check_auto_callbacks(account); }
str ring_melody_internal() { return str(); }
str ring_melody_external() { return str(); }
