#include "rest/sms_numbers.h"

#include "accounts/account_names.h"
#include "apps/address_maps.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/rest_answers.h"
#include "rest/rest_access.h"
#include "web/http_request.h"

namespace {

bool unread(const str& number) {
    return disk_table_of(table_id::chist).find2(str("e"), number, str("r"), str("true")) > 0;
}

// The list of the domain's numbers (0: every domain's, with the domain).
void answer_numbers(http_request& c, int32_t domain, const str& method) {
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain SMS");
        return rest_answer_not_found(c);
    }
    str out("[");
    for (const auto& [number, account] : sms_number_map()) {
        const int32_t account_domain_id = account_domain(account);
        if (domain != 0 && account_domain_id != domain) continue;
        if (out.length() > 1) out += ',';
        out += str("{\"number\":%j", format_arg_str(number));
        if (domain == 0) out += str(",\"domain\":%j", format_arg_str(domain_name(account_domain_id)));
        out += str(",\"account\":%j,\"unread\":%s}", format_arg_str(account_name(account)),
                   format_arg_cstr(unread(number) ? "true" : "false"));
    }
    out += ']';
    rest_answer_json(c, out);
}

}  // namespace

void rest_system_sms(http_request& c, const str& method, const str&) {
    answer_numbers(c, 0, method);
}

void rest_domain_sms(http_request& c, int32_t domain, const str& method, const str&) {
    if (!rest_is_domain_admin(c, domain)) return c.send_response_cacheable(403, str("Permission Denied"), str(), str());
    answer_numbers(c, domain, method);
}
