#include "provisioning/provisioning_addresses.h"

#include <set>
#include <vector>

#include "accounts/account_settings.h"
#include "accounts/web_links.h"
#include "core/address_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/net_settings.h"
#include "sip/sip_transmit.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {

const str trim_blanks(" \t\r\n");

struct listener_candidate {
    ip_adr address;
    bool wildcard;
};

// The local address towards the device as text, a replaced IPv4 address
// by its public counterpart.
str local_address_text(const str& address) {
    str local = get_ip_adr(address);
    if (local.length() == 16) return ip_bytes_to_string(local, true);
    return ip_representation(ip_bytes_to_string(local, false));
}

bool is_any_address(const str& bytes) {
    for (int i = 0; i < bytes.length(); ++i)
        if (bytes.at(i) != 0) return false;
    return true;
}

str parameter_or_empty(const device_parameters& parameters, const char* name) {
    auto found = parameters.find(str(name));
    return found == parameters.end() ? str() : found->second;
}

}  // namespace

str provisioning_host(int32_t domain, const str& address) {
    str fixed = ctrl_read_registry(setting_provaddress);
    if (ctrl_read_registry(setting_provision_domain_name) == "true" && !fixed.empty()) return fixed;
    str scheme, host, port;
    if (domain_https_host(domain, scheme, host, port)) return host;
    str redirect = ctrl_read_registry(setting_provredirect).from_field(1, ':').trim_left('/');
    if (!redirect.empty()) return redirect;
    return local_address_text(address);
}

ip_adr sip_listen_address(int setting, const str& address) {
    std::vector<listener_candidate> candidates;
    std::list<str> words = split_words(ctrl_read_registry(setting), ' ');
    for (const str& word : words) {
        str port = split_port(word);
        if (port.empty()) {
            int32_t bare = word.to_int();
            if (net_ipv4_enabled)
                candidates.push_back({ip_adr::from_bytes(str(static_cast<unsigned char>(0), 4), bare), true});
            if (net_ipv6_enabled)
                candidates.push_back({ip_adr::from_bytes(str(static_cast<unsigned char>(0), 16), bare), true});
            continue;
        }
        ip_adr fixed = ip_adr::from_bytes(parse_ip_address(split_host(word)), port.to_int());
        if (words.size() == 1) return fixed;
        candidates.push_back({fixed, false});
    }
    if (candidates.empty()) return ip_adr();
    str local = get_ip_adr(address);
    for (const listener_candidate& c : candidates)
        if (!c.wildcard && c.address.address == local) return c.address;
    for (const listener_candidate& c : candidates)
        if (c.wildcard && c.address.address.length() == local.length())
            return ip_adr::from_bytes(local, c.address.port);
    return candidates.front().address;
}

ip_adr sip_listen_address_for_transport(const str& transport, const str& address) {
    if (transport == "tls") return sip_listen_address(setting_ip_sip_tls_port, address);
    if (transport == "tcp") return sip_listen_address(setting_ip_sip_tcp_port, address);
    return sip_listen_address(setting_ip_sip_udp_port, address);
}

bool select_sip_proxy(int32_t domain, int32_t account, const str& address, str& host, str& port, str& transport) {
    str rules = memory_table(table_id::domains).get(domain, str("prov_proxy")).trim_set(trim_blanks);
    for (const str& rule : split_words(rules, ' ')) {
        std::vector<str> parts = split(rule, '/');
        if (parts.size() < 3 || !address_in_networks(address, parts[0] + str("/") + parts[1])) continue;
        host = split_host(parts[2]);
        port = split_port(parts[2]);
        transport = parts.size() > 3 ? parts[3].to_lower() : str();
        log_domain_message(log_category::prov, 9, domain, "Setting transport layer to %s", format_arg_str(transport));
        return true;
    }
    str value = account != 0 ? get_account_setting(account, str("siptrans")) : str();
    if (!value.empty()) {
        transport = value.to_lower();
        log_domain_message(log_category::prov, 9, domain, "Setting user transport layer to %s",
                           format_arg_str(transport));
        return false;
    }
    value = domain != 0 ? memory_table(table_id::domains).get(domain, str("siptrans")) : str();
    if (!value.empty()) {
        transport = value.to_lower();
        log_domain_message(log_category::prov, 9, domain, "Setting domain transport layer to %s",
                           format_arg_str(transport));
        return false;
    }
    value = ctrl_read_registry(setting_siptrans);
    if (!value.empty()) {
        transport = value.to_lower();
        log_domain_message(log_category::prov, 9, domain, "Setting system transport layer to %s",
                           format_arg_str(transport));
    }
    return false;
}

str provisioning_url(int32_t domain, const device_parameters& parameters, const str& path, bool secure) {
    str scheme = parameter_or_empty(parameters, "http_scheme");
    str device = parameter_or_empty(parameters, "ip");
    if (scheme == "https://")
        return str("https://%s/%s", format_arg_str(parameter_or_empty(parameters, "http_host")), format_arg_str(path));
    if (scheme == "http://" && !secure)
        return str("http://%s/%s", format_arg_str(parameter_or_empty(parameters, "http_host")), format_arg_str(path));
    if (scheme == "http://") {
        str host = parameter_or_empty(parameters, "host");
        str bytes = is_host_name(host) ? str() : parse_ip_address(host);
        if (!bytes.empty() && !is_any_address(bytes)) host = provisioning_host(domain, device);
        int32_t port = get_http_port(1, device);
        if (port == 443) return str("https://%s/%s", format_arg_str(host), format_arg_str(path));
        return str("https://%s:%d/%s", format_arg_str(host), format_arg_int(port), format_arg_str(path));
    }
    return str("%s://%s:%d/%s", format_arg_str(str(secure ? "https" : "http")),
               format_arg_str(provisioning_host(domain, device)), format_arg_int(get_http_port(secure ? 1 : 0, device)),
               format_arg_str(path));
}

str filter_duplicate_parameters(int32_t domain, const str& text, secret_ranges& secrets) {
    str out, rest = text, previous;
    std::set<str> seen;
    int32_t position = 0;  // of the line in the original text
    int32_t removed = 0;   // bytes dropped before it
    while (!rest.empty()) {
        int lf = rest.find_char('\n');
        if (lf < 0) {
            out += rest;
            break;
        }
        str line = rest.left(lf + 1);
        rest = rest.mid(lf + 1);
        int32_t start = position;
        position += line.length();
        int equals = line.find_char('=');
        str name = equals < 0 ? str() : line.left(equals).trim_set(trim_blanks);
        bool keep_previous = equals < 0 || name.at(0) == '#' || name == previous ||
                             (name.left(9) == "security." && previous.left(9) == "security.");
        if (keep_previous) {
            out += line;
            continue;
        }
        previous = name;
        if (seen.insert(name).second) {
            out += line;
            continue;
        }
        log_domain_message(log_category::prov, 9, domain, "Filtering parameter %s", format_arg_str(name));
        secret_ranges moved;
        for (const auto& [at, length] : secrets) {
            if (at < start - removed) {
                moved[at] = length;
            } else if (at >= start - removed + line.length()) {
                moved[at - line.length()] = length;
            }
        }
        secrets = moved;
        removed += line.length();
    }
    return out;
}
