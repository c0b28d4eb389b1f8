// Registrations at the phone makers' redirection services, kept in step
// with the device table (`macs`).  The services are not spoken to here:
// every change goes to the script hook `js_rps` (operation "add", "sub" or
// "reset", the MAC, the domain name and the system's HTTP and HTTPS ports).
// Nothing is handed on while every provuser setting (provuser to
// provuser6, provuser9) is empty.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct rps_script_services {
    void (*js_rps)(const str& operation, const str& mac, const str& domain, int32_t http_port,
                   int32_t https_port) = nullptr;
};
rps_script_services& rps_script_services_to_install();

// "add" (with the domain's name and the ports) or "sub" for each MAC of
// the blank-separated list, in upper case.
void rps_register_macs(int32_t domain, const str& macs, bool add);
// "reset", then "add" for every device of the table, of the domain, or of
// the domain that lists the account (as often as it lists it).
void rps_resync_macs();
void rps_resync_domain_macs(int32_t domain);
void rps_resync_user_macs(int32_t domain, int32_t account);
