// The template values of the device, the network around it and the
// system: the MAC, the addresses, ports and URLs by which the device
// reaches the system (each as the device at its own address must use it),
// the SIP proxy and backup server, time-zone and clock values, readable
// system settings, display formats and raw request values.
//
// "global" reads any setting the settings file keeps in clear; the
// enciphered ones (mail, CDR and trunk passwords, keys) read as empty, as
// a template may be changed by a domain's administrator and must not copy
// a system secret into a phone's file.
#include <algorithm>

#include "accounts/account_names.h"
#include "accounts/web_links.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/regex.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"
#include "provisioning/provisioning_addresses.h"
#include "provisioning/template_services.h"
#include "provisioning/template_value_tags.h"
#include "sip/sip_message.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {

str device_address(template_state& t) { return t.request_value(str("ip")); }

str port_text(const ip_adr& address) { return str(address.port, 0); }

// The listener's address and port as a device is told them: an IPv4
// address through the representation list, IPv6 in brackets.
str listener_text(const ip_adr& address) {
    str host = ip_bytes_to_string(address.address, true);
    if (address.address.length() == 4) host = address_representation(host);
    return host + str(":") + port_text(address);
}

// The value of the last mapping word (word 2 on, name=value) whose name is
// the transport (both lower-cased with `lower`); the transport itself
// without one.
str mapped_transport(const template_state& t, const str& transport, bool lower) {
    str out = transport;
    for (size_t i = 2; i < t.words.size(); ++i) {
        str word = lower ? t.words[i].to_lower() : t.words[i];
        int equals = word.find_char('=');
        if (equals >= 0 && word.left(equals) == transport) out = word.mid(equals + 1);
    }
    return out;
}

struct sip_proxy {
    str host, port, transport;
};

sip_proxy proxy_of(template_state& t) {
    sip_proxy p;
    select_sip_proxy(t.current_domain(), t.account, device_address(t), p.host, p.port, p.transport);
    return p;
}

// The transport of the outbound tags: the proxy's, checked against the
// spec of word 1 ("default:choice/choice").
str outbound_transport(template_state& t, const sip_proxy& p) {
    return choose_enumerated_value(p.transport, t.word(1));
}

void tag_mac(template_state& t) {
    str mac = t.request_value(str("mac"));
    if (mac.empty()) mac = str("000000000000");
    if (t.word(1) == "colon") {
        str lower = mac.to_lower();
        mac = str("%s:%s:%s:%s:%s:%s", format_arg_str(lower.substr(0, 2)), format_arg_str(lower.substr(2, 2)),
                  format_arg_str(lower.substr(4, 2)), format_arg_str(lower.substr(6, 2)),
                  format_arg_str(lower.substr(8, 2)), format_arg_str(lower.substr(10, 2)));
    }
    t.out += mac;
}

void tag_ip_adr(template_state& t) { t.append_escaped(provisioning_host(t.current_domain(), device_address(t))); }

void tag_ip_adr_raw(template_state& t) {
    str local = get_ip_adr(device_address(t));
    if (local.empty()) return;
    str text = ip_bytes_to_string(local, true);
    t.append_escaped(local.length() == 4 ? address_representation(text) : text);
}

void sip_port(template_state& t, const str& transport) {
    t.append_escaped(port_text(sip_listen_address_for_transport(transport, device_address(t))));
}
void tag_sip_udp_port(template_state& t) { sip_port(t, str("udp")); }
void tag_sip_tcp_port(template_state& t) { sip_port(t, str("tcp")); }
void tag_sip_tls_port(template_state& t) { sip_port(t, str("tls")); }
void tag_sip_port(template_state& t) { sip_port(t, t.word(1).to_lower()); }

void tag_rtp_port_begin(template_state& t) { t.append_escaped(ctrl_read_registry(setting_port_begin)); }
void tag_rtp_port_end(template_state& t) { t.append_escaped(ctrl_read_registry(setting_port_end)); }

void url(template_state& t, bool secure) {
    str path = t.words.size() > 1 ? t.word(1) : str("prov");
    if (path == "/") path.clear();
    t.append_escaped(provisioning_url(t.current_domain(), t.parameters, path, secure));
}
void tag_http_url(template_state& t) { url(t, false); }
void tag_https_url(template_state& t) { url(t, true); }

void tag_http_port(template_state& t) { t.append_escaped(str(get_http_port(0, device_address(t)), 0)); }
void tag_https_port(template_state& t) { t.append_escaped(str(get_http_port(1, device_address(t)), 0)); }
void tag_ldap_port(template_state& t) { t.append_escaped(get_ldap_port(0, device_address(t))); }
void tag_ldaps_port(template_state& t) { t.append_escaped(get_ldap_port(1, device_address(t))); }
void tag_syslog_port(template_state& t) {
    t.append_escaped(port_text(sip_listen_address(setting_ip_syslog_port, device_address(t))));
}

void tag_backup_ip(template_state& t) {
    str backup = ctrl_read_registry(setting_backup_server);
    if (!backup.empty()) t.append_escaped(backup.field(0, ':'));
}

void tag_backup_port(template_state& t) {
    str backup = ctrl_read_registry(setting_backup_server);
    if (backup.empty()) return;
    str transport = proxy_of(t).transport.to_lower();
    if (transport.empty()) transport = t.word(1).to_lower();
    transport = mapped_transport(t, transport, true);
    std::vector<str> fields = split(backup, ':');
    if (fields.size() > 1)
        t.append_escaped(fields[1]);
    else
        t.append_escaped(str(transport == "tls" ? "5061" : "5060"));
}

// The system itself as the proxy, by the setting provision_domain_name:
// "automatic" takes the host name of the domain's links (and offers TLS
// only when those go over https), "true" the domain's name, anything else
// the listener's address.
void system_proxy(template_state& t, const str& proxy_transport) {
    str setting = ctrl_read_registry(setting_provision_domain_name);
    str scheme, host, port;
    str spec = t.word(1);
    if (setting == "automatic") {
        bool named = domain_https_host(t.current_domain(), scheme, host, port);
        if (!named) host.clear();
        std::vector<str> parts = split(spec.to_lower(), ':');
        if (scheme != "https") {
            for (auto part = parts.begin(); part != parts.end(); ++part) {
                if (*part != "tls") continue;
                parts.erase(part);
                break;
            }
        }
        spec = join(parts, ':');
    }
    str transport = choose_enumerated_value(proxy_transport, spec);
    str address = listener_text(sip_listen_address_for_transport(transport, device_address(t)));
    str name;
    if (setting == "automatic")
        name = host;
    else if (setting == "true")
        name = domain_name(t.current_domain());
    if (!name.empty()) {
        str listener_port = split_port(address);
        address = listener_port.empty() ? name : name + str(":") + listener_port;
    }
    // Without a transport (no choice in the tag, none set for the account,
    // domain or system) the URI names none: "transport=" with no value is
    // no SIP URI, and the phone takes UDP, the listener given.
    str value = str("sip:") + address;
    if (!transport.empty()) value += str(";transport=") + transport;
    t.append_escaped(value);
}

void tag_outbound_proxy(template_state& t) {
    sip_proxy p = proxy_of(t);
    if (p.host.empty()) return system_proxy(t, p.transport);
    str value = str("sip:") + p.host;
    if (!p.port.empty()) value += str(":") + p.port;
    if (!p.transport.empty()) value += str(";transport=") + p.transport;
    t.append_escaped(value);
}

void tag_outbound_ip(template_state& t) {
    sip_proxy p = proxy_of(t);
    t.append_escaped(p.host.empty() ? provisioning_host(t.current_domain(), device_address(t)) : p.host);
}

void tag_outbound_port(template_state& t) {
    sip_proxy p = proxy_of(t);
    if (!p.port.empty()) return t.append_escaped(p.port);
    t.append_escaped(port_text(sip_listen_address_for_transport(outbound_transport(t, p), device_address(t))));
}

void tag_outbound_layer(template_state& t) {
    t.append_escaped(mapped_transport(t, outbound_transport(t, proxy_of(t)), false));
}

void tag_outbound_secure(template_state& t) {
    t.out += outbound_transport(t, proxy_of(t)) == "tls" ? t.word(2) : t.word(3);
}

void tag_tz(template_state& t) {
    str zone = t.accounts.empty() ? str() : extension_timezone(t.account);
    t.out += get_parameter(zone, t.tag_rest(), device_address(t));
}

void tag_timezone(template_state& t) {
    t.out += template_js_timezones(t.word(1), device_address(t), extension_timezone(t.account));
}

// Day, month, year and hour; the minutes are always written as "00".
void tag_ddmmyyhhmm(template_state& t) {
    local_time now = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), ctrl_read_registry(setting_timezone));
    t.out += str("%02d%02d%02d%02d%02d", format_arg_int(now.day), format_arg_int(now.month),
                 format_arg_int(now.year % 100), format_arg_int(now.hour), format_arg_int(0));
}

void tag_global(template_state& t) {
    str name = t.word(1).to_lower();
    int index = setting_index(name);
    if (index >= setting_count || is_encrypted_setting(index)) return;
    str value = ctrl_read_registry(index);
    if (t.word(2).to_lower() == "int" && (name == "tos_rtp" || name == "tos_sip")) value = str(dscp_to_tos(value), 0);
    t.append_escaped(value);
}

void tag_attribute(template_state& t) {
    str value;
    if (t.find_request_value(t.word(1), value)) t.out += value;
}

void tag_attribute_partial(template_state& t) {
    str value;
    if (!t.find_request_value(t.word(1), value)) return;
    int32_t cut = std::max(t.word(2).to_int(), 0);
    if (cut < value.length()) t.out += value.left(value.length() - cut);
}

void tag_attribute_match(template_state& t) {
    str value;
    if (t.find_request_value(t.word(1), value)) t.out += regex_apply_flag(value, t.word(2), true);
}

bool north_american(const template_state& t) {
    return memory_table(table_id::domains).get(t.domain, str("country_code")) == "1";
}

void tag_timeformat(template_state& t) {
    str setting = ctrl_read_registry(setting_timeformat);
    bool twelve = setting.empty() ? north_american(t) : setting == "12";
    t.append_escaped(twelve ? t.word(2) : t.word(1));
}

void tag_dateformat(template_state& t) {
    str setting = ctrl_read_registry(setting_dateformat);
    if (setting.empty()) return t.append_escaped(north_american(t) ? t.word(2) : t.word(1));
    if (setting == "uk") return t.append_escaped(t.word(3).empty() ? t.word(1) : t.word(3));
    t.append_escaped(setting == "us" ? t.word(2) : t.word(1));
}

constexpr value_tag_row rows[] = {
    {"mac", tag_gate::output, tag_mac},
    {"ip-adr", tag_gate::output, tag_ip_adr},
    {"ip-adr-raw", tag_gate::output, tag_ip_adr_raw},
    {"sip-udp-port", tag_gate::output, tag_sip_udp_port},
    {"sip-tcp-port", tag_gate::output, tag_sip_tcp_port},
    {"sip-tls-port", tag_gate::output, tag_sip_tls_port},
    {"sip-port", tag_gate::output, tag_sip_port},
    {"rtp-port-begin", tag_gate::output, tag_rtp_port_begin},
    {"rtp-port-end", tag_gate::output, tag_rtp_port_end},
    {"http-url", tag_gate::output, tag_http_url},
    {"https-url", tag_gate::output, tag_https_url},
    {"http-port", tag_gate::output, tag_http_port},
    {"https-port", tag_gate::output, tag_https_port},
    {"ldap-port", tag_gate::output, tag_ldap_port},
    {"ldaps-port", tag_gate::output, tag_ldaps_port},
    {"syslog-port", tag_gate::output, tag_syslog_port},
    {"backup-ip", tag_gate::output_account, tag_backup_ip},
    {"backup-port", tag_gate::output_account, tag_backup_port},
    {"outbound-proxy", tag_gate::output_account, tag_outbound_proxy},
    {"outbound-ip", tag_gate::output_account, tag_outbound_ip},
    {"outbound-port", tag_gate::output_account, tag_outbound_port},
    {"outbound-layer", tag_gate::output_account, tag_outbound_layer},
    {"outbound-secure", tag_gate::output_account, tag_outbound_secure},
    {"tz", tag_gate::output, tag_tz},
    {"timezone", tag_gate::output_account, tag_timezone},
    {"ddmmyyhhmm", tag_gate::output, tag_ddmmyyhhmm},
    {"global", tag_gate::output, tag_global},
    {"attribute", tag_gate::output, tag_attribute},
    {"attribute-partial", tag_gate::output, tag_attribute_partial},
    {"attribute-match", tag_gate::output, tag_attribute_match},
    {"timeformat", tag_gate::output_account, tag_timeformat},
    {"dateformat", tag_gate::output_account, tag_dateformat},
};

}  // namespace

std::span<const value_tag_row> device_value_tags() { return rows; }
