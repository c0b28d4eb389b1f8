// The do-not-disturb resource of a user (see the header).
#include "rest/user_dnd.h"

#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "apps/extension/do_not_disturb.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"

namespace {

// Reports an account's do-not-disturb settings as JSON and passes changes on to the do-not-disturb
// service. The two directions differ: dnd_state gathers the stored settings itself, while a POST
// hands state, reason and end to set_extension_dnd and answers "true" without reading the result
// back.
str dnd_state(int32_t account) {
    str duration = get_account_setting(account, str("dnd_duration"));
    if (duration.empty()) duration = memory_table(table_id::domains).get(account_domain(account), str("dnd_duration"));
    if (duration.empty()) duration = str("eot");
    const bool on = get_account_setting(account, str("dnd")) == "true";
    const str expiry = get_account_setting(account, str("dnd_expiry"));
    str expires;
    if (on && !expiry.empty()) {
        // Both times are cut to whole seconds and made signed before the subtraction, so a passed
        // end gives a negative count: an end at 100 s seen at 103.5 s gives -3.
        expires =
            decimal(static_cast<int64_t>(parse_seconds_ms(expiry) / 1000) - static_cast<int64_t>(now_ms() / 1000));
    }
    return str("{\"state\":%j,\"reason\":%j,\"default\":%j,\"expires\":%j}", format_arg_bool(on),
               format_arg_str(get_account_setting(account, str("dnd_reason"))), format_arg_str(duration),
               format_arg_str(expires));
}

}  // namespace

void rest_user_dnd(http_request& c, int32_t account, const str& method, const str& body, const str&) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, dnd_state(account));
    if (method == "POST") {
        json_value request(body);
        // Reason and end are handed over as given, also when the state is "false".
        set_extension_dnd(account, str(request.get_bool(str("state")) ? "true" : "false"),
                          request.get_string(str("reason")), request.get_string(str("expires")));
        return rest_answer_json(c, str("true"));
    }
    log_domain_message(log_category::webserver, 4, account_domain(account), "REST: Unsupported call for user DND");
    rest_answer_not_found(c);
}
