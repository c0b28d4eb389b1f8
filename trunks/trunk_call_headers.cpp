/*
 * Works out the header values of one outgoing trunk call, either from the answer of an installed
 * script hook or by expanding the trunk's template columns over the call's variables.
 * `build_trunk_headers` empties the output, takes one of these two ways and then puts the result
 * through `drop_unsafe`, so script text and template text meet the same last test. Row values are
 * read from the in-memory tables by column name. The only state kept between calls is the table of
 * hooks, which an installer fills through `trunk_header_services_to_install`.
 */
#include "trunks/trunk_call_headers.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "calls/call_account_services.h"
#include "calls/emergency_numbers.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

trunk_header_services services;

// A row of 0 or below means there is none and reads as empty text without touching the table, so
// callers need not test the trunk, call or location first.
str th_column(table_id table, int32_t row, const char* name) {
    return row > 0 ? memory_table(table).get(row, str(name)) : str();
}

str trunk_column(int32_t trunk, const char* name) { return th_column(table_id::trunks, trunk, name); }

// A text such as "sips:..." keeps its own scheme. The result is always the parsed URI written out
// again, so its spelling may differ from the input.
str with_sip_scheme(const str& text) {
    sip_uri uri(text);
    if (uri.get_scheme().empty()) uri.set_scheme(str("sip"));
    return uri.to_string();
}

// False when the script host refused the trunk's script (its own rules
// apply then).
bool from_script(const trunk_call_request& q, trunk_headers& out) {
    // The caller id is chosen with the global form of the dialled number, while the script
    // receives the user part as dialled.
    str user = sip_uri(q.destination).get_user();
    caller_id id = trunk_caller_id(q, call_to_global_number_trunk(q.domain, q.trunk, user));
    // True keeps the templates from running: a trunk with a script but no script host sends empty
    // values, not template ones.
    if (!services.js_trunk_call_headers) return true;
    trunk_script_answer answer = services.js_trunk_call_headers(
        {q.trunk, q.account, q.call, q.blocked, q.destination, id.number, id.display, user});
    if (!answer.handled) return false;
    // The names are lower case because each answer key is lowered before the comparison.
    // Geolocation has no key here, so a trunk whose script handled the call sends none.
    const std::pair<const char*, str trunk_headers::*> keys[] = {
        {"from", &trunk_headers::from},
        {"to", &trunk_headers::to},
        {"p-asserted-identity", &trunk_headers::pai},
        {"p-preferred-identity", &trunk_headers::ppi},
        {"remote-party-id", &trunk_headers::rpid},
        {"privacy", &trunk_headers::privacy},
        {"p-charging-vector", &trunk_headers::charging_vector},
        {"uri", &trunk_headers::request_uri},
        {"other", &trunk_headers::other},
        {"diversion", &trunk_headers::diversion},
        {"outbound", &trunk_headers::outbound},
    };
    // Keys that match no name are ignored. If two keys differ only in case, both match and the one
    // later in the map's order stays.
    for (const auto& [key, value] : answer.values)
        for (const auto& [name, member] : keys)
            if (key.to_lower() == name) out.*member = value;
    return true;
}

void log_variables(const trunk_call_request& q, const header_variables& v) {
    bool global = log_enabled(log_category::trunk, 9);
    bool own = q.domain > 0 && log_enabled_domain(log_category::trunk, 9, q.domain);
    if (!global && !own) return;
    str detail("{\n");
    bool first = true;
    for (const auto& [name, value] : v) {
        // Keeps the trunk's password out of the log. The skip comes before the comma handling, so
        // it leaves no stray separator even when this is the first variable.
        if (name == "trunk-password") continue;
        if (!first) detail += ",\n";
        first = false;
        detail += str("  %j:%j", format_arg_str(name), format_arg_str(value));
    }
    detail += "\n}";
    str text("Variables for %s", format_arg_str(trunk_column(q.trunk, "name")));
    if (global) log_add_message_global(log_category::trunk, 9, q.domain, text, detail);
    if (own) log_add_message_domain(log_category::trunk, 9, q.domain, text, detail);
}

// The call's Diversion with the trunk's registrar as host and, when its user
// is an account of the domain with a caller number, that number in the
// trunk's style.
str diversion_for_trunk(const trunk_call_request& q) {
    // An empty column returns at once, so no header is made up for a call that was not diverted.
    str diversion = th_column(table_id::cobjs, q.call, "diversion");
    if (diversion.empty()) return diversion;
    name_addr value(diversion);
    sip_uri uri = value.uri();
    uri.set_host(trunk_column(q.trunk, "reg_registrar"));
    // The stored port belonged to the host just replaced; left in, it would be sent with the
    // registrar's name.
    uri.set_port(str());
    // Zero means that the user is no account of the domain. Then, as with an account that has no
    // number, the user part stays as it was.
    int32_t account = find_account(q.domain, uri.get_user());
    str ani = account != 0 ? account_ani(account) : str();
    if (!ani.empty()) uri.set_user(format_trunk_number(q.trunk, trunk_column(q.trunk, "glob"), ani));
    value.set_uri(uri);
    return value.to_string();
}

// An ordinary call leaves without a value or a log line. An emergency call gets the location's URL
// only if the trunk's "pidflo" is "true"; any other setting returns silently. The log line is
// reached by an emergency call whose account has no location, or whose location has an empty URL.
void geolocation(const trunk_call_request& q, trunk_headers& out) {
    if (q.account == 0) return;
    int32_t location = account_location(q.domain, q.account);
    bool emergency = is_emergency_call(q.call);
    if (location == 0) {
        if (!emergency) return;
    } else {
        if (!emergency || trunk_column(q.trunk, "pidflo") != "true") return;
        str url = th_column(table_id::locations, location, "url");
        if (!url.empty()) {
            out.geolocation = str("<") + url + str(">");
            return;
        }
    }
    log_domain_message(log_category::general, 1, q.domain, "Could not find geolocation for emergency call from user %s",
                       format_arg_str(account_name(q.account)));
}

void from_templates(const trunk_call_request& q, trunk_headers& out) {
    header_variables v;
    build_header_variables(q, v);
    out.from = generate_trunk_header(q.trunk, v, str("\"{from-display}\" <{from-uri}>"), "hf");
    out.to = generate_trunk_header(q.trunk, v, str("\"{to-display}\" <{to-uri}>"), "ht");
    out.pai = generate_trunk_header(q.trunk, v, str(), "hpai");
    out.ppi = generate_trunk_header(q.trunk, v, str(), "hppi");
    out.rpid = generate_trunk_header(q.trunk, v, str(), "hrpi");
    log_variables(q, v);
    out.privacy = expand_header_template(v, trunk_column(q.trunk, "hpr"));
    out.charging_vector = expand_header_template(v, trunk_column(q.trunk, "hcv"));
    str user_defined = trunk_column(q.trunk, "user_defined_hdr");
    if (!user_defined.empty()) out.other = expand_header_template(v, user_defined);
    str hd = trunk_column(q.trunk, "hd");
    // The two marks count only as the whole column value. The first passes the call's stored text
    // on unchanged, the second rewrites it for the trunk, other text is used as a template, and an
    // empty column sends no Diversion.
    if (hd == "{rfc}")
        out.diversion = th_column(table_id::cobjs, q.call, "diversion");
    else if (hd == "{rfc-trunk}")
        out.diversion = diversion_for_trunk(q);
    else if (!hd.empty())
        out.diversion = generate_trunk_header(q.trunk, v, str(), "hd");
    // Without a template the URI inside the call's "to" is used and its display name is left
    // behind.
    str hru = trunk_column(q.trunk, "hru");
    out.request_uri = hru.empty() ? name_addr(th_column(table_id::cobjs, q.call, "to")).uri().to_string()
                                  : with_sip_scheme(expand_header_template(v, hru));
    str proxy = trunk_column(q.trunk, "outbound_proxy");
    if (!proxy.empty()) out.outbound = with_sip_scheme(proxy);
    geolocation(q, out);
}

// The scan runs to the text's length, so a NUL in the middle is found and does not end it. Empty
// text passes.
bool line_safe(const str& value) {
    for (int i = 0; i < value.length(); ++i) {
        int c = value.at(i);
        if (c == '\r' || c == '\n' || c == 0) return false;
    }
    return true;
}

// Drops every output that could end its header line early.
void drop_unsafe(const trunk_call_request& q, trunk_headers& out) {
    // Every member of `trunk_headers` has a row here; a new member needs one too, or it leaves
    // untested. Further header text is tested as one value, so a single line break drops all of
    // it.
    const std::pair<const char*, str trunk_headers::*> outputs[] = {
        {"From", &trunk_headers::from},
        {"To", &trunk_headers::to},
        {"P-Asserted-Identity", &trunk_headers::pai},
        {"P-Preferred-Identity", &trunk_headers::ppi},
        {"Remote-Party-ID", &trunk_headers::rpid},
        {"Privacy", &trunk_headers::privacy},
        {"P-Charging-Vector", &trunk_headers::charging_vector},
        {"Request-URI", &trunk_headers::request_uri},
        {"outbound proxy", &trunk_headers::outbound},
        {"further headers", &trunk_headers::other},
        {"Diversion", &trunk_headers::diversion},
        {"Geolocation", &trunk_headers::geolocation},
    };
    for (const auto& [name, member] : outputs) {
        if (line_safe(out.*member)) continue;
        (out.*member).clear();
        // Only the header and the trunk are named; the value stays out, as it would carry its line
        // break into the log.
        log_domain_message(log_category::trunk, 3, q.domain,
                           "Header %s for trunk %s not sent: its value holds a line break or NUL",
                           format_arg_cstr(name), format_arg_str(trunk_column(q.trunk, "name")));
    }
}

}  // namespace

trunk_header_services& trunk_header_services_to_install() { return services; }

void build_trunk_headers(const trunk_call_request& request, trunk_headers& out) {
    out = {};
    // A refused script returns before it writes any output, so the templates start from the
    // emptied values.
    if (trunk_column(request.trunk, "code").empty() || !from_script(request, out)) from_templates(request, out);
    drop_unsafe(request, out);
}

str destination_sip_uri(const str& text, int32_t domain) {
    // "201@" has its '@' at 3 and a length of 4; 4 < 4 fails, so the whole text becomes the user
    // part at the domain's name.
    int at = text.find_char('@');
    if (at >= 0 && at + 1 < text.length()) return with_sip_scheme(text);
    return sip_uri(str("sip"), text, domain_name(domain), str()).to_string();
}
