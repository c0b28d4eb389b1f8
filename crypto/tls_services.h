// What the TLS sessions need from the folders above the cryptography: the
// system settings, the domain lookup of a server name, and the sender of the
// key-log datagram.
//
// Their owners install them at start-up, before the first session runs
// (`tls_services_to_install`); until then every setting reads empty, no server name
// belongs to a domain and no datagram is sent.  All of them run in the
// control half under `ctrl_run_mutex`, as the sessions do.
#pragma once

#include <cstdint>

#include "core/str.h"

struct tls_services {
    // The text of a system setting by its index (core/setting_list.h).
    void (*read_setting)(int index, str& out) = nullptr;
    // The id of the domain that a server name belongs to, 0 for none.
    int32_t (*find_domain)(const str& name) = nullptr;
    // Sends one key-log datagram to the loopback destination that the
    // command line named; sends nothing without one.
    void (*send_key_log)(const str& datagram) = nullptr;
};

tls_services& tls_services_to_install();

// The services as installed.
str tls_setting(int index);
int32_t tls_find_domain(const str& name);
// True when a key-log sender is installed (the datagram is then made).
bool tls_key_log_open();
void tls_send_key_log(const str& datagram);

class tls;
// The system's TLS settings (versions of both roles and DTLS, RC4, the key
// log file) into a session, for an owner that holds ctrl_run_mutex.
void set_tls_parameters(tls& session);
