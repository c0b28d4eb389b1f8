#include "script/natives/sax_natives.h"

#include <algorithm>

#include "script/js_values.h"
#include "script/sax_feed.h"

namespace {

// The keys of the state object, in the order they are saved.
struct text_key {
    const char* name;
    str sax_state::*field;
};
constexpr text_key text_keys[] = {
    {"textNode", &sax_state::text_node},
    {"sgmlDecl", &sax_state::sgml_decl},
    {"tagName", &sax_state::tag_name},
    {"procInstName", &sax_state::proc_inst_name},
    {"procInstBody", &sax_state::proc_inst_body},
    {"cdata", &sax_state::cdata},
    {"comment", &sax_state::comment},
    {"doctype", &sax_state::doctype},
    {"attribName", &sax_state::attrib_name},
    {"attribValue", &sax_state::attrib_value},
    {"entity", &sax_state::entity},
};

int32_t int_key(duk_context* ctx, const char* name) {
    duk_get_prop_string(ctx, 0, name);
    int32_t value = duk_is_number(ctx, -1) ? duk_get_int(ctx, -1) : 0;
    duk_pop(ctx);
    return value;
}

bool bool_key(duk_context* ctx, const char* name) {
    duk_get_prop_string(ctx, 0, name);
    bool value = duk_is_boolean(ctx, -1) && duk_get_boolean(ctx, -1);
    duk_pop(ctx);
    return value;
}

sax_state load_state(duk_context* ctx) {
    sax_state s;
    s.state = int_key(ctx, "state");
    for (const text_key& key : text_keys) s.*key.field = js_prop_str(ctx, 0, key.name);
    s.return_state = int_key(ctx, "returnState");
    s.entity_state = int_key(ctx, "entityState");
    s.saw_root = bool_key(ctx, "sawRoot");
    s.closed_root = bool_key(ctx, "closedRoot");
    s.q = static_cast<uint8_t>(int_key(ctx, "q"));
    duk_get_prop_string(ctx, 0, "tags");
    if (duk_is_array(ctx, -1)) {
        auto count = std::min<duk_size_t>(duk_get_length(ctx, -1), sax_tag_limit);
        for (duk_size_t i = 0; i < count; ++i) {
            duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
            s.tags.push_back(js_value_str(ctx, -1));
            duk_pop(ctx);
        }
    }
    duk_pop(ctx);
    return s;
}

void push_state(duk_context* ctx, const sax_state& s) {
    duk_push_object(ctx);
    js_set_prop_int(ctx, -1, "state", s.state);
    for (const text_key& key : text_keys) js_set_prop_str(ctx, -1, key.name, s.*key.field);
    js_set_prop_int(ctx, -1, "returnState", s.return_state);
    js_set_prop_int(ctx, -1, "entityState", s.entity_state);
    js_set_prop_bool(ctx, -1, "sawRoot", s.saw_root);
    js_set_prop_bool(ctx, -1, "closedRoot", s.closed_root);
    js_set_prop_int(ctx, -1, "q", s.q);
    js_push_str_array(ctx, s.tags);
    duk_put_prop_string(ctx, -2, "tags");
}

// Calls the function at index 2 for each event.
class script_handler final : public sax_handler {
public:
    explicit script_handler(duk_context* ctx) : ctx_(ctx), callable_(duk_is_function(ctx, 2)) {}

    void event(sax_event e, const str& a, const str& b) override {
        if (!callable_) return;
        const sax_event_row& row = sax_event_rows[static_cast<int>(e)];
        duk_dup(ctx_, 2);
        duk_push_undefined(ctx_);
        duk_push_string(ctx_, row.name);
        if (row.values > 0) js_push_str(ctx_, a);
        if (row.values > 1) js_push_str(ctx_, b);
        duk_pcall_method(ctx_, 1 + row.values);
        duk_pop(ctx_);
    }

private:
    duk_context* ctx_;
    bool callable_;
};

}  // namespace

duk_ret_t js_sax_write(duk_context* ctx) {
    duk_require_object_coercible(ctx, 0);
    duk_require_string(ctx, 1);
    sax_state s = load_state(ctx);
    script_handler handler(ctx);
    sax_feed(s, js_value_str(ctx, 1), handler);
    push_state(ctx, s);
    return 1;
}
