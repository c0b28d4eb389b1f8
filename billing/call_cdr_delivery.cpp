/*
 * Sends a finished call's document to the targets in the system's and the domain's lists and
 * handles the recording uploads that a web server asks for in its answer. Each list is split into
 * entries, and the scheme picks the web POST or the MongoDB insert. The POST returns before its
 * answer is known, so what the answer handler needs travels as JSON text in the request's context.
 * That handler checks each requested file against the call before sending it, and a last
 * completion logs the result.
 */
#include "billing/call_cdr_delivery.h"

#include "accounts/account_names.h"
#include "billing/call_cdr_document.h"
#include "billing/cdr_delivery_log.h"
#include "billing/mongodb_cdr.h"
#include "billing/working_directory_path.h"
#include "core/encoding.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/registry.h"
#include "system/target_settings.h"

namespace {

bool is_white(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void add_basic_authorization(http_header_list& headers, const str& user, const str& password) {
    // Without a user name no header is sent, even when a password is set.
    if (user.empty()) return;
    str token = base64_encode(str("%s:%s", format_arg_str(user), format_arg_str(password)), -1);
    headers.add(str("Authorization"), str("Basic ") + token, true);
}

void serve_entry(int32_t domain, int32_t row, const str& entry, const str& user, const str& password) {
    int colon = entry.find_char(':');
    str scheme = (colon < 0 ? entry : entry.left(colon)).to_lower();
    str rest = colon < 0 ? str() : entry.mid(colon + 1).trim_left('/');
    if (scheme == "webcdr" || scheme == "webcdrs")
        post_web_cdr(domain, row, scheme, rest, user, password);
    else if (scheme == "mongodb")
        insert_mongodb_cdr(domain, row, parse_mongodb_target(rest, domain_name(domain)));
}

// Entries separated by any run of white space, served left to right.
void serve_list(int32_t domain, int32_t row, const str& list, const str& user, const str& password) {
    for (int at = 0; at < list.length();) {
        while (at < list.length() && is_white(list.at(at))) ++at;
        int end = at;
        while (end < list.length() && !is_white(list.at(end))) ++end;
        // White space at the end of the list leaves `end` equal to `at`, which is no entry.
        if (end > at) serve_entry(domain, row, list.substr(at, end - at), user, password);
        at = end;
    }
}

void refuse_upload(const str& file, const char* why) {
    log_message(log_category::webclient, 4, "Recording upload of %s refused: %s", format_arg_str(file),
                format_arg_cstr(why));
}

// The name must be the file of a recording of that call, inside the
// working directory.
bool upload_allowed(const str& call_id, const str& file) {
    // An empty call-ID is refused before the lookup, as it could otherwise match recordings stored
    // without one. A found row must carry both this call-ID and exactly this file name.
    if (call_id.empty() || disk_table_of(table_id::recs).find2(str("c"), call_id, str("f"), file) == 0) {
        refuse_upload(file, "not a recording of the call");
        return false;
    }
    if (!resolves_inside_working_directory(file)) {
        refuse_upload(file, "outside the working directory");
        return false;
    }
    return true;
}

}  // namespace

// The two lists are served independently, each with its own credentials, so a target named in both
// gets the document twice.
void deliver_call_cdr(int32_t domain, int32_t row) {
    serve_list(domain, row, ctrl_read_registry(setting_soap_cdr_adr), ctrl_read_registry(setting_soap_cdr_username),
               ctrl_read_registry(setting_soap_cdr_password));
    db_table& domains = memory_table(table_id::domains);
    serve_list(domain, row, domains.get(domain, str("cdr_adr")), domains.get(domain, str("cdr_user")),
               domains.get(domain, str("cdr_pass")));
}

void post_web_cdr(int32_t domain, int32_t row, const str& scheme, const str& rest, const str& user,
                  const str& password) {
    str body = call_cdr_json(domain, row);
    bool secure = scheme == "webcdrs";
    str url = str(secure ? "https://" : "http://") + rest;
    str url_scheme, host, path;
    split_url(url, url_scheme, host, path);
    log_cdr_delivery(domain, str("SOAP: Store CDR in %s", format_arg_str(url)), body);
    http_header_list headers;
    headers.add(str("Content-Type"), str("application/json"));
    add_basic_authorization(headers, user, password);
    // The answer's uploads are checked against the call's recordings, and
    // the credentials keep to the transport that the CDR used.
    str context("{\"username\":%j,\"password\":%j,\"cobj\":%d,\"callid\":%j,\"secure\":%s}", format_arg_str(user),
                format_arg_str(password), format_arg_int(row),
                format_arg_str(disk_table_of(table_id::cdr).get(row, str("i"))),
                format_arg_cstr(secure ? "true" : "false"));
    // `web_cdr_answer` gets the context back as text and parses it, which is why the user,
    // password and call-ID are written with JSON escaping above.
    webclient::send(domain, context, url_scheme, host, path, str("POST"), body, headers, web_cdr_answer, 10,
                    is_guarded_host(host));
}

std::vector<recording_upload> requested_uploads(const str& answer) {
    std::vector<recording_upload> uploads;
    json_value value(answer);
    if (value.type() != json_type::object || !value.has_array(str("upload"))) return uploads;
    for (const json_value& item : value.get_array(str("upload")).items()) {
        if (static_cast<int>(uploads.size()) == max_recording_uploads) break;
        if (item.type() != json_type::object) {
            // An entry that is not an object becomes an empty upload: it counts towards the limit
            // and goes through the same file check as the others.
            uploads.push_back({});
            continue;
        }
        uploads.push_back({item.get_string(str("file")), item.get_string(str("url"))});
    }
    return uploads;
}

void web_cdr_answer(const str& context, const str&, const str&, int32_t status, const str& body,
                    const http_header_list&) {
    // An answer outside 200 to 299 asks for nothing, whatever its body says.
    if (status < 200 || status > 299) return;
    json_value sent(context);
    str user = sent.get_string(str("username"));
    str password = sent.get_string(str("password"));
    str call_id = sent.get_string(str("callid"));
    bool secure = sent.get_bool(str("secure"));
    for (const recording_upload& upload : requested_uploads(body)) {
        // A refused file skips just its own entry; the later ones are still tried.
        if (!upload_allowed(call_id, upload.file)) continue;
        str scheme, host, path;
        split_url(upload.url, scheme, host, path);
        http_header_list headers;
        headers.add(str("Content-Type"), str("audio/wav"));
        // After an HTTP CDR the credentials go with each upload; after an HTTPS one they go with
        // "https" URLs, and an "http" upload is sent without them.
        if (!secure || scheme == "https") add_basic_authorization(headers, user, password);
        // The file name is passed a second time as the context, so that the completion can name
        // the recording in its log line.
        webclient::send_file(0, upload.file, scheme, host, path, str("POST"), headers, recording_upload_done,
                             upload.file, 10);
    }
}

void recording_upload_done(const str& context, const str&, const str&, int32_t status, const str&,
                           const http_header_list&) {
    log_message(log_category::webclient, 7, "Uploading recording %s returned %d", format_arg_str(context),
                format_arg_int(status));
}
