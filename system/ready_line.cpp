#include "system/ready_line.h"

#include <vector>

#include "core/format.h"
#include "core/log.h"
#include "crypto/certificate.h"
#include "crypto/certificate_store.h"
#include "crypto/tls.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "system/first_credentials.h"
#include "system/process.h"

namespace {
struct web_port_seen {
    bool tls;
    str address;
    int32_t port;
};

bool is_any_address(const str& address) {
    for (int i = 0; i < address.length(); ++i)
        if (address.at(i) != 0) return false;
    return true;
}

// The one port a person opens: the first secure web port, else the first
// plain one; nothing when neither is open.
const web_port_seen* chosen_port(const std::vector<web_port_seen>& ports) {
    for (bool tls : {true, false})
        for (const web_port_seen& p : ports)
            if (p.tls == tls) return &p;
    return nullptr;
}

// Whether the certificate that a browser gets for the host (a name it
// asks for, or an address, for which a browser asks for no name) names it.
bool certificate_names(const str& host) {
    const str address = ip_literal(host);
    const certificate own = certificate_store_get(str("domain"), address.empty() ? host : str(), false);
    if (!address.empty()) {
        for (const str& named : x509_alt_names(own.extensions(), 0x87))
            if (named == address) return true;
        return false;
    }
    std::vector<str> names = x509_alt_names(own.extensions(), 0x82);
    if (names.empty()) names = x509_names(own.subject_der(), str());
    for (const str& name : names)
        if (tls_name_matches(name, host)) return true;
    return false;
}

// "Ready: open https://localhost:8443/ or https://192.0.2.7:8443/ in a
// browser", then the password file when one is given.  A secure port is
// offered only at the hosts that the certificate in use names: a browser
// refuses the others.
str ready_line_text(const std::vector<web_port_seen>& ports, const std::set<str>& host_addresses,
                    const str& password_file) {
    str line;
    const web_port_seen* port = chosen_port(ports);
    if (port == nullptr) {
        line = str("Ready; no web port is open");
    } else {
        std::vector<str> hosts;
        if (is_any_address(port->address)) {
            hosts.push_back(str("localhost"));
            for (const str& address : host_addresses) {
                const str bytes = parse_ip_address(address);
                if (!bytes.empty() && !is_any_address(bytes) && !is_loopback(bytes)) hosts.push_back(address);
            }
        } else {
            hosts.push_back(ip_bytes_to_string(port->address, true));
        }
        const size_t all_hosts = hosts.size();
        if (port->tls) std::erase_if(hosts, [](const str& host) { return !certificate_names(host); });
        str urls;
        for (const str& host : hosts) {
            if (!urls.empty()) urls += " or ";
            urls += str("%s://%s:%d/", format_arg_cstr(port->tls ? "https" : "http"), format_arg_str(host),
                        format_arg_int(port->port));
        }
        if (hosts.empty())
            line = str("Ready: the certificate in use names none of this host's addresses");
        else
            line = str("Ready: open %s in a browser", format_arg_str(urls));
        if (hosts.size() < all_hosts)
            line += str("; the README's first steps tell how to reach the server from another machine");
    }
    if (!password_file.empty())
        line += str("; the administrator's password is in %s", format_arg_str(password_file));
    return line;
}
}  // namespace

void report_ready(const std::set<str>& host_addresses, bool first_start) {
    std::vector<web_port_seen> ports;
    for (const listener_entry& l : listener_list())
        if (l.type == listener_protocol::web && l.fd() >= 0) ports.push_back({l.tls, l.address(), l.port()});
    str password_file;
    if (first_start) {
        str dir = working_directory();
        password_file = dir.empty() ? str(admin_password_file)
                                    : str("%s/%s", format_arg_str(dir), format_arg_cstr(admin_password_file));
    }
    log_message(log_category::general, 1, ready_line_text(ports, host_addresses, password_file));
}
