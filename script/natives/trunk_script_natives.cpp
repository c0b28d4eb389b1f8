#include "script/natives/trunk_script_natives.h"

#include <map>
#include <vector>

#include "accounts/account_names.h"
#include "core/log.h"
#include "db/schema.h"
#include "script/js_call_frame.h"
#include "script/js_host.h"
#include "script/js_values.h"
#include "script/natives/call_event_natives.h"
#include "sip/name_addr.h"

namespace {

constexpr int code_limit = 64;
constexpr int number_limit = 64;

// Trunk id to its context; contexts are never destroyed.
std::map<int32_t, duk_context*>& trunk_contexts() {
    static auto* contexts = new std::map<int32_t, duk_context*>;
    return *contexts;
}

str trunk_cell(int32_t trunk, const char* column) { return memory_table(table_id::trunks).get(trunk, str(column)); }

bool usable(const str& text, int limit, bool (*allowed)(char)) {
    if (text.empty() || text.length() > limit) return false;
    for (int i = 0; i < text.length(); ++i)
        if (!allowed(text.at(i))) return false;
    return true;
}

bool code_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

// The trunk's code when it names a script; empty for none (a refused code
// logged).
str script_code(int32_t trunk) {
    str code = trunk_cell(trunk, "code");
    if (code.empty() || usable(code, code_limit, code_char)) return code;
    log_message(log_category::trunk, 2, "Trunk script code of trunk %s refused",
                format_arg_str(trunk_cell(trunk, "name")));
    return str();
}

// The trunk's context with "trunks.js" loaded; null when the engine could
// not make one.
duk_context* trunk_context(int32_t trunk) {
    duk_context*& ctx = trunk_contexts()[trunk];
    if (!ctx) {
        ctx = js_create_context(js_context_kind::trunk);
        if (!ctx) return nullptr;
        js_load_script(ctx, str("polyfills.js"));
        js_load_script(ctx, str("promise.js"));
    }
    js_load_script(ctx, str("trunks.js"));
    return ctx;
}

// Every column of the trunk's row but the enciphered ones and "domain".
void push_settings(duk_context* ctx, int32_t trunk) {
    db_table& trunks = memory_table(table_id::trunks);
    std::map<str, str> row;
    trunks.get_row(trunk, row);
    duk_push_object(ctx);
    for (const auto& [column, value] : row)
        if (column != "domain" && !trunks.is_encrypted(column)) js_set_prop_str(ctx, -1, column, value);
}

// Calls the trunk script's global function with the request that `push`
// makes; `read` sees a result that is an object.
bool call_trunk_script(int32_t trunk, const str& code, const char* function, const char* escape,
                       const js_push_arguments& push, const js_read_result& read) {
    duk_context* ctx = trunk_context(trunk);
    if (!ctx) return false;
    str escape_text(escape, format_arg_str(code));
    js_callout callout{str("trunk-%s.js", format_arg_str(code)), str("Trunk header %s", format_arg_str(code)),
                       str("Trunk headers %s", format_arg_str(trunk_cell(trunk, "name"))), escape_text};
    return js_call_system(ctx, callout, js_call_form::global, function, push, [&](duk_context* c) {
        if (duk_is_object(c, -1)) read(c);
    });
}

// A header answer's value: a name-addr printed from {name, uri}, else the
// text (a value that is no string gives empty text).
str header_value(duk_context* ctx) {
    if (!duk_is_object(ctx, -1)) return js_value_str(ctx, -1);
    name_addr address = name_addr::from_uri(sip_uri(js_prop_str(ctx, -1, "uri")));
    address.set_display_name(js_prop_str(ctx, -1, "name"));
    return address.format();
}

}  // namespace

trunk_script_answer js_trunk_call_headers(const trunk_script_call& call) {
    trunk_script_answer answer;
    str code = script_code(call.trunk);
    if (code.empty()) return answer;
    answer.handled = true;
    auto push = [&](duk_context* ctx) {
        duk_push_object(ctx);
        js_call_object_json(ctx, call.call);
        duk_put_prop_string(ctx, -2, "cobj");
        duk_push_array(ctx);
        duk_uarridx_t index = 0;
        if (call.call > 0)
            for (int32_t leg : memory_table(table_id::legs).select(str("ref"), str(call.call, 0))) {
                js_leg_json(ctx, leg);
                duk_put_prop_index(ctx, -2, index++);
            }
        duk_put_prop_string(ctx, -2, "legs");
        push_settings(ctx, call.trunk);
        duk_put_prop_string(ctx, -2, "settings");
        js_set_prop_str(ctx, -1, "uri", call.destination);
        js_set_prop_str(ctx, -1, "ani", call.ani);
        js_set_prop_str(ctx, -1, "cnam", call.display);
        js_set_prop_str(ctx, -1, "number", call.destination_user);
        js_set_prop_bool(ctx, -1, "clip", call.blocked);
        js_set_prop_str(ctx, -1, "user", call.account > 0 ? account_name(call.account) : str());
        return 1;
    };
    call_trunk_script(call.trunk, code, "header", "JavaScript threw error for trunk headers %s", push,
                      [&](duk_context* ctx) {
                          duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
                          while (duk_next(ctx, -1, 1)) {
                              answer.values[js_value_str(ctx, -2)] = header_value(ctx);
                              duk_pop_2(ctx);
                          }
                          duk_pop(ctx);
                      });
    return answer;
}

bool js_trunk_number_headers(int32_t trunk, const trunk_number_query& query, trunk_numbers& out) {
    out = {};
    str code = script_code(trunk);
    if (code.empty()) return false;
    auto push = [&](duk_context* ctx) {
        duk_push_object(ctx);
        push_settings(ctx, trunk);
        duk_put_prop_string(ctx, -2, "settings");
        js_set_prop_str(ctx, -1, "uri", query.called);
        js_set_prop_str(ctx, -1, "to", query.to);
        js_set_prop_str(ctx, -1, "from", query.from);
        js_set_prop_str(ctx, -1, "pai", query.pai);
        js_set_prop_str(ctx, -1, "ppi", query.ppi);
        js_set_prop_str(ctx, -1, "rpi", query.rpi);
        return 1;
    };
    call_trunk_script(trunk, code, "number", "JavaScript threw error for trunk caller-ID %s", push,
                      [&](duk_context* ctx) {
                          out.called = js_prop_str(ctx, -1, "did");
                          out.calling = js_prop_str(ctx, -1, "ani");
                      });
    if (!usable(out.called, number_limit, printable) || !usable(out.calling, number_limit, printable)) out = {};
    return true;
}
