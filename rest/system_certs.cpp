/*
 * Answers requests about rows of the "certificates" table. The entry point first deals with
 * callers who are not system administrators, then picks a handler by method; GET chooses further
 * by query parameter, POST by the "type" in its body. Ids from a request go through one lookup
 * that turns a bad or unknown id into row 0, so handlers test for 0 before they read a cell.
 * Private keys come in with uploads, but no handler reads that column back.
 */
#include "rest/system_certs.h"

#include <vector>

#include "accounts/web_links.h"
#include "core/json.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "rest/rest_services.h"
#include "system/builtin_certificates.h"
#include "web/http_request.h"

namespace {
db_table& certificates() { return memory_table(table_id::certificates); }

str cell(int32_t row, const char* column) { return certificates().get(row, str(column)); }

// The row that a decimal id names; 0 for none.
int32_t named_row(const str& id) {
    // Zero and negative numbers are ruled out before the table is asked, which leaves 0 free to
    // mean "no such row": "12" gives 12 while row 12 exists and 0 once it is deleted.
    int32_t row = id.to_int();
    return row > 0 && certificates().exists(row) ? row : 0;
}

// Decides what callers without administrator rights may fetch; a type added here becomes readable
// by anyone who sends its id.
bool published(int32_t row) {
    str type = cell(row, "type");
    return type == "ss-domain" || type == "ss-default";
}

// Serves administrators for any row and other callers for published rows, so it must send nothing
// but the "public" column.
void serve_public(http_request& c, int32_t row) {
    if (row == 0) return rest_answer_not_found(c);
    c.send_file_response(cell(row, "public"), str("application/x-x509-ca-cert"), str(), true);
}

void answer_scheme(http_request& c, const str& address) {
    str scheme, port;
    use_https_scheme(address, scheme, port);
    rest_answer_json(c, str("{\"scheme\":%j,\"port\":%j}", format_arg_str(scheme), format_arg_str(port)));
}

void list_type(http_request& c, const str& type) {
    str out;
    for (int32_t row : certificates().select(str("type"), type)) {
        certificate cert;
        // Only the public chain is read, with an empty key, since names and validity are all the
        // list needs. The result is not tested: a row is listed even if its chain cannot be read.
        cert.read_pem(str("domain"), cell(row, "public"), str());
        if (!out.empty()) out += ',';
        // not_after() counts milliseconds and "until" is in seconds: 1900000000000 is answered as
        // 1900000000.
        out += str("{\"id\":%d,\"issuer\":%j,\"subject\":%j,\"url\":%j,\"until\":%u}", format_arg_int(row),
                   format_arg_str(x509_name_display(cert.issuer())),
                   format_arg_str(x509_name_display(cert.subject_der())), format_arg_str(cell(row, "url")),
                   format_arg_ulong(static_cast<uint64_t>(cert.not_after() / 1000)));
    }
    rest_answer_json(c, str("[%s]", format_arg_str(out)));
}

void list_all(http_request& c) {
    str out;
    for (int32_t row : certificates().all_rows()) {
        if (!out.empty()) out += ',';
        out += str("{\"id\":%d,\"subject\":%j,\"type\":%j,\"cert\":\"certificate.cert\"}", format_arg_int(row),
                   format_arg_str(cell(row, "subject")), format_arg_str(cell(row, "type")));
    }
    rest_answer_json(c, str("[%s]", format_arg_str(out)));
}

void get(http_request& c, const str& query) {
    str id, type, address;
    get_query_params3(query, str("id"), id, str("type"), type, str("adr"), address);
    // The order settles requests with several parameters: "adr" wins over "type", and "type" over
    // "id". An empty parameter counts as absent, so "id=" lists every row while "id=0" is answered
    // 404.
    if (!address.empty()) return answer_scheme(c, address);
    if (!type.empty()) return list_type(c, type);
    if (!id.empty()) return serve_public(c, named_row(id));
    list_all(c);
}

void remove(http_request& c, const str& query) {
    str id;
    get_query_param(query, str("id"), id);
    int32_t row = named_row(id);
    if (row == 0 || cell(row, "subject").empty()) return rest_answer_not_found(c);
    // The store entry goes first because its type and subject are read from the row, which the
    // next step deletes.
    certificate_store_delete(cell(row, "type"), cell(row, "subject"));
    certificates().delete_row(row);
    rest_answer_json(c, str("\"ok\""));
}

void renew(http_request& c, const json_value& request) {
    auto renew_name = rest_dispatch_services().js_acme_renew;
    if (!renew_name) return rest_answer_not_implemented(c);
    std::vector<str> names;
    // The three sources add up, and duplicates stay: an id whose subject is "a" together with
    // "name":"a" renews "a" twice. An unknown id adds nothing, and the answer is still "true".
    if (request.has_number(str("id"))) {
        int32_t row = named_row(str(request.get_int(str("id")), 0));
        if (row != 0 && !cell(row, "subject").empty()) names.push_back(cell(row, "subject"));
    }
    if (request.has_string(str("name"))) names.push_back(request.get_string(str("name")));
    if (request.has_array(str("names")))
        for (const json_value& item : request.get_array(str("names")).items())
            names.push_back(item.type() == json_type::string ? item.string_ref() : str());
    for (const str& name : names) renew_name(name);
    rest_answer_json(c, str("true"));
}

void upload(http_request& c, const json_value& request) {
    str type = request.get_string(str("type")), key = request.get_string(str("private"));
    str chain = request.get_string(str("public")), url = request.get_string(str("url"));
    certificate cert;
    if (!cert.read_pem(str("domain"), chain, key)) return rest_answer_not_found(c);
    // The subject comes from the certificate, not from the request, so a row is filed under the
    // name the certificate itself bears.
    str subject = x509_name_cn_ou(cert.subject_der());
    if (subject.empty()) return rest_answer_not_found(c);
    save_certificate_row(type, subject, chain, key, url);
    rest_answer_json(c, str("{}"));
}

void post(http_request& c, const str& body) {
    json_value request(body);
    // "type" is both command and row type: "reload" and "renew" are caught here, so no certificate
    // can be uploaded under those two types.
    str type = request.get_string(str("type"));
    if (type == "reload") {
        load_certificates(true);
        return rest_answer_json(c, str("{}"));
    }
    if (type == "renew") return renew(c, request);
    upload(c, request);
}
}  // namespace

void rest_system_certs(http_request& c, const str& method, const str& body, const str& query) {
    if (!rest_is_system_admin(c)) {
        str id;
        get_query_param(query, str("id"), id);
        int32_t row = named_row(id);
        // A row that exists but is not published gets the same denial as an unknown id, so the
        // answer does not tell which ids are in use.
        if (method == "GET" && row != 0 && published(row)) return serve_public(c, row);
        return rest_answer_denied(c);
    }
    if (method == "GET") return get(c, query);
    if (method == "DELETE") return remove(c, query);
    if (method == "POST") return post(c, body);
    rest_answer_not_found(c);
}
