// Web links of a domain (see the header).
#include "accounts/click_to_dial_links.h"

#include "accounts/account_names.h"
#include "accounts/web_links.h"
#include "core/format.h"
#include "core/setting_list.h"
#include "core/shared_words.h"
#include "net/listening_ports.h"
#include "system/registry.h"

str format_base_url(const str& scheme, const str& host, const str& port) {
    if (scheme == "https" && (port.empty() || port == "443")) return str("https://%s", format_arg_str(host));
    if (scheme == "http" && (port.empty() || port == "80")) return str("http://%s", format_arg_str(host));
    return str("%s://%s:%s", format_arg_str(scheme), format_arg_str(host), format_arg_str(port));
}

namespace {

// The domain's base URL; with `https_when_open` over HTTPS whenever an
// HTTPS listener is open.
str base_url(int32_t domain, bool https_when_open) {
    str root = ctrl_read_registry(setting_c2d_root);
    if (!root.empty()) return root;
    str scheme, host, port;
    domain_https_host(domain, scheme, host, port);
    const bool https_open = web_listener_open(true);
    // No host of its own: the address a browser out on the internet would
    // use, found by a route lookup only (nothing is sent), over HTTP unless
    // only HTTPS listens.
    if (host.empty()) {
        bool https = https_open && (https_when_open || !web_listener_open(false));
        return str("%s://%s", format_arg_cstr(https ? "https" : "http"),
                   format_arg_str(http_identity(public_probe_ipv4_bytes, https)));
    }
    if (https_when_open && https_open && scheme != "https") {
        scheme = str("https");
        port = str();
        use_listener_port(true, port);
    }
    if (port.empty()) return str("%s://%s", format_arg_str(scheme), format_arg_str(host));
    return str("%s://%s:%s", format_arg_str(scheme), format_arg_str(host), format_arg_str(port));
}

}  // namespace

str domain_base_url(int32_t domain) { return base_url(domain, false); }

str domain_credential_base_url(int32_t domain) { return base_url(domain, true); }

str click_to_dial_link(int32_t account, const str& destination) {
    str base = domain_base_url(account_domain(account));
    str uri = account_sip_uri(account);
    int colon = uri.find_char(':');
    str user = colon < 0 ? uri : uri.mid(colon + 1);
    if (base == "-") return str("remote_call.htm?user=%r&dest=%r", format_arg_str(user), format_arg_str(destination));
    return str("%s/remote_call.htm?user=%r&dest=%r", format_arg_str(base), format_arg_str(user),
               format_arg_str(destination));
}
