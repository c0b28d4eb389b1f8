#include "rest/ringtone_lists.h"

#include "accounts/account_names.h"
#include "core/log.h"
#include "provisioning/ringtones.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The list for the domain (0: the system's); `log_domain` receives the
// line of an unsupported method.
void answer_list(http_request& c, int32_t domain, const str& method, const str& language, int32_t log_domain) {
    if (method == "GET") return rest_answer_json(c, ringtone_list_json(domain, language));
    log_domain_message(log_category::webserver, 4, log_domain, "REST: Unsupported call for system admins");
    rest_answer_not_found(c);
}

}  // namespace

void rest_system_ringtones(http_request& c, const str& method, const str& language) {
    answer_list(c, 0, method, language, c.domain_id);
}

void rest_domain_ringtones(http_request& c, int32_t domain, const str& method, const str& language) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    answer_list(c, domain, method, language, c.domain_id);
}

void rest_user_ringtones(http_request& c, int32_t account, const str& method, const str& language) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    int32_t domain = account_domain(account);
    answer_list(c, domain, method, language, domain);
}
