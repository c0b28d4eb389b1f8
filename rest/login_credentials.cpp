// The login credentials of an account (see the header).
#include "rest/login_credentials.h"

#include "accounts/account_setting_store.h"
#include "accounts/click_to_dial_links.h"
#include "core/format.h"
#include "core/log.h"
#include "core/setting_list.h"
#include "rest/login_tokens.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

// The right to the account is tested before the method, so a stranger gets the same denial for
// each method. Both kinds of answer let the holder log in, hence rest_answer_secret_json.
void rest_account_login_cred(http_request& c, int32_t domain, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method != "GET") {
        log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for user");
        return rest_answer_not_found(c);
    }
    str token;
    get_query_param(query, str("token"), token);
    // One setting is both switch and lifetime in seconds: 600 gives tokens good for ten minutes,
    // while 0 leads to the app password even with "token=true" in the query.
    const int32_t lifetime = ctrl_read_registry(setting_email_qrcode).to_int();
    const str url = domain_credential_base_url(domain);
    if (token == "true" && lifetime > 0)
        return rest_answer_secret_json(
            c, str("{\"token\":%j,\"url\":%j}", format_arg_str(create_login_token(account, lifetime)),
                   format_arg_str(url)));
    rest_answer_secret_json(
        c, str("{\"loginhash\":%j,\"url\":%j}", format_arg_str(account_app_password(account)), format_arg_str(url)));
}
