#include "accounts/account_enabling.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_registrations.h"
#include "core/decimal.h"
#include "core/log.h"
#include "db/schema.h"

namespace {

db_table& users() { return memory_table(table_id::users); }

}  // namespace

void disable_user(int32_t account) {
    if (account <= 0 || !users().exists(account)) return;
    log_domain_message(log_category::general, 1, account_domain(account),
                       "Disable user initiated from the web interface on user id %d", format_arg_int(account));
    users().set(account, str("disabled"), str("true"), db_write::notify);
    if (!account_is_extension(account)) return;
    delete_registrations_where(str("tuser"), decimal(account));
    delete_registrations_where(str("fuser"), decimal(account));
}

void enable_user(int32_t account) {
    if (account <= 0 || !users().exists(account)) return;
    log_domain_message(log_category::general, 1, account_domain(account),
                       "Enable user initiated from the web interface on user id %d", format_arg_int(account));
    users().set(account, str("disabled"), str("false"), db_write::notify);
}
