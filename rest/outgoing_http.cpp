#include "rest/outgoing_http.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/split_join.h"
#include "net/http_message.h"
#include "net/webclient.h"
#include "rest/deferred_answers.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/http_request.h"

namespace {

constexpr int32_t connect_timeout_ms = 5000, answer_timeout_ms = 5000;

bool framing_header(const str& name) {
    for (const char* own : {"Host", "Content-Length", "Transfer-Encoding", "Connection"})
        if (name.equals_nocase(own)) return true;
    return false;
}

// An HTTP token: letters, digits and "!#$%&'*+-.^_`|~", at least one.
bool http_token(const str& name) {
    std::string_view allowed = "!#$%&'*+-.^_`|~";
    for (char byte : name.view())
        if (!(std::isalnum(static_cast<unsigned char>(byte)) || allowed.find(byte) != std::string_view::npos))
            return false;
    return !name.empty();
}

bool safe_value(const str& value) {
    for (char byte : value.view())
        if (byte == '\r' || byte == '\n' || byte == '\0') return false;
    return true;
}

void answer(http_request& c, int32_t status, const str& body, const http_header_list& headers) {
    std::vector<str> items;
    for (const http_header& h : headers.entries())
        items.push_back(str("{\"name\":%j,\"value\":%j}", format_arg_str(h.name), format_arg_str(h.value)));
    rest_answer_json(c, str("{\"code\":%j,\"data\":%j,\"headers\":[%s]}", format_arg_int(status), format_arg_str(body),
                            format_arg_str(join(items, ','))));
}

void rest_system_http_done(const str& context, const str&, const str&, int32_t status, const str& body,
                           const http_header_list& headers) {
    if (http_request* c = take_deferred_answer(context.to_int())) answer(*c, status, body, headers);
}

void send_outgoing(http_request& c, const str& body) {
    json_value request(body);
    str scheme, host, path;
    split_url(request.get_string(str("url")), scheme, host, path);
    if (!(scheme == "http" || scheme == "https") || host.empty())
        return rest_answer_unsupported(c, "REST: Unsupported request.");
    str method = request.get_string(str("method"));
    if (method.empty()) method = str("GET");
    bool validate = request.has_bool(str("validate")) ? request.get_bool(str("validate")) : true;
    expect_deferred_answer(c);
    bool queued =
        webclient::send_request(0, str(c.connection_id, 0), scheme, host, path, method, request.get_string(str("body")),
                                outgoing_request_headers(request.get_string(str("header"))), rest_system_http_done,
                                connect_timeout_ms, answer_timeout_ms, 1, validate, false, str());
    if (!queued && take_deferred_answer(c.connection_id)) answer(c, 503, str(), http_header_list());
}

}  // namespace

http_header_list outgoing_request_headers(const str& text) {
    http_header_list given(text), out;
    for (const http_header& h : given.entries())
        if (http_token(h.name) && safe_value(h.value) && !framing_header(h.name)) out.add(h.name, h.value);
    return out;
}

void rest_system_http(http_request& c, const str& method, const str& body) {
    if (method == "POST") return send_outgoing(c, body);
    rest_answer_unsupported(c, "REST: Unsupported request.");
}
