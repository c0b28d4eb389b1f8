/*
 * Turns script arguments into log lines and wraps the engine's JSON functions. Both log natives
 * clamp the level, cut overlong text and ask whether the category is enabled at that level before
 * they write. The plain log stays in one category without a domain, while the trace form picks its
 * category by name and may write to two logs.
 */
#include "script/natives/console_natives.h"

#include <algorithm>

#include "accounts/account_lookup.h"
#include "core/log.h"
#include "script/js_values.h"

namespace {

// The category names console.trace accepts, in the order they are tested;
// any other text selects SCRIPT.
struct category_name {
    const char* name;
    log_category category;
};
// Script names and internal names differ in places, such as "REGISTER", "TFTP" and "BILLING". The
// comparison is exact, so "sip" in lower case ends up in SCRIPT.
constexpr category_name trace_categories[] = {
    {"GENERAL", log_category::general}, {"ACME", log_category::acme},
    {"RPS", log_category::rps},         {"SIP", log_category::sip},
    {"MEDIA", log_category::media},     {"APP", log_category::app},
    {"EMAIL", log_category::email},     {"WEBSERVER", log_category::webserver},
    {"REGISTER", log_category::reg},    {"SNMP", log_category::snmp},
    {"TRUNK", log_category::trunk},     {"SOAP", log_category::soap},
    {"TFTP", log_category::prov},       {"WEBCLIENT", log_category::webclient},
    {"PSTN", log_category::pstn},       {"TLS", log_category::tls},
    {"LDAP", log_category::ldap},       {"PACKETS", log_category::packets},
    {"CONFIG", log_category::config},   {"DNS", log_category::dns},
    {"BILLING", log_category::bill},    {"CSTA", log_category::csta},
    {"CRM", log_category::crm},
};

log_category trace_category(const str& name) {
    for (const category_name& row : trace_categories)
        if (name == row.name) return row.category;
    return log_category::script;
}

str bounded(const str& text) { return text.length() > js_log_text_limit ? text.left(js_log_text_limit) : text; }

// Log levels run from 0 to 9.
int log_level_of(duk_context* ctx, duk_idx_t index) { return std::clamp(duk_get_int(ctx, index), 0, 9); }

}  // namespace

duk_ret_t js_console_log(duk_context* ctx) {
    int level = 5;
    str line;
    bool first = true;
    duk_idx_t count = duk_get_top(ctx);
    for (duk_idx_t i = 0; i < count; ++i) {
        // A number is a level only in first place; a later one fails the string check below.
        if (i == 0 && duk_is_number(ctx, 0)) {
            level = log_level_of(ctx, 0);
            continue;
        }
        // The line is written after the loop, so a bad argument throws before anything is logged.
        if (!duk_is_string(ctx, i)) {
            duk_push_string(ctx, "console.log without string argument");
            return duk_throw(ctx);
        }
        // Stops collecting once the limit is passed but goes on checking the types. The last piece
        // added may overshoot, which the final cut corrects.
        if (line.length() > js_log_text_limit) continue;
        // The flag, not the index, decides on the blank, because a level may occupy argument 0.
        if (!first) line += " ";
        line += js_value_str(ctx, i);
        first = false;
    }
    if (log_enabled(log_category::script, level))
        log_add_message_global(log_category::script, level, 0, bounded(line), str());
    return 0;
}

duk_ret_t js_console_trace(duk_context* ctx) {
    duk_idx_t count = duk_get_top(ctx);
    if (count <= 3) return 0;
    log_category category = trace_category(js_value_str(ctx, 0));
    // A level that is no number reads as 0; 12 becomes 9.
    int level = log_level_of(ctx, 1);
    int32_t domain = find_domain(js_value_str(ctx, 2));
    str text = bounded(js_value_str(ctx, 3));
    str attachment = count > 4 ? bounded(js_value_str(ctx, 4)) : str();
    if (log_enabled(category, level)) log_add_message_global(category, level, domain, text, attachment);
    // Tested apart from the global log, so a line can reach the domain's log while the global one
    // is off for that level.
    if (domain > 0 && log_enabled_domain(category, level, domain))
        log_add_message_domain(category, level, domain, text, attachment);
    return 0;
}

duk_ret_t js_json_stringify(duk_context* ctx) {
    // The encoder replaces the value in place, so it works on a duplicate that then becomes the
    // result.
    duk_dup(ctx, 0);
    duk_json_encode(ctx, -1);
    return 1;
}

duk_ret_t js_json_parse(duk_context* ctx) {
    duk_dup(ctx, 0);
    duk_json_decode(ctx, -1);
    return 1;
}
