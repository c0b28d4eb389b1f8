// The services the TLS sessions call upwards; see tls_services.h.
#include "crypto/tls_services.h"

namespace {
tls_services installed;
}

tls_services& tls_services_to_install() { return installed; }

str tls_setting(int index) {
    str out;
    if (installed.read_setting) installed.read_setting(index, out);
    return out;
}

int32_t tls_find_domain(const str& name) { return installed.find_domain ? installed.find_domain(name) : 0; }

bool tls_key_log_open() { return installed.send_key_log != nullptr; }

void tls_send_key_log(const str& datagram) {
    if (installed.send_key_log) installed.send_key_log(datagram);
}
