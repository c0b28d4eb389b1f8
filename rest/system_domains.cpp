/*
 * Lists, exports, creates, restores and deletes domains. The entry point sends POST and DELETE
 * straight to their handlers, because only GET and PUT take the path's text as the name of one
 * domain. Deletion, export and import are called through service pointers that may be empty, so
 * each is tested before use. A restore is the one case that does not answer before returning: it
 * marks the answer as deferred, and a callback completes the request later by its connection id.
 */
#include "rest/system_domains.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/domain_creation.h"
#include "apps/domain/domain_import.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "web/http_request.h"

namespace {

void sd_unsupported(http_request& c) {
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}

bool visible_to(http_request& c, int32_t domain) {
    // Only the exact text "false" hides a domain; an empty cell or any other text leaves it
    // visible. The caller's rank is checked for hidden domains only.
    return !(memory_table(table_id::domains).get(domain, str("visible")) == "false") ||
           rest_is_super_admin(c, false);
}

str domain_list(http_request& c) {
    db_table& domains = memory_table(table_id::domains);
    db_table& aliases = memory_table(table_id::domain_alias);
    std::vector<str> members;
    for (int32_t d = domains.first(); d > 0; d = domains.next(d)) {
        if (!visible_to(c, d)) continue;
        std::vector<str> names;
        // One array per domain, each name already quoted by %j; a domain without rows here gets
        // "alias":[].
        for (int32_t a : aliases.select(str("domain"), str(d, 0)))
            names.push_back(str("%j", format_arg_str(aliases.get(a, str("name")))));
        members.push_back(str("\"%d\":{\"name\":%j,\"display\":%j,\"alias\":[%s],\"country\":%j,\"area\":%j}",
                              format_arg_int(d), format_arg_str(domain_name(d)),
                              format_arg_str(domains.get(d, str("display"))), format_arg_str(join(names, ',')),
                              format_arg_str(domains.get(d, str("country_code"))),
                              format_arg_str(domains.get(d, str("area_code")))));
    }
    return str("{%s}", format_arg_str(join(members, ',')));
}

// The name in the download's file name: letters, digits, '.', '-' and '_'
// only, since a decoded path segment may hold quotes or line ends.
str file_name_part(const str& name) {
    // Other characters are dropped, not replaced: "a b/c.d" becomes "abc.d". A name without any
    // allowed character gives an empty part, and the file name then ends in "-.tar".
    str out;
    for (int i = 0; i < name.length(); ++i) {
        int ch = name.at(i);
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
            ch == '-' || ch == '_')
            out += static_cast<char>(ch);
    }
    return out;
}

void download(http_request& c, int32_t domain, const str& name) {
    auto export_xml = rest_dispatch_services().export_domain_xml;
    if (!export_xml) return rest_answer_not_implemented(c);
    // The date in the file name follows the system's time zone, not the domain's. Month and day
    // are padded to two digits, so the names of one domain's backups sort by age.
    local_time t = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), system_timezone());
    str file = str("%d%02d%02d-%s.tar", format_arg_int(t.year), format_arg_int(t.month), format_arg_int(t.day),
                   format_arg_str(file_name_part(name)));
    c.page_output.push_back(export_xml(domain));
    c.send_archive(file);
}

void create(http_request& c, const str& body) {
    json_value list(body);
    if (list.type() != json_type::array) return sd_unsupported(c);
    std::vector<str> names;
    // Items that are not strings are passed over. An array without any string still reaches
    // create_domain(), whose result word is the answer.
    for (const json_value& item : list.items())
        if (item.type() == json_type::string) names.push_back(item.string_ref());
    rest_answer_json(c, str("%j", format_arg_str(create_domain(names))));
}

// A restore that moves on keeps the connection of the PUT that waits for
// it, which gets its answer at the end.
void restore_report(int32_t connection, domain_import_state state) {
    // Takes the connection's id and not the request, since it may run after the PUT's handler has
    // returned. "running" may come many times and sends no answer; each of the other three states
    // answers the waiting request.
    switch (state) {
        case domain_import_state::running:
            return raise_connection_timeout(connection, 0);
        case domain_import_state::restored:
            answer_waiting_request(connection, 200, str("Ok"), str("application/json"), str("true"));
            return;
        case domain_import_state::abandoned:
            answer_waiting_request(connection, 404, str("Not Found"), str(), str());
            return;
        case domain_import_state::failed:
            answer_waiting_request(connection, 500, str("Internal Server Error"), str(), str());
            return;
    }
}

void remove(http_request& c, const str& list) {
    auto delete_domain = rest_dispatch_services().delete_domain;
    if (!delete_domain) return rest_answer_not_implemented(c);
    // Each name is looked up just before its deletion, after the earlier ones are done. Unknown
    // names, and hidden domains for anyone but the super administrator, are skipped silently, and
    // the answer is "true" either way.
    for (const str& name : split_words(list, ',')) {
        int32_t domain = find_domain_exact(name);
        if (domain > 0 && visible_to(c, domain)) delete_domain(domain);
    }
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_system_domains(http_request& c, const str& method, const str& body, const str& name) {
    if (method == "POST") return create(c, body);
    if (method == "DELETE") return remove(c, name);
    if (method == "GET" && name.empty()) return rest_answer_json(c, domain_list(c));
    // Turns other methods away before the lookup. A PUT without a name passes and depends on
    // find_domain() for its 404.
    if (method != "GET" && method != "PUT") return sd_unsupported(c);
    int32_t domain = find_domain(name);
    // A hidden domain is answered exactly like an unknown one, so the caller does not learn that
    // it exists.
    if (domain == 0 || !visible_to(c, domain)) return sd_unsupported(c);
    if (method == "GET") return download(c, domain, name);
    // A large backup takes a while: it is restored in slices while the
    // server goes on serving, and answered once it is done.
    auto start_import = rest_dispatch_services().start_domain_import;
    if (!start_import) return rest_answer_not_implemented(c);
    // Set before the import starts, so that even a report made from inside that call finds the
    // answer already marked as deferred.
    c.answer_deferred = true;
    start_import(domain, body, true, restore_report, c.connection_id);
}
