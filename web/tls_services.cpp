// The services of the TLS sessions; see tls_services.h.
#include "web/tls_services.h"

#include "accounts/account_lookup.h"
#include "crypto/tls_services.h"
#include "system/process.h"
#include "system/registry.h"

namespace {

// Nothing is sent unless the command line opened the socket.
void send_key_log(const str& datagram) {
    if (key_log_socket.is_open()) key_log_socket.send(datagram);
}

}  // namespace

void install_tls_services() {
    tls_services services;
    services.read_setting = ctrl_read_registry;
    services.find_domain = find_domain;
    services.send_key_log = send_key_log;
    set_tls_services(services);
}
