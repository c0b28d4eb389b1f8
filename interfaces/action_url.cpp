// Action URL requests; see action_url.h.
#include "interfaces/action_url.h"

#include "core/clock.h"
#include "core/http_date.h"
#include "core/encoding.h"
#include "core/escape.h"
#include "core/format.h"
#include "core/json.h"
#include "core/log.h"
#include "crypto/hmac.h"
#include "db/db_table.h"
#include "db/schema.h"
#include "net/webclient.h"
#include "system/target_settings.h"
#include "web/http/url_encode.h"

namespace {

using auth_values = std::map<str, str>;

struct action_url_pending {
    int32_t domain = 0;
    str parameters;
    variable_map variables;
    webclient_callback callback = nullptr;
    str context;
    str auth, user, pass;
};

std::map<int32_t, action_url_pending>& pending_requests() {
    static std::map<int32_t, action_url_pending> requests;
    return requests;
}
int32_t next_request = 0;
str identity_host;

str auth_value(const auth_values& values, const char* name) {
    auto it = values.find(str(name));
    return it == values.end() ? str() : it->second;
}

void log_both(int level, int32_t domain, const str& text, const str& detail) {
    if (log_enabled(log_category::webclient, level))
        log_add_message_global(log_category::webclient, level, domain, text, detail);
    if (domain > 0 && log_enabled_domain(log_category::webclient, level, domain))
        log_add_message_domain(log_category::webclient, level, domain, text, detail);
}

enum class body_encoding : uint8_t { none, json, xml, url, ascii };

body_encoding encoding_of(const str& name) {
    if (name == "json") return body_encoding::json;
    if (name == "xml") return body_encoding::xml;
    if (name == "url") return body_encoding::url;
    if (name == "ascii") return body_encoding::ascii;
    return body_encoding::none;
}

str escape_for(body_encoding encoding, const str& value) {
    switch (encoding) {
        case body_encoding::json:
            return json_escape(value);
        case body_encoding::xml:
            return xml_escape(value);
        case body_encoding::url:
            return url_encode(value);
        case body_encoding::ascii:
        case body_encoding::none:
            return value;
    }
    return value;
}

const char* content_type_of(body_encoding encoding) {
    switch (encoding) {
        case body_encoding::json:
            return "application/json";
        case body_encoding::xml:
            return "application/xml";
        case body_encoding::url:
            return "application/x-www-form-urlencoded";
        case body_encoding::ascii:
            return "text/ascii";
        case body_encoding::none:
            return nullptr;
    }
    return nullptr;
}

variable_map escaped(const variable_map& variables, str (*escape)(body_encoding, const str&), body_encoding e) {
    variable_map out;
    for (const auto& [name, value] : variables) out[name] = escape(e, value);
    return out;
}

str url_escape(body_encoding, const str& value) { return url_encode(value); }

// The block's extra header lines, each ending in CR LF; `content_type` is
// set when one of them is a Content-Type.
str extra_headers(const str& text, bool& content_type) {
    str out;
    int start = 0;
    for (int i = 0; i <= text.length(); ++i) {
        if (i < text.length() && text.at(i) != '\n') continue;
        str line = text.substr(start, i - start).trim_right('\r');
        start = i + 1;
        int colon = line.find_char(':');
        if (line.empty() || colon < 0) continue;
        if (line.left(colon).trim_set(str(" \t\r\n")).to_lower() == "content-type") content_type = true;
        out.append(line.c_str(), line.length());
        out.append("\r\n", 2);
    }
    return out;
}

void action_url_send_request(int32_t domain, const json_value& block, const variable_map& caller_variables,
                             webclient_callback callback, const str& context, const auth_values& auth) {
    body_encoding encoding = encoding_of(block.get_string(str("encoding")).to_lower());
    str method = block.get_string(str("method")).to_upper();
    str url = block.get_string(str("url"));
    str body = block.get_string(str("body"));
    if (url.empty()) return;
    // Judged as stored, before the variables fill it.
    const bool guarded = is_guarded_url(url) || is_guarded_url(block.get_string(str("endpoint")));
    if (effective_log_level(log_category::webclient, domain) > 8) {
        str detail;
        for (const auto& [name, value] : caller_variables) {
            str line("%s=%s\n", format_arg_str(name), format_arg_str(value));
            detail.append(line.c_str(), line.length());
        }
        log_both(9, domain, str("ActionURL: Parameters for request to %s:", format_arg_str(url)), detail);
    }
    str connect_timeout = block.get_string(str("contimeout"));
    str read_timeout = block.get_string(str("readtimeout"));
    bool has_content_type = false;
    str headers = extra_headers(block.get_string(str("headers")), has_content_type);

    variable_map variables = caller_variables;
    for (const char* name : {"user", "pass", "token", "tenant"}) variables[str(name)] = auth_value(auth, name);
    url = expand_variables(url, escaped(variables, url_escape, body_encoding::url));
    body = expand_variables(body, escaped(variables, escape_for, encoding));

    // The authentication headers follow the extra ones; they are marked
    // secret, so the HTTP client's traffic log shows no credential.
    http_header_list header_list;
    header_list.parse(headers);
    str scheme = auth_value(auth, "auth");
    str user = auth_value(auth, "user");
    if (scheme == "basic" || (scheme.empty() && !user.empty())) {
        str credential("%s:%s", format_arg_str(user), format_arg_str(auth_value(auth, "pass")));
        // One line whatever its length: a line break inside a header value
        // would end the header.
        header_list.add(str("Authorization"), str("Basic %s", format_arg_str(base64_encode(credential, -1))), true);
    } else if (scheme == "rackspace") {
        header_list.add(str("X-Auth-Token"), auth_value(auth, "token"), true);
        header_list.add(str("X-Project-Id"), auth_value(auth, "tenant"));
        url = str("%s/%s", format_arg_str(auth_value(auth, "endpoint")), format_arg_str(auth_value(auth, "service")));
    } else if (scheme == "dnsme") {
        str date = format_http_date(static_cast<int64_t>(now_ms() / 1000));
        header_list.add(str("x-dnsme-apiKey"), user, true);
        header_list.add(str("x-dnsme-requestDate"), date);
        header_list.add(str("x-dnsme-hmac"), hex_encode(hmac_sha1(auth_value(auth, "pass"), date), false), true);
    }
    const char* type = content_type_of(encoding);
    if (type && !has_content_type) header_list.add(str("Content-Type"), str(type));
    log_both(5, domain, str("Action URL request %s", format_arg_str(url)), body);
    if (method.empty()) method = str("POST");
    str url_scheme, host, path;
    split_url(url, url_scheme, host, path);
    int32_t connect_ms = connect_timeout.empty() ? 15000 : connect_timeout.to_int();
    int32_t read_ms = read_timeout.empty() ? 15000 : read_timeout.to_int();
    webclient::send_request(domain, context, url_scheme, host, path, method, body, header_list, callback, connect_ms,
                            read_ms, 1, true, false, str(), true, guarded);
}

// Ends a token request that got no usable answer.
void token_failed(const action_url_pending& entry, const str& host, const str& path, int32_t status, const str& body,
                  const http_header_list& headers) {
    log_both(5, entry.domain, str("Rackspace authentication failed with code %d", format_arg_int(status)), body);
    if (entry.callback) entry.callback(entry.context, host, path, status, body, headers);
}

void action_url_token_response(const str& context, const str& host, const str& path, int32_t status, const str& body,
                               const http_header_list& headers) {
    auto it = pending_requests().find(context.to_int());
    if (it == pending_requests().end()) return;
    action_url_pending entry = std::move(it->second);
    pending_requests().erase(it);
    json_value answer(body);
    const json_value& access = answer.get_object(str("access"));
    const json_value& token = access.get_object(str("token"));
    str token_id = token.get_string(str("id"));
    str tenant = token.get_object(str("tenant")).get_string(str("id"));
    json_value block(entry.parameters);
    str region = block.get_string(str("region")).to_upper();
    str endpoint;
    for (const json_value& e : access.get_object(str("serviceCatalog")).get_array(str("endpoints")).items()) {
        if (e.get_string(str("region")).to_upper() == region && e.members().contains(str("publicURL")))
            endpoint = e.get_string(str("publicURL"));
    }
    if (token_id.empty() || tenant.empty() || endpoint.empty()) {
        token_failed(entry, host, path, status, body, headers);
        return;
    }
    auth_values auth = {{str("auth"), entry.auth}, {str("user"), entry.user}, {str("pass"), entry.pass},
                        {str("token"), token_id},  {str("tenant"), tenant},   {str("endpoint"), endpoint}};
    action_url_send_request(entry.domain, block, entry.variables, entry.callback, entry.context, auth);
}

void request_token(int32_t domain, const str& parameters, const json_value& block, const variable_map& variables,
                   webclient_callback callback, const str& context) {
    action_url_pending entry{domain,
                             parameters,
                             variables,
                             callback,
                             context,
                             str("rackspace"),
                             block.get_string(str("user")),
                             block.get_string(str("pass"))};
    if (identity_host.empty()) {
        token_failed(entry, str(), str(), 0, str(), http_header_list());
        return;
    }
    int32_t number = next_request++;
    str body("{\"auth\":{\"RAX-KSKEY:apiKeyCredentials\":{\"username\":%j,\"apiKey\":%j}}}", format_arg_str(entry.user),
             format_arg_str(entry.pass));
    pending_requests()[number] = std::move(entry);
    webclient::send(domain, str(number, 0), str("https"), identity_host, str("/v2.0/tokens"), str("POST"), body,
                    http_header_list(str("Content-Type"), str("application/json")), action_url_token_response, 1);
}

}  // namespace

void action_url_request(int32_t domain, const str& parameters, const variable_map& variables,
                        webclient_callback callback, const str& context) {
    if (parameters.empty()) return;
    json_value block(parameters);
    str scheme = block.get_string(str("auth")).to_lower();
    if (scheme == "rackspace") {
        request_token(domain, parameters, block, variables, callback, context);
        return;
    }
    auth_values auth = {{str("auth"), scheme},
                        {str("user"), block.get_string(str("user"))},
                        {str("pass"), block.get_string(str("pass"))}};
    action_url_send_request(domain, block, variables, callback, context, auth);
}

void send_action_url(int32_t domain, const str& parameters, const variable_map& variables) {
    bool known = memory_table(table_id::domains).exists(domain);
    action_url_request(domain, parameters, variables, action_url_response, known ? str(domain, 0) : str());
}

void send_action_url_without_variables(int32_t domain, const str& parameters) {
    send_action_url(domain, parameters, variable_map());
}

void action_url_response(const str& context, const str&, const str&, int32_t, const str& body,
                         const http_header_list&) {
    log_both(5, context.to_int(), str("Action URL response"), body);
}

str action_url_stats() {
    return str("{\"rackspace_requests\":%d}", format_arg_int(static_cast<int32_t>(pending_requests().size())));
}

void set_action_url_identity_host(const str& host) { identity_host = host; }
