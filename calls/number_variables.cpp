#include "calls/number_variables.h"

#include "calls/call_account_services.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

action_url_services nv_services;

// The number forms derived from a global number g.
str e164_form(const str& g) { return g.at(0) == '+' ? g.mid(1) : g; }
// "-ani-nanpa" and "-ani-row" drop g's first character without testing it.
str nanpa_form(const str& g) {
    if (g.left(2) == "+1") return g.mid(2);
    return str("011") + g.mid(1);
}
str row_form(const str& g) { return str("00") + g.mid(1); }

void add(action_variables& v, const str& prefix, const char* suffix, const str& value) {
    v[prefix + str(suffix)] = value;
}

// The forms shared by an address and the destination.
void add_number_forms(action_variables& v, int32_t domain, const str& prefix, const str& global) {
    add(v, prefix, "-ani", call_to_local_number(domain, global));
    add(v, prefix, "-ani-e164", e164_form(global));
    add(v, prefix, "-ani-nanpa", nanpa_form(global));
    add(v, prefix, "-ani-plus", global);
    add(v, prefix, "-ani-row", row_form(global));
}

void send(int32_t domain, const str& url, const action_variables& variables) {
    if (!url.empty() && nv_services.send_action_url) nv_services.send_action_url(domain, url, variables);
}

}  // namespace

action_url_services& action_url_services_to_install() { return nv_services; }

void set_ani_variables_for(action_variables& variables, int32_t domain, const str& prefix, const str& address) {
    name_addr a(address);
    str user = a.uri().get_user();
    variables[prefix] = address;
    add(variables, prefix, "-ani-raw", user);
    add_number_forms(variables, domain, prefix, call_to_global_number(domain, user));
    add(variables, prefix, "-display", a.display_name());
}

void set_ani_variables(int32_t call, int32_t leg, int32_t domain, const str& action_url, const str& destination,
                       bool loopback, int32_t trunk, int32_t account) {
    if (action_url.empty()) return;
    db_table& c = memory_table(table_id::cobjs);
    action_variables v;
    v[str("id")] = str(call, 0);
    set_ani_variables_for(v, domain, str("from"), c.get(call, str("from")));
    set_ani_variables_for(v, domain, str("to"), c.get(call, str("to")));
    v[str("callid")] = c.get(call, str("id"));
    v[str("domain")] = call_domain_name(domain);
    v[str("lang")] = c.get(call, str("lang"));
    v[str("clip")] = c.get(call, str("clip"));
    v[str("trunk")] = loopback ? str("lo") : memory_table(table_id::trunks).get(trunk, str("name"));
    v[str("extension")] = call_account_name(account);
    v[str("source")] = memory_table(table_id::legs).get(leg, str("source"));
    str target = call_to_global_number(domain, destination);
    v[str("target")] = target;
    add_number_forms(v, domain, str("target"), target);
    send(domain, action_url, v);
}

void send_connect_action_url(int32_t call, int32_t domain, int32_t group, int32_t extension) {
    db_table& c = memory_table(table_id::cobjs);
    action_variables v;
    v[str("id")] = str(call, 0);
    set_ani_variables_for(v, domain, str("from"), c.get(call, str("from")));
    set_ani_variables_for(v, domain, str("to"), c.get(call, str("to")));
    set_ani_variables_for(v, domain, str("orig-from"), c.get(call, str("ofrom")));
    set_ani_variables_for(v, domain, str("orig-to"), c.get(call, str("oto")));
    v[str("callid")] = c.get(call, str("id"));
    v[str("domain")] = call_domain_name(domain);
    v[str("lang")] = c.get(call, str("lang"));
    v[str("clip")] = c.get(call, str("clip"));
    v[str("group")] = call_account_name(group);
    v[str("extension")] = call_account_name(extension);
    send(domain, memory_table(table_id::users).get(extension, str("acturl_connect")), v);
    send(domain, memory_table(table_id::domains).get(domain, str("acturl_connect")), v);
}
