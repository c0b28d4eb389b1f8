/*
 * Turns a log into one JSON text and serves or clears it by request method. Both handlers share
 * log_listing and differ in the buffer they pass, in whether the domain is shown and in the name
 * given to the lock. The domain handler first settles whether the caller may administer that
 * domain.
 */
#include "rest/log_views.h"

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

// The entries of the log as a JSON array, oldest first; `with_domain` adds
// the name of each entry's domain.
str log_listing(const log_buffer& log, bool with_domain, const char* holder) {
    // Held across the whole loop, because the entries are read in place by reference.
    named_lock guard(log_lock, holder, 1);
    str out("[");
    for (const log_entry& e : log.entries) {
        // The text is just "[" (length 1) before the first entry, so only later entries get a
        // comma in front. An empty log gives "[]".
        if (out.length() > 1) out += ',';
        str ts = format_seconds_ms(e.time);
        // An entry whose domain is 0 or below gets an empty domain name, without a lookup.
        if (with_domain)
            out += str("{\"level\":%j,\"domain\":%j,\"ts\":%s,\"group\":%j,\"msg\":%j,\"att\":%j}",
                       format_arg_int(e.level), format_arg_str(e.domain > 0 ? domain_name(e.domain) : str()),
                       format_arg_str(ts), format_arg_str(log_category_name(e.category)), format_arg_str(e.text),
                       format_arg_str(e.attachment));
        else
            out += str("{\"level\":%j,\"ts\":%s,\"group\":%j,\"msg\":%j,\"att\":%j}", format_arg_int(e.level),
                       format_arg_str(ts), format_arg_str(log_category_name(e.category)), format_arg_str(e.text),
                       format_arg_str(e.attachment));
    }
    out += ']';
    return out;
}

}  // namespace

void rest_system_log(http_request& c, const str& method, const str&) {
    if (method == "GET") return rest_answer_json(c, log_listing(global_log(), true, "rest_system_log"));
    if (method == "DELETE") {
        clear_log();
        return rest_answer_json(c, str("{}"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call");
    rest_answer_not_found(c);
}

void rest_domain_log(http_request& c, int32_t domain, const str& method, const str&) {
    // Checked ahead of the method, so a caller without rights is denied for every method and can
    // neither read nor clear the log.
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, log_listing(domain_log(domain), false, "rest_domain_log"));
    if (method == "DELETE") {
        clear_log(domain);
        return rest_answer_json(c, str("{}"));
    }
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
