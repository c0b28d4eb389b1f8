// The top Via comes from the peer: every part of it may be missing or
// malformed, so each rule falls back to the default ports and an unknown
// protocol leads to no step at all rather than a guess.
#include "sip/response_route.h"

#include "core/address_text.h"
#include "core/log.h"
#include "core/quoted_text.h"
#include "net/ip_adr.h"

namespace {

str default_port(const str& transport) { return transport == "tls" ? str("5061") : str("5060"); }

str route_step(const char* kind, const str& transport, const str& host, const str& port) {
    return str(kind) + " " + transport + " " + host + " " + port;
}

str concrete_step(const str& transport, const str& host, const str& port) {
    return transport + " " + host + " " + port;
}

bool known_transport(const str& t) { return t == "udp" || t == "tcp" || t == "tls"; }

// The steps for a host of the Via: an address is already the next hop (the
// address steps would only hand it on unchanged), a name is resolved.
void add_host_steps(response_route& route, const str& transport, const str& host, const str& port) {
    if (!is_host_name(host)) {
        route.steps.push_back(concrete_step(transport, host, port));
        return;
    }
    route.steps.push_back(route_step("aaaa", transport, host, port));
    route.steps.push_back(route_step("a", transport, host, port));
}

}  // namespace

response_route response_route_steps(const str& top_via, const str& connection_key) {
    response_route route;
    str via = top_via.trim_set(whitespace_str);
    int blank = 0;
    while (blank < via.length() && whitespace_str.find_char(via.at(blank)) < 0) ++blank;
    str protocol = via.left(blank);
    str rest = via.substr(blank, via.length() - blank).trim_left_set(whitespace_str);
    int semicolon = rest.find_char(';');
    str sent_by = semicolon < 0 ? rest : rest.left(semicolon);
    str params = semicolon < 0 ? str() : rest.substr(semicolon + 1, rest.length() - semicolon - 1);
    str received = get_param_value(params, str("received"), ';');
    str maddr = get_param_value(params, str("maddr"), ';');
    str rport = get_param_value(params, str("rport"), ';');
    str sent_by_port = split_port(sent_by);

    for (const char* t : {"udp", "tcp", "tls"})
        if (protocol.equals_nocase(str("SIP/2.0/") + t)) route.transport = str(t);
    if (route.transport.empty()) {
        log_message(log_category::sip, 0, "Unsupported transport layer in %s", format_arg_str(protocol));
        route.transport = protocol.field(3, '/');
    }
    const str& transport = route.transport;
    str port = sent_by_port.empty() ? default_port(transport) : sent_by_port;
    if (!rport.empty()) port = rport;

    if (!connection_key.empty() && (transport == "tcp" || transport == "tls")) {
        route.steps.push_back(concrete_step(transport, split_host(connection_key), split_port(connection_key)));
    } else if (!maddr.empty()) {
        add_host_steps(route, transport, maddr, port.is_integer() ? port : str("5060"));
    } else if (!received.empty()) {
        str received_port = sent_by_port.is_integer() ? sent_by_port : str("5060");
        if (!rport.empty()) received_port = rport;
        if (!transport.empty()) route.steps.push_back(concrete_step(transport, received, received_port));
    } else if (known_transport(transport)) {
        add_host_steps(route, transport, split_host(sent_by), port);
    } else {
        log_message(log_category::sip, 5, "Unsupported transport layer %s", format_arg_str(top_via));
    }
    return route;
}
