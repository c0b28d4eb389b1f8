/*
 * Fills the map of names and values that a trunk's header templates draw on for one outgoing call.
 * build_header_variables runs one step per subject (destination, domain, extension, trunk, call,
 * name-addr families, caller ID, location), and they all write into the same map. Later steps read
 * values that earlier ones stored, so their order is part of the result. Numbers pass through
 * format_trunk_number to get the trunk's style, and the caller ID comes from trunk_caller_id.
 * Indexing the map with a name that is not there yet adds an empty entry, so a step moved too
 * early yields blanks and no error.
 */
#include "trunks/header_variables.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "calls/call_account_services.h"
#include "calls/emergency_numbers.h"
#include "db/location_columns.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "sip/name_addr.h"
#include "trunks/caller_id_assignment.h"

namespace {

// Row 0 stands for "none" and gives empty text, so the steps can ask for columns of a missing
// account or leg without testing first.
str column(table_id table, int32_t row, const char* name) {
    return row > 0 ? memory_table(table).get(row, str(name)) : str();
}

// Templates compare these exact words, as in `{if fax true}`.
str truth(bool value) { return str(value ? "true" : "false"); }

void set(header_variables& v, const char* name, const str& value) { v[str(name)] = value; }
void set(header_variables& v, const str& name, const str& value) { v[name] = value; }

// The number styled by the trunk's own style, and in the four fixed styles
// under the name's "-e164", "-nanpa", "-plus" and "-row".
void set_styled(header_variables& v, int32_t trunk, const char* name, const str& number) {
    set(v, name, format_trunk_number(trunk, column(table_id::trunks, trunk, "glob"), number));
    // For the name "ani" this adds ani-e164, ani-nanpa, ani-plus and ani-row next to ani itself.
    // The "-e164" form uses the style "noplus".
    constexpr const char* styles[][2] = {{"noplus", "-e164"}, {"nanpa", "-nanpa"}, {"plus", "-plus"}, {"row", "-row"}};
    for (const auto& [style, ending] : styles)
        set(v, str(name) + str(ending), format_trunk_number(trunk, str(style), number));
}

// The display name is quoted even when it is empty, which gives `"" <uri>`.
str quoted_name_addr(const str& display, const str& uri) {
    return str("\"") + escape_quoted(display) + str("\" <") + uri + str(">");
}

// A stored location number is accepted only if its row still exists and belongs to the call's
// domain, so one domain's location is not shown on another's call.
bool location_in_domain(int32_t location, int32_t domain) {
    return location > 0 && memory_table(table_id::locations).exists(location) &&
           column(table_id::locations, location, "domain") == str(domain, 0);
}

// "open" and "close" are how a template prints a literal brace, since values are not expanded
// again.
void add_destination(const trunk_call_request& q, header_variables& v) {
    set(v, "open", str("{"));
    set(v, "close", str("}"));
    set(v, "replacement", q.destination);
    sip_uri destination(q.destination);
    str global = call_to_global_number(q.domain, destination.get_user());
    set(v, "global-uri-number", global);
    str local = format_trunk_number(q.trunk, column(table_id::trunks, q.trunk, "glob"), global);
    set(v, "local-uri-number", local);
    // Only the user part is replaced; "replacement" above keeps the destination as it was given.
    destination.set_user(local);
    set(v, "request-uri", destination.to_string());
}

void add_domain(const trunk_call_request& q, header_variables& v) {
    set(v, "domain", domain_name(q.domain));
    set(v, "domain-display", column(table_id::domains, q.domain, "display"));
    set(v, "domain-param1", column(table_id::domains, q.domain, "parm1"));
    set(v, "domain-param2", column(table_id::domains, q.domain, "parm2"));
    set(v, "domain-param3", column(table_id::domains, q.domain, "parm3"));
    set_styled(v, q.trunk, "dom-ani", column(table_id::domains, q.domain, "ani"));
}

void add_extension(const trunk_call_request& q, header_variables& v) {
    // The users table spells these columns "param", the domains table "parm"; the variables take
    // the users' spelling.
    const char* params[][2] = {{"param1", "parm1"}, {"param2", "parm2"}, {"param3", "parm3"}};
    if (q.account != 0 && memory_table(table_id::users).exists(q.account)) {
        set(v, "ext-user", account_name(q.account));
        set(v, "ext-uri", account_sip_uri(q.account));
        set(v, "ext-display", account_display_name(q.account));
    } else {
        // Without a user row, the From of the call supplies the user, URI and display name.
        name_addr from(column(table_id::cobjs, q.call, "from"));
        set(v, "ext-user", from.uri().get_user());
        set(v, "ext-uri", from.uri().to_string());
        set(v, "ext-display", from.display_name());
    }
    for (const auto& [own, domain_column] : params) {
        str value = column(table_id::users, q.account, own);
        // An extension's empty parameter falls back to the domain's. With account 0 the first
        // lookup is empty, so the domain's value is used.
        if (value.empty()) value = column(table_id::domains, q.domain, domain_column);
        set(v, str("ext-") + str(own), value);
    }
    // Makes the same request as add_trunk_caller_id, and needs the called number that
    // add_destination stored.
    caller_id id = trunk_caller_id(q, v[str("global-uri-number")]);
    set(v, "ext-ani-raw", id.number);
    set(v, "ext-ani-cnam", id.display);
    set_styled(v, q.trunk, "ext-ani", id.number);
    set(v, "ext", quoted_name_addr(v[str("ext-display")], v[str("ext-uri")]));
}

void add_trunk(const trunk_call_request& q, header_variables& v) {
    auto trunk = [&](const char* name) { return column(table_id::trunks, q.trunk, name); };
    set(v, "trunk-account", trunk("reg_account"));
    set(v, "trunk-password", trunk("reg_pass"));
    set(v, "trunk-display", trunk("reg_display"));
    set(v, "trunk-user", trunk("reg_user"));
    set(v, "trunk-uuid", trunk("uuid"));
    str registrar = trunk("reg_registrar");
    set(v, "trunk-registrar", registrar);
    set(v, "trunk-host", registrar.empty() ? str() : split_host(registrar));
    set(v, "trunk-port", split_port(registrar));
    set(v, "trunk-outbound-proxy", trunk("outbound_proxy"));
    set(v, "trunk-ani", trunk("remote_party"));
    str user = trunk("reg_user");
    // No scheme is added here: user u and registrar r give u@r. generate_trunk_header puts in
    // "sip" when the finished header has none.
    str uri = user.empty() ? registrar : user + str("@") + registrar;
    set(v, "trunk-uri", uri);
    str display = trunk("reg_display");
    set(v, "trunk", uri.empty() ? str() : display.empty() ? str("<") + uri + str(">") : quoted_name_addr(display, uri));
}

void add_call(const trunk_call_request& q, header_variables& v) {
    int32_t leg = column(table_id::cobjs, q.call, "leg").to_int();
    str flag = column(table_id::cobjs, q.call, "flag");
    // An emergency call reports disa, fax and clip as "false" whatever its flag or the blocked
    // setting says, so templates that test these treat it as a plain call.
    bool emergency = is_emergency_call(q.call);
    set(v, "icid-value", column(table_id::trunks, q.trunk, "icid"));
    // The transport puts the socket's local address in place of this.
    set(v, "ip-address", str("{x-pre-adr}"));
    set(v, "orig-ioi", v[str("domain")]);
    set(v, "from-trunk", truth(!column(table_id::legs, leg, "trunk").empty()));
    set(v, "from-extension", truth(!column(table_id::legs, leg, "ext").empty()));
    set(v, "disa", truth(flag == "disa" && !emergency));
    set(v, "fax", truth(flag == "fax" && !emergency));
    set(v, "clip", truth(q.blocked && !emergency));
    set(v, "emergency", truth(emergency));
    set(v, "in-reply-to", column(table_id::legs, leg, "cid"));
}

void add_name_addr_families(const trunk_call_request& q, header_variables& v) {
    int32_t leg = column(table_id::cobjs, q.call, "leg").to_int();
    add_name_addr_variables(str("from"), column(table_id::cobjs, q.call, "from"), v, q.call, q.trunk, str(), false);
    // The number is passed as a reference into the map that the callee is filling. std::map keeps
    // such references valid while entries are added; a container that moves its elements would
    // not.
    add_name_addr_variables(str("to"), column(table_id::cobjs, q.call, "to"), v, q.call, q.trunk,
                            v[str("global-uri-number")], true);
    for (const char* family : {"ppi", "pai", "rpi"})
        add_name_addr_variables(str(family), column(table_id::legs, leg, family), v, q.call, q.trunk, str(), false);
}

void add_trunk_caller_id(const trunk_call_request& q, header_variables& v) {
    caller_id id = trunk_caller_id(q, v[str("global-uri-number")]);
    set(v, "ani-raw", id.number);
    // Has to run before the From is built below, which reads "ani" back from the map.
    set_styled(v, q.trunk, "ani", id.number);
    set(v, "ani-cnam", id.display);
    // This replaces the plain "from" that the name-addr family stored. The other members, such as
    // from-display and from-uri, still describe the call's own From.
    name_addr from;
    from.set_display_name(id.display);
    // A trunk that registers nowhere (a gateway) is reached as the domain.
    str host = column(table_id::trunks, q.trunk, "reg_registrar");
    if (host.empty()) host = v[str("domain")];
    from.set_uri(sip_uri(str("sip"), v[str("ani")], host, str()));
    set(v, "from", from.format());
}

void add_location(const trunk_call_request& q, header_variables& v) {
    set(v, "location", str("false"));
    // A call without an account gets no location, not even the domain's default.
    int32_t location = q.account != 0 ? account_location(q.domain, q.account) : 0;
    // The location-* names then stay missing, not empty, and a tag naming one would appear in the
    // header as written. Templates can guard them with `{if location true}`.
    if (location == 0) return;
    set(v, "location", str("true"));
    for (const char* name : location_text_columns)
        set(v, str("location-") + str(name), column(table_id::locations, location, name));
    str url = column(table_id::locations, location, "url");
    set(v, "location-url", url);
    // Set only for an emergency call on a trunk with "pidflo" "true" and a location that has a
    // URL; otherwise the name is missing.
    if (is_emergency_call(q.call) && column(table_id::trunks, q.trunk, "pidflo") == "true" && !url.empty())
        set(v, "location-geo", url);
}

}  // namespace

// An empty value still gets a -uri, a -noclip and the prefix entry, built from whatever number is
// chosen below. The empty -uri-raw is what tells a template that the identity was absent.
void add_name_addr_variables(const str& prefix, const str& value, header_variables& v, int32_t call, int32_t trunk,
                             const str& number, bool use_number) {
    auto name = [&](const char* ending) { return prefix + str(ending); };
    name_addr address(value);
    const sip_uri& uri = address.uri();
    str scheme = uri.get_scheme().empty() ? str("sip") : uri.get_scheme();
    str glob = column(table_id::trunks, trunk, "glob");
    set(v, name("-display"), address.display_name());
    set(v, name("-scheme"), scheme);
    set(v, name("-user-raw"), uri.get_user());
    set(v, name("-user"), format_trunk_number(trunk, glob, uri.get_user()));
    str host = uri.host_lowercase();
    set(v, name("-host"), host);
    set(v, name("-hostport"), uri.get_port().empty() ? host : host + str(":") + uri.get_port());
    set(v, name("-uri-raw"), value.empty() ? str() : uri.to_string());
    str family_number;
    int32_t leg = column(table_id::cobjs, call, "leg").to_int();
    // The family's number is, in this order, the number passed in, the From user of a leg that
    // came in over a trunk (unless "disa" is "true"), or the address's own user. The second case
    // reads "disa", so add_call has to run before.
    if (use_number) {
        family_number = format_trunk_number(trunk, glob, number);
        set(v, name("-number"), family_number);
    } else if (!column(table_id::legs, leg, "trunk").empty() && v[str("disa")] != "true") {
        // A call from outside sent out again presents the outside caller.
        family_number = format_trunk_number(trunk, glob, name_addr(column(table_id::legs, leg, "from")).uri().get_user());
    } else {
        family_number = v[name("-user")];
    }
    set(v, name("-port"), str());
    // The port is empty on purpose of the -port entry above, so the built URI has none; the
    // address's own port shows in -hostport.
    sip_uri built(scheme, family_number, host, v[name("-port")]);
    built.set_parameter(str("user"), str("phone"));
    str noclip = quoted_name_addr(address.display_name(), built.to_string());
    set(v, name("-uri"), built.to_string());
    set(v, name("-noclip"), noclip);
    set(v, prefix, noclip);
}

caller_id trunk_caller_id(const trunk_call_request& q, const str& destination) {
    caller_id_request r;
    r.domain = q.domain;
    r.account = q.account;
    r.trunk = q.trunk;
    r.call = q.call;
    r.emergency = is_emergency_call(q.call);
    r.blocked = q.blocked;
    r.destination = destination;
    caller_id id;
    check_ani_assignment(r, id);
    return id;
}

int32_t account_location(int32_t domain, int32_t account) {
    // Only extensions have a location of their own. If it is row 7 but that row belongs to another
    // domain, it is passed over and the domain's default is tried under the same test.
    if (account_is_extension(account)) {
        int32_t own = column(table_id::users, account, "location").to_int();
        if (location_in_domain(own, domain)) return own;
    }
    int32_t fallback = column(table_id::domains, domain, "default_location").to_int();
    return location_in_domain(fallback, domain) ? fallback : 0;
}

void build_header_variables(const trunk_call_request& request, header_variables& variables) {
    // Goes first: the extension, the "to" family and the caller ID all read "global-uri-number".
    add_destination(request, variables);
    add_domain(request, variables);
    add_extension(request, variables);
    add_trunk(request, variables);
    // Needs "domain" from add_domain for orig-ioi, and supplies "disa" to the families.
    add_call(request, variables);
    add_name_addr_families(request, variables);
    // Has to follow the families, or their "from" would overwrite the chosen caller ID.
    add_trunk_caller_id(request, variables);
    add_location(request, variables);
}
