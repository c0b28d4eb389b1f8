// The wake-up time of the star-code dialogs and the service-flag menu.
#include "apps/starcode/starcode_wakeup.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/starcode/starcode_cobj.h"
#include "apps/typed_time.h"
#include "calls/number_variables.h"
#include "core/format.h"
#include "db/permission_names.h"
#include "db/schema.h"

str set_wakeup_time(int32_t account, const str& typed) {
    str time = format_typed_time(typed);
    set_account_settings(account, str("wakeup"), time);

    db_table& users = memory_table(table_id::users);
    int32_t domain = account_domain(account);
    action_variables variables;
    variables[str("domain")] = domain_name(domain);
    variables[str("extension")] = account_name(account);
    variables[str("email_vmail")] = get_account_setting(account, str("email_vmail"));
    variables[str("email_address")] = get_account_setting(account, str("email_address"));
    variables[str("parm1")] = users.get(account, str("param1"));
    variables[str("parm2")] = users.get(account, str("param2"));
    variables[str("parm3")] = users.get(account, str("param3"));
    if (!time.empty()) variables[str("wakeuptime")] = time;
    str column(time.empty() ? "acturl_clearwakeup" : "acturl_wakeupcall");
    if (const auto send = action_url_services_to_install().send_action_url) {
        send(domain, users.get(account, column), variables);
        send(domain, memory_table(table_id::domains).get(domain, column), variables);
    }
    return time;
}

str starcode_wakeup_code(starcode_cobj& c, const str& argument) {
    if (argument.empty()) return str("wkw");
    int32_t room = find_account(c.domain, argument);
    if (!account_is_extension(room) || get_account_setting(c.iu, str("euse")) == euse_hotel ||
        !has_permission_on(c.iu, room, str(permission_word::cleanup)))
        return str("unavail");
    c.iu = room;
    memory_table(table_id::cobjs).set(c.id, str("iu"), str(room, 0), db_write::none);
    return str("wkw");
}
