// The music-on-hold resource (see the header).
#include "rest/moh_sources.h"

#include "channel/audio_posters.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "provisioning/safe_file_name.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
// The columns a source shows and takes, in the order of the answer.
constexpr const char* source_columns[] = {
    "name", "file", "volume", "seek", "type", "domain", "act0", "act1", "act2", "act3", "act4",
    "act5", "act6", "act7", "act8", "act9", "acts", "actp", "key0", "key1", "key2", "key3",
    "key4", "key5", "key6", "key7", "key8", "key9", "keys", "keyp"};

db_table& mohs() { return memory_table(table_id::mohs); }

// Domain 0 is the system's view and reaches each existing row, while a domain reaches only the
// rows that carry its id. list_sources is wider: it also shows a domain the rows without an owner,
// which the domain can then read but not change or delete.
bool in_scope(int32_t row, int32_t domain) {
    return mohs().exists(row) && (domain == 0 || mohs().get(row, str("domain")).to_int() == domain);
}

// Gives a single member such as "7":{...}, not a whole object; list_sources puts the members
// together.
str source_json(int32_t row) {
    str out("\"%d\":{", format_arg_int(row));
    bool first = true;
    for (const char* column : source_columns) {
        out += str(first ? "\"%s\":%j" : ",\"%s\":%j", format_arg_cstr(column),
                   format_arg_str(mohs().get(row, str(column))));
        first = false;
    }
    return out + "}";
}

void list_sources(http_request& c, int32_t domain) {
    str max_size;
    ctrl_read_registry(setting_max_tcp_length, max_size);
    // "maxsize" comes first, so each source can follow with a comma in front and no test for the
    // first one.
    str out("{\"maxsize\":%j", format_arg_int(max_size.to_int()));
    for (int32_t row = mohs().first(); row != 0; row = mohs().next(row)) {
        const str owner = mohs().get(row, str("domain"));
        if (domain == 0 || owner.empty() || owner.to_int() == domain) out += str(",") + source_json(row);
    }
    rest_answer_json(c, out + "}");
}

// With an id in the query the row is changed, without one a row is made. Both ways pass the same
// scope test before the body's values are taken.
void change_source(http_request& c, int32_t domain, const str& body, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const json_value values(body);
    int32_t row = id.to_int();
    if (id.empty()) {
        row = mohs().new_row(false);
        // The owner has to be set before the scope test, which would otherwise refuse the domain
        // its own new row.
        if (domain != 0) mohs().set(row, str("domain"), str(domain, 0), db_write::none);
    }
    if (in_scope(row, domain)) {
        for (const char* column : source_columns) {
            const str name(column);
            // Only members present as strings are written, so a partial body keeps the other
            // columns. In a domain's request the "domain" member is passed over, so a source
            // cannot be moved to another owner.
            if (values.has_string(name) && (domain == 0 || !(name == "domain")))
                mohs().set(row, name, values.get_string(name), db_write::none);
        }
        // The columns above are set with db_write::none; this one call writes the row after all of
        // them.
        mohs().write_row(row, true);
    }
    rest_answer_json(c, str(row, 0));
}

void delete_source(http_request& c, int32_t domain, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    const int32_t row = id.to_int();
    // Row numbers start above 0, so "0" tells the client that nothing was deleted.
    if (!in_scope(row, domain)) return rest_answer_json(c, str("0"));
    if (mohs().get(row, str("type")) == "file") {
        // The path is built from the row's columns, so it has to be read before delete_row. A name
        // that fails the test below leaves the file in place, but the row still goes.
        const str file = moh_source_file(row);
        if (is_safe_file_name(file)) post_delete_file(domain, file, false);
    }
    mohs().delete_row(row);
    rest_answer_json(c, str(row, 0));
}

void moh_resource(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    if (method == "GET") return list_sources(c, domain);
    if (method == "POST") return change_source(c, domain, body, query);
    if (method == "DELETE") return delete_source(c, domain, query);
    log_domain_message(log_category::webserver, 4, domain, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
}  // namespace

// Only a bare name of type "file" gets the directory: "a.wav" becomes "audio_moh/a.wav". A name
// with a slash, an empty one and the other types come back as stored.
str moh_source_file(int32_t row) {
    const str file = mohs().get(row, str("file"));
    if (mohs().get(row, str("type")) == "file" && !file.empty() && !file.contains_char('/'))
        return str("audio_moh/") + file;
    return file;
}

void rest_system_moh(http_request& c, const str& method, const str& body, const str& query) {
    // Domain 0 lifts the scope limits, and a new source gets no owner unless the body names one.
    moh_resource(c, 0, method, body, query);
}

void rest_domain_moh(http_request& c, int32_t domain, const str& method, const str& body, const str& query) {
    // moh_resource looks only at the scope of rows, so the administrator's right has to be settled
    // before the call.
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    moh_resource(c, domain, method, body, query);
}
