// What the REST resources need of the code that is not below them: the
// agent-group report e-mail that /rest/acd/{address}/email sends, the
// guest-login event of the scripts, and the complete deletions and the
// backup of domains and accounts.  An empty slot: the e-mail resource, the
// deletions, the domain download and the restore answer 501 "Not
// Implemented", the guest login 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct rest_services {
    // The agent group's report over `days` days ("day", "week", "month" or
    // "quarter" as the period word) to the ";"-separated recipients, in the
    // report format.
    void (*send_acd_report_email)(int32_t acd, const str& recipients, int32_t days, const str& period,
                                  const str& format) = nullptr;
    // The script event "guest-login" with the connection's id and the
    // request body; the script answers on the connection later.
    void (*emit_guest_login)(const str& event, int32_t connection_id, const str& body) = nullptr;
    // Deletes the domain with everything that belongs to it and withdraws
    // the certificate orders of its names.
    void (*delete_domain)(int32_t domain) = nullptr;
    // Deletes the account with everything that belongs to it.
    void (*delete_account)(int32_t account) = nullptr;
    // The domain's backup archive (tar bytes).
    str (*export_domain_xml)(int32_t domain) = nullptr;
    // Adds the rows and files of a backup archive to the domain;
    // `system_admin` for a caller with the system administrator's rights.
    void (*import_domain_xml)(int32_t domain, const str& document, bool system_admin) = nullptr;
};

rest_services& rest_services_to_install();
const rest_services& rest_dispatch_services();
