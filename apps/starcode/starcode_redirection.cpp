// Night redirection of auto attendants, hunt groups and agent groups.
#include "apps/starcode/starcode_redirection.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_services.h"
#include "core/format.h"
#include "core/log.h"
#include "db/permission_names.h"
#include "db/schema.h"

namespace {

const str list_blanks(" \t\r\n");

bool redirected(const str& flags) { return flags.field(0, ' ').equals_nocase("#t"); }

str rest_of_list(const str& list) { return list.from_field(1, ' '); }

str in_front(const str& first, const str& list) {
    return str("%s %s", format_arg_str(first), format_arg_str(list)).trim_set(list_blanks);
}

}  // namespace

int32_t set_redirection(int32_t domain, int32_t user, int32_t target, const str& table, const str& flag_column,
                        const str& night_column, const str& destination) {
    if (!has_permission_on(user, target, str(permission_word::redir))) return 0;
    db_table& rows = table_by_name(table);
    int32_t row = memory_table(table_id::users).get(target, str("id")).to_int();
    str flags = rows.get(row, flag_column);
    str nights = rows.get(row, night_column);
    str name = account_name(target);
    str domain_text = domain_name(domain);
    if (destination.empty()) {
        if (!redirected(flags)) return 1;
        log_domain_message(log_category::app, 6, domain, "Clearing redirection for %s in domain %s",
                           format_arg_str(name), format_arg_str(domain_text));
        rows.set(row, flag_column, rest_of_list(flags), db_write::notify);
        rows.set(row, night_column, rest_of_list(nights), db_write::notify);
    } else if (!redirected(flags)) {
        log_domain_message(log_category::app, 6, domain, "Setting redirection for %s in domain %s to %s",
                           format_arg_str(name), format_arg_str(domain_text), format_arg_str(destination));
        rows.set(row, flag_column, in_front(str("#t"), flags), db_write::notify);
        rows.set(row, night_column, in_front(destination, nights), db_write::notify);
        if (table == "acds") close_agent_group(target, destination);
    } else {
        log_domain_message(log_category::app, 6, domain, "Changing redirection for %s in domain %s to %s",
                           format_arg_str(name), format_arg_str(domain_text), format_arg_str(destination));
        rows.set(row, night_column, in_front(destination, rest_of_list(nights)), db_write::notify);
    }
    return 1;
}

int32_t set_redirection_for_type(int32_t user, int32_t domain, const str& table, const str& flag_column,
                                 const str& night_column, const str& destination) {
    int32_t total = 0;
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), table))
        total += set_redirection(domain, user, account, table, flag_column, night_column, destination);
    return total;
}
