/*
 * Serves a fixed set of text columns of one domain's row as JSON and writes them back from a body
 * of the same shape. The handler checks the caller's rights first, then either builds the list or
 * hands the body to store_settings. That function walks the body twice, once to check values and
 * once to write, so a refused value leaves the row as it was.
 */
#include "rest/action_url_settings.h"

#include <vector>

#include "accounts/value_checks.h"
#include "core/json.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http/access_tiers.h"
#include "web/http_request.h"

namespace {

// Used both as the output order of GET and as the list of columns that a caller without system
// administrator rights may write; a name added here gets both effects.
constexpr const char* action_url_columns[] = {
    "acturl_call",    "acturl_wakeupcall", "acturl_clearwakeup", "acturl_missedwakeup",
    "acturl_dnd",     "acturl_cleardnd",   "acturl_roomcleaned", "acturl_emergency",
    "acturl_newcall", "acturl_connect",    "acturl_mailbox",     "notification_url",
};

bool action_url_column(const str& name) {
    for (const char* column : action_url_columns)
        if (name == column) return true;
    return false;
}

str settings_json(int32_t domain) {
    db_table& domains = memory_table(table_id::domains);
    std::vector<str> items;
    if (domains.exists(domain))
        for (const char* column : action_url_columns)
            items.push_back(str("{\"name\":%j,\"value\":%j}", format_arg_str(str(column)),
                                format_arg_str(domains.get(domain, str(column)))));
    return str("{\"table\":\"domains\",\"settings\":[%s]}", format_arg_str(join(items, ',')));
}

// Stores the settings unless one of their values is refused (nothing is
// stored then): the refusal.
value_refusal store_settings(int32_t domain, const str& body, bool system_admin, const value_setter& setter) {
    json_value request(body);
    db_table& domains = memory_table(table_id::domains);
    // A body of another form or a missing row returns an empty refusal, which the handler answers
    // like a success.
    if (!request.has_string(str("table")) || !request.has_array(str("settings")) ||
        !(request.get_string(str("table")) == "domains") || !domains.exists(domain))
        return {};
    for (const json_value& element : request.get_array(str("settings")).items()) {
        const str name = element.get_string(str("name"));
        // The skip conditions must stay the same as in the writing loop below, or a value could be
        // written that was not checked here. An empty word means the value is accepted.
        if (name.empty() || domains.column_index(name) < 0 || (!system_admin && !action_url_column(name))) continue;
        if (const char* word = refused_column_value(table_id::domains, name, element.get_string(str("value")), setter);
            *word)
            return {word, name};
    }
    // Starts only after the whole list has passed. When a name occurs twice, the later element is
    // written last and stays.
    for (const json_value& element : request.get_array(str("settings")).items()) {
        str name = element.get_string(str("name"));
        if (name.empty() || domains.column_index(name) < 0) continue;
        if (!system_admin && !action_url_column(name)) continue;
        domains.set(domain, name, element.get_string(str("value")), db_write::notify);
    }
    return {};
}

}  // namespace

void rest_domain_actionurl_settings(http_request& c, int32_t domain, const str& method, const str& body) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    if (method == "GET") return rest_answer_json(c, settings_json(domain));
    if (method == "POST" || method == "PUT") {
        const value_refusal refused = store_settings(domain, body, rest_caller_is_admin(c, 0),
                                                     {caller_tier(c, 0) == access_tier::super_admin, domain});
        if (refused.refused()) return rest_answer_refused(c, refused);
        return rest_answer_json(c, str("{}"));
    }
    rest_answer_unsupported(c, "REST: Unsupported call for domain admins");
}
