/*
 * Serves two GET resources that return registration history as JSON. Both handlers settle access
 * first, then the method, and read the query only after that, so a refused caller gets the same
 * denial whatever method it sent. The account handler hands its parameters straight to the history
 * code. The domain handler first turns its filter into a set of account ids and asks for the
 * history of that set.
 */
#include "rest/registration_history_views.h"

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "accounts/account_settings.h"
#include "accounts/registration_history.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The extensions that the query names in "ext", or that "parm" and "val"
// pick out; none (logged) without either.
id_set chosen_extensions(int32_t domain, const str& ext, const str& parm, const str& val) {
    // When both filters are given, "ext" wins and "parm" is not looked at. Names that resolve to
    // no account, or to an account that is not an extension, are skipped without a message.
    id_set chosen;
    if (!ext.empty()) {
        for (const str& name : split(ext, ',')) {
            const int32_t account = find_account(domain, name);
            if (account > 0 && account_is_extension(account)) chosen.insert(account);
        }
    } else if (!parm.empty()) {
        // An empty "val" is a valid filter: it picks the extensions whose setting reads as empty.
        for (int32_t account : memory_table(table_id::users).select2(str("domain"), str(domain, 0), str("type"),
                                                                     str("extensions")))
            if (get_account_setting(account, parm) == val) chosen.insert(account);
    } else {
        // The set stays empty, and the caller still gets a JSON answer built from it, not an
        // error.
        log_domain_message(log_category::webserver, 5, domain, "Need either ext or parm parameter to filter extensions");
    }
    return chosen;
}

void answer_unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

}  // namespace

void rest_user_reghist(http_request& c, int32_t account, const str& method, const str& query) {
    if (!rest_is_user(c, account)) return rest_answer_denied(c);
    if (method != "GET") return answer_unsupported(c);
    str duration, gap, format;
    get_query_params3(query, str("duration"), duration, str("gap"), gap, str("format"), format);
    rest_answer_json(c, registration_history_json(account, duration.to_int64(), gap.to_int64(), format));
}

void rest_domain_reghist(http_request& c, int32_t domain, const str& method, const str& query) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method != "GET") return answer_unsupported(c);
    str duration, gap, ext, parm, val;
    get_query_params5(query, str("duration"), duration, str("gap"), gap, str("ext"), ext, str("parm"), parm,
                      str("val"), val);
    rest_answer_json(c, domain_registration_history_json(chosen_extensions(domain, ext, parm, val),
                                                        duration.to_int64(), gap.to_int64()));
}
