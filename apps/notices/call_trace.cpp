// The call trace of the star code: the newest extension call record.
#include "apps/notices/call_trace.h"

#include "calls/call_state_services.h"
#include "db/disk_table.h"
#include "db/schema.h"

bool email_last_call_cdr(int32_t account) {
    const call_state_services& services = call_state_hooks();
    if (!services.send_extension_cdr_email) return false;
    int32_t row = disk_table_of(table_id::cdre).last_where(str("u"), str(account, 0));
    if (row <= 0) return false;
    services.send_extension_cdr_email(row);
    return true;
}
