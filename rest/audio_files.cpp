// The audio-file resource (see the header).
#include "rest/audio_files.h"

#include "channel/audio_posters.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {
db_table& entries() { return memory_table(table_id::audiofiles); }

// A system entry has an empty domain, which reads as 0, so it is not owned by a domain with a
// positive number.
bool owned_by(int32_t row, int32_t domain) {
    return entries().exists(row) && entries().get(row, str("domain")).to_int() == domain;
}

// The answer is one object keyed by row id, not an array. Domain 0 means the system scope and
// lists every row; domain 7 gets rows marked "7" or unmarked, while a row marked "9" is skipped.
void list_entries(http_request& c, int32_t domain) {
    str out;
    for (int32_t row = entries().first(); row != 0; row = entries().next(row)) {
        const str owner = entries().get(row, str("domain"));
        if (domain != 0 && !owner.empty() && owner.to_int() != domain) continue;
        if (!out.empty()) out += ",";
        out += str("\"%d\":{\"file\":%j,\"type\":%j,\"description\":%j,\"domain\":%j}", format_arg_int(row),
                   format_arg_str(entries().get(row, str("name"))), format_arg_str(entries().get(row, str("atype"))),
                   format_arg_str(entries().get(row, str("desc"))), format_arg_str(owner));
    }
    rest_answer_json(c, str("{") + out + "}");
}

// POST (a new row) and PUT (the row of the id; for a domain a row it owns,
// else a new one).
void write_entry(http_request& c, int32_t domain, bool create, const str& body, const str& id) {
    const json_value values(body);
    int32_t row = id.to_int();
    // If domain 7 sends a PUT for row 12 that belongs to domain 9, row 12 stays untouched and a
    // new row takes the values. The caller must therefore go on with the answered id, not the one
    // it sent.
    if (create || (domain != 0 && !owned_by(row, domain))) row = entries().new_row(false);
    if (entries().exists(row)) {
        // Members missing from the body leave their fields as they are. The fields are set one by
        // one with db_write::none, and write_row below then writes the row once.
        if (values.has_string(str("type"))) entries().set(row, str("atype"), values.get_string(str("type")), db_write::none);
        if (values.has_string(str("string")))
            entries().set(row, str("desc"), values.get_string(str("string")), db_write::none);
        // In a domain's scope the owner is always the domain itself, whatever "domain" the body
        // carries.
        if (domain != 0)
            entries().set(row, str("domain"), str(domain, 0), db_write::none);
        else if (values.has_string(str("domain")))
            entries().set(row, str("domain"), values.get_string(str("domain")), db_write::none);
        entries().write_row(row, true);
    }
    rest_answer_json(c, str(row, 0));
}

void delete_entry(http_request& c, int32_t domain, const str& id) {
    const int32_t row = id.to_int();
    if (!entries().exists(row) || (domain != 0 && !owned_by(row, domain))) return rest_answer_json(c, str("0"));
    // The name and the owner must be read before delete_row removes them. A name that fails the
    // check only skips the file deletion; the row still goes.
    const str file = entries().get(row, str("name"));
    if (is_safe_file_name(file))
        post_delete_file(domain != 0 ? domain : entries().get(row, str("domain")).to_int(), file, false);
    entries().delete_row(row);
    rest_answer_json(c, str(row, 0));
}

// Domain 0 selects the system scope in all three operations and lifts their ownership tests.
void audio_resource(http_request& c, int32_t domain, const str& method, const str& body, const str& id) {
    if (method == "GET") return list_entries(c, domain);
    if (method == "POST" || method == "PUT") return write_entry(c, domain, method == "POST", body, id);
    if (method == "DELETE") return delete_entry(c, domain, id);
    log_domain_message(log_category::webserver, 4, domain,
                       domain == 0 ? "REST: Unsupported call for system admins" : "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
}  // namespace

void rest_system_audio(http_request& c, const str& method, const str& body, const str& id) {
    audio_resource(c, 0, method, body, id);
}

void rest_domain_audio(http_request& c, int32_t domain, const str& method, const str& body, const str& id) {
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    audio_resource(c, domain, method, body, id);
}
