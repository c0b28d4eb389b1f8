#include "script/natives/sip_text_natives.h"

#include "script/js_values.h"
#include "script/sip_text_parsers.h"

namespace {

str required_text(duk_context* ctx, duk_idx_t index) {
    duk_require_string(ctx, index);
    return js_value_str(ctx, index);
}

// A new object with one string property per entry, in the map's order.
void push_text_map(duk_context* ctx, const sip_text_map& map) {
    duk_push_object(ctx);
    for (const auto& [name, value] : map) js_set_prop_str(ctx, -1, name, value);
}

}  // namespace

duk_ret_t js_parse_sip_uri(duk_context* ctx) {
    str text = required_text(ctx, 0);
    sip_uri_parts uri = parse_sip_uri_parts(text);
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "original", text);
    js_set_prop_str(ctx, -1, "scheme", uri.scheme);
    js_set_prop_str(ctx, -1, "user", uri.user);
    js_set_prop_str(ctx, -1, "pass", uri.pass);
    js_set_prop_str(ctx, -1, "host", uri.host);
    js_set_prop_str(ctx, -1, "port", uri.port);
    push_text_map(ctx, uri.headers);
    duk_put_prop_string(ctx, -2, "headers");
    push_text_map(ctx, uri.parameters);
    duk_put_prop_string(ctx, -2, "parameters");
    return 1;
}

duk_ret_t js_parse_sip_contact(duk_context* ctx) {
    contact_value contact = parse_contact_value(required_text(ctx, 0));
    duk_push_object(ctx);
    js_set_prop_str(ctx, -1, "content", contact.content);
    js_set_prop_str(ctx, -1, "name", contact.name);
    js_set_prop_str(ctx, -1, "uri", contact.uri);
    if (!contact.tag.empty()) js_set_prop_str(ctx, -1, "tag", contact.tag);
    duk_push_array(ctx);
    duk_uarridx_t index = 0;
    for (const auto& [name, value] : contact.header) {
        js_push_str_array(ctx, {name, value});
        duk_put_prop_index(ctx, -2, index++);
    }
    duk_put_prop_string(ctx, -2, "header");
    return 1;
}

duk_ret_t js_parse_sip_route(duk_context* ctx) {
    std::vector<str> entries;
    append_route_entries(required_text(ctx, 1), entries);
    if (entries.empty()) return 0;
    if (!duk_is_object(ctx, 0)) return duk_type_error(ctx, "parseSipRoute needs a list");
    auto index = static_cast<duk_uarridx_t>(duk_get_length(ctx, 0));
    for (const str& entry : entries) {
        js_push_str(ctx, entry);
        duk_put_prop_index(ctx, 0, index++);
    }
    return 0;
}
