#include "rest/phone_check_sync.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/phone_resync.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

void denied(http_request& c) { c.send_response_cacheable(403, str("Permission Denied"), str(), str()); }

bool reboot_asked(const str& query) {
    str reboot;
    get_query_param(query, str("reboot"), reboot);
    return reboot == "true";
}

void check_sync_account(int32_t account, bool reboot) {
    if (reboot)
        reboot_account_phones(account);
    else
        resync_account_phones(account);
}

}  // namespace

void rest_user_check_sync(http_request& c, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) return denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, account_domain(account), "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    str id;
    get_query_param(query, str("id"), id);
    const bool reboot = reboot_asked(query);
    const int32_t registration = id.to_int();
    db_table& registrations = memory_table(table_id::registrations);
    if (registration == 0) {
        check_sync_account(account, reboot);
    } else if (registration > 0 && registrations.exists(registration) &&
               registrations.get(registration, str("fuser")) == str(account, 0)) {
        send_registration_check_sync(account_domain(account), registration, reboot);
    }
    rest_answer_json(c, str("true"));
}

void rest_domain_check_sync(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
        return rest_answer_not_found(c);
    }
    const bool reboot = reboot_asked(query);
    for (int32_t account : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        check_sync_account(account, reboot);
    rest_answer_json(c, str("true"));
}
