/*
 * Chooses the host for a domain's links, then the scheme for that host, then the port for that
 * scheme; each step needs the result of the one before. The settings are read afresh on each call,
 * so a change takes effect with the next link.
 */
#include "accounts/web_links.h"

#include "accounts/account_names.h"
#include "core/named_mutex.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "system/control_loop.h"
#include "system/registry.h"

namespace {

// At least one '.' and not the empty name.
bool is_dotted_host_name(const str& name) { return name.contains_char('.'); }
}  // namespace

void use_https_scheme(const str& host, str& scheme, str& port) {
    ctrl_run_mutex.must_own("use_https_scheme", 1);
    str tls_web = ctrl_read_registry(setting_http_tls_web);
    // Any value other than "true" or "false", an empty one included, leaves the choice to the
    // certificates.
    bool https = tls_web == "true" || (!(tls_web == "false") && certificate_store_has(str("domain"), host));
    scheme = str(https ? "https" : "http");
    use_listener_port(https, port);
}

void use_listener_port(bool https, str& port) {
    int32_t standard = https ? 443 : 80;
    for (const listener_entry& l : listener_list()) {
        if (l.type != listener_protocol::web || l.tls != https) continue;
        // The scan goes on after a first match because a later listener on the standard port wins.
        // Starting from an empty port, plain listeners on 8080 and then 80 give "8080" first and
        // an empty port in the end.
        if (l.port() == standard) {
            port = str();
            return;
        }
        if (port.empty()) port = str(l.port(), 0);
    }
}

bool domain_https_host(int32_t domain, str& scheme, str& host, str& port) {
    str mode = ctrl_read_registry(setting_provision_domain_name);
    str sys_adr = ctrl_read_registry(setting_sys_adr);
    bool exists = domain != 0 && memory_table(table_id::domains).exists(domain);
    str name = exists ? domain_name(domain) : str();
    if (mode == "true") {
        if (exists)
            host = name;
        else if (ctrl_read_registry(setting_http_tls_web) == "true" && is_dotted_host_name(sys_adr))
            host = sys_adr;
        else
            return false;
    } else if (mode == "automatic") {
        // A domain named "localhost" has no dot and falls through to sys_adr here, while mode
        // "true" takes the name as it is.
        if (exists && is_dotted_host_name(name))
            host = name;
        else if (is_dotted_host_name(sys_adr))
            host = sys_adr;
        else
            return false;
    } else {
        return false;
    }
    // The host must be settled by now, as the certificate lookup depends on it.
    use_https_scheme(host, scheme, port);
    return true;
}
