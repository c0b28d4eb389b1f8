// The services the TLS sessions call upwards; see tls_services.h.
#include "crypto/tls_services.h"

#include "core/named_mutex.h"
#include "core/setting_list.h"
#include "crypto/tls.h"

namespace {
// Constant-initialised with its three pointers null, so it can be filled or read even while other
// static objects are being constructed.
tls_services installed;
}

// Hands out the shared table itself, so an owner can set its own pointer and leave the others as
// they are.
tls_services& tls_services_to_install() { return installed; }

str tls_setting(int index) {
    str out;
    if (installed.read_setting) installed.read_setting(index, out);
    return out;
}

// With no lookup installed the answer is also 0, so receive_client_hello then accepts a name only
// if it equals setting_sys_adr.
int32_t tls_find_domain(const str& name) { return installed.find_domain ? installed.find_domain(name) : 0; }

bool tls_key_log_open() { return installed.send_key_log != nullptr; }

void tls_send_key_log(const str& datagram) {
    if (installed.send_key_log) installed.send_key_log(datagram);
}

void set_tls_parameters(tls& session) {
    ctrl_run_mutex.must_own("set_tls_parameters", 1);
    // All eight arguments are str matched by position, so a swapped pair would still compile.
    session.set_parameters(tls_setting(setting_tlsc_min_version), tls_setting(setting_tlsc_max_version),
                           tls_setting(setting_tls_min_version), tls_setting(setting_tls_max_version),
                           tls_setting(setting_dtls_min_version), tls_setting(setting_dtls_max_version),
                           tls_setting(setting_tls_rc4), tls_setting(setting_key_log_file));
}
