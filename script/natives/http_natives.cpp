/*
 * Sends HTTP requests for scripts and delivers the answers to their callbacks. js_http reads and
 * limits the request's options, stores the callback in the global stash under a new id and passes
 * that id as text to the web client. js_http_response turns the text back into the id, restores
 * the guarded state noted for it and calls the stored function. The id counter and the set of
 * guarded ids are shared by both halves.
 */
#include "script/natives/http_natives.h"

#include <algorithm>
#include <set>

#include "core/log.h"
#include "net/webclient.h"
#include "script/guarded_work.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "script/natives/header_rules.h"
#include "system/location_scope.h"

namespace {

// Starts at 1 and grows only when a callback is stored; a request without a callback travels with
// an empty id.
uint32_t js_http_next_id = 1;

// The callbacks of requests made by guarded work (script/guarded_work.h),
// by id: they run guarded too.
std::set<uint32_t>& guarded_callbacks() {
    static auto* ids = new std::set<uint32_t>;
    return *ids;
}

// The unsigned cast keeps bytes from 128 up from counting as control characters where char is
// signed.
bool has_blank_or_control(const str& text) {
    for (char c : text.view())
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) return true;
    return false;
}

}  // namespace

duk_ret_t js_http(duk_context* ctx) {
    if (!duk_is_object(ctx, 0)) return 0;
    str url = js_prop_str(ctx, 0, "url");
    location_scope scope(str("system.http %s", format_arg_str(url)));
    str body = js_prop_str(ctx, 0, "body");
    str method = js_prop_str(ctx, 0, "method").to_upper();
    if (method.empty()) method = "GET";
    bool verify = js_prop_bool_or(ctx, 0, "verify", true);
    // Out-of-range values are moved to the nearest limit, not refused: 0 attempts become 1 and 9
    // become 5, and a timeout of 90000 ms becomes 60000.
    int32_t attempts = std::clamp(js_prop_int_or(ctx, 0, "attempts", 1), 1, js_http_attempts_max);
    int32_t read_ms = std::clamp(js_prop_int_or(ctx, 0, "readTimeout", js_http_timeout_default_ms), 1,
                                 js_http_timeout_max_ms);
    int32_t connect_ms = std::clamp(js_prop_int_or(ctx, 0, "connectTimeout", js_http_timeout_default_ms), 1,
                                    js_http_timeout_max_ms);
    http_header_list headers;
    // A request that carries a secret header (a token, a client's
    // credentials) is secret as a whole: its body (an OAuth grant's refresh
    // token or client secret) and the answer's (the tokens granted) stay out
    // of the log as that header's value does.
    bool secret = false;
    for (const js_header& h : js_read_headers(ctx, 0, "header")) {
        headers.add(h.name, h.value, h.secret);
        secret = secret || h.secret;
    }
    str scheme, host, path;
    split_url(url, scheme, host, path);
    // URL and method end up in the request line, where a blank or line break would split it and
    // let script text add parts of its own. The refused URL is cut to 256 bytes for the log.
    if (has_blank_or_control(url) || !method.is_token()) {
        log_message(log_category::script, 1, "Script HTTP request %s refused", format_arg_str(url.left(256)));
        return 0;
    }
    // Without "logurl" the whole URL is logged, with a filled one that text, and with an empty one
    // only the path of the URL.
    str log_path = duk_has_prop_string(ctx, 0, "logurl") ? js_prop_str(ctx, 0, "logurl") : url;
    if (log_path.empty()) log_path = path;
    const bool guarded = js_work_is_guarded();
    str id;
    duk_get_prop_string(ctx, 0, "callback");
    if (duk_is_function(ctx, -1)) {
        // The stack now holds callback, stash and "webclient" object, so -3 is the callback. The
        // put consumes the copy, duk_pop_2 drops the object and the stash, and the original goes
        // with the duk_pop after the block.
        duk_push_global_stash(ctx);
        duk_get_prop_string(ctx, -1, "webclient");
        duk_dup(ctx, -3);
        duk_put_prop_index(ctx, -2, js_http_next_id);
        duk_pop_2(ctx);
        id = str(static_cast<int32_t>(js_http_next_id), 0);
        // Noted before the request is sent, so that the entry is in place when the answer looks
        // for it.
        if (guarded) guarded_callbacks().insert(js_http_next_id);
        ++js_http_next_id;
    }
    duk_pop(ctx);
    // When send_request returns false, the id leaves the guarded set here instead of in
    // js_http_response. Erasing an id that was not guarded has no effect.
    if (!webclient::send_request(0, id, scheme, host, path, method, body, headers, js_http_response, connect_ms,
                                 read_ms, attempts, verify, !secret, log_path, !secret, guarded) &&
        !id.empty())
        guarded_callbacks().erase(static_cast<uint32_t>(id.to_int()));
    return 0;
}

void js_http_response(const str& context, const str& host, const str& path, int32_t status, const str& body,
                      const http_header_list& headers) {
    js_callout callout{str(), str("HTTP callback"),
                       str("HTTP callback for %s %s (%s)", format_arg_str(host), format_arg_str(path),
                           format_arg_str(context)),
                       "JavaScript threw error for HTTP callback"};
    // Erasing both tests and consumes the mark: the count is 1 only for a guarded id. The object
    // has to be alive during js_call_stored, so it is created first.
    js_guarded_work work(guarded_callbacks().erase(static_cast<uint32_t>(context.to_int())) > 0);
    js_call_stored(js_context, callout, "webclient", context.to_int(), true, [&](duk_context* ctx) {
        duk_push_int(ctx, status);
        js_push_str(ctx, body);
        duk_idx_t array = duk_push_array(ctx);
        duk_uarridx_t i = 0;
        for (const http_header& h : headers.entries()) {
            duk_push_object(ctx);
            js_set_prop_str(ctx, -1, "name", h.name);
            js_set_prop_str(ctx, -1, "value", h.value);
            duk_put_prop_index(ctx, array, i++);
        }
        // The number of arguments pushed: status, body and the header array.
        return 3;
    });
}
