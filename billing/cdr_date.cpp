#include "billing/cdr_date.h"

#include "core/format.h"
#include "core/time_zone.h"
#include "system/database_services.h"

str cdr_local_date(int32_t account, const str& time) {
    int32_t year = 0, month = 0, day = 0;
    local_day_start(time.field(0, '.').to_unsigned(), account_timezone(account), year, month, day);
    return str("%04d%02d%02d", format_arg_int(year), format_arg_int(month), format_arg_int(day));
}

void install_billing_start_services() { database_services_to_install().cdr_local_date = cdr_local_date; }
