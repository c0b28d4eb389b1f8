// What the resynchronisation tests share: the redirection-service script
// and the certificate work replaced by a recorder of their calls ("OP MAC
// DOMAIN" and "acme HOST"), the makers' service account and the CA's
// directory set, the domain's alias "sip.pbx.example", and three phones:
// 0004F2000001 of 40, 0004F2000002 of 41 and 40, 0004F2000003 of the other
// domain's 40.  Everything is inline.
#pragma once

#include <string>
#include <vector>

#include "../accounts/account_fixture.h"
#include "net/net_settings.h"
#include "provisioning/rps_registration.h"
#include "rest/sync_rpc.h"
#include "system/maintenance.h"
#include "system/registry.h"

inline std::vector<std::string>& script_calls() {
    static std::vector<std::string> c;
    return c;
}

inline void install_sync_recorder(int32_t domain, int32_t a40, int32_t a41, int32_t other, int32_t o40) {
    reset_syncrpc_for_test();
    script_calls().clear();
    rps_script_services_to_install().js_rps = [](const str& op, const str& mac, const str& d, int32_t, int32_t) {
        script_calls().push_back(std::string(op.view()) + " " + std::string(mac.view()) + " " + std::string(d.view()));
    };
    maintenance_services_to_install().acme_create = [](const std::vector<str>& hosts) {
        for (const str& h : hosts) script_calls().push_back("acme " + std::string(h.view()));
    };
    set_net_setting_reader(ctrl_read_registry);
    ctrl_write_setting(setting_provuser4, str("maker-account"));
    ctrl_write_setting(setting_acme_url, str("https://acme.test/directory"));
    account_world::row(table_id::domain_alias, {{"domain", std::to_string(domain)}, {"name", "sip.pbx.example"}});
    const auto phone = [](const char* mac, int32_t in, const std::string& users) {
        account_world::row(table_id::macs, {{"adr", mac}, {"domain", std::to_string(in)}, {"user", users}});
    };
    phone("0004F2000001", domain, std::to_string(a40));
    phone("0004F2000002", domain, std::to_string(a41) + " " + std::to_string(a40));
    phone("0004F2000003", other, std::to_string(o40));
}

inline void remove_sync_recorder() {
    rps_script_services_to_install().js_rps = nullptr;
    maintenance_services_to_install().acme_create = nullptr;
    set_net_setting_reader(nullptr);
    ctrl_write_setting(setting_provuser4, str());
    ctrl_write_setting(setting_acme_url, str());
}
