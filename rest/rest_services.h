// What the REST resources need of the code that is not below them: the
// agent-group report e-mail that /rest/acd/{address}/email sends, the
// guest-login event of the scripts, the complete deletions and the
// backup of domains and accounts, and the work that a changed setting
// starts elsewhere (the hotel PMS link, script events, contact
// synchronisation, the emergency location), the script engine that
// runs the super administrator's scripts, and the script layer's phone-model
// catalogue, and the renewal of certificates.  An empty slot: the e-mail
// resource, the renewal, the deletions, the domain
// download, the restore, the script resource and the catalogue answer 501
// "Not Implemented", the guest login 404; a setting is stored without its
// side work.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/domain/domain_import.h"
#include "core/str.h"

struct rest_services {
    // The agent group's report over `days` days ("day", "week", "month" or
    // "quarter" as the period word) to the ";"-separated recipients, in the
    // report format.
    void (*send_acd_report_email)(int32_t acd, const str& recipients, int32_t days, const str& period,
                                  const str& format) = nullptr;
    // The script event "guest-login" with the connection's id and the
    // request body; the script answers on the connection later.  False
    // when no script took the event (none defines system.emit, or it
    // failed).
    bool (*emit_guest_login)(const str& event, int32_t connection_id, const str& body) = nullptr;
    // Deletes the domain with everything that belongs to it and withdraws
    // the certificate orders of its names.
    void (*delete_domain)(int32_t domain) = nullptr;
    // Deletes the account with everything that belongs to it.
    void (*delete_account)(int32_t account) = nullptr;
    // The domain's backup archive (tar bytes).
    str (*export_domain_xml)(int32_t domain) = nullptr;
    // Starts adding the rows and files of a backup archive to the domain
    // (`system_admin` for a caller with the system administrator's
    // rights); `report` hears with `tag` how it goes
    // (apps/domain/domain_import.h).
    void (*start_domain_import)(int32_t domain, const str& archive, bool system_admin,
                                void (*report)(int32_t tag, domain_import_state state), int32_t tag) = nullptr;
    // The domain's PMS link opened (again) with its address, mode and type,
    // or closed.
    void (*pms_connect)(int32_t domain, const str& address, const str& mode, const str& type) = nullptr;
    void (*pms_disconnect)(int32_t domain) = nullptr;
    // Script events: a named callback of a changed setting ("counterpath",
    // "zoiper") and an OAuth authorisation code under its event name.
    void (*js_emit_callback)(const str& name, int32_t account, int32_t domain, const str& value) = nullptr;
    void (*js_emit_oauth_code)(const str& event, int32_t account, int32_t domain, const str& code) = nullptr;
    // ActiveSync: (re)starts the account's synchronisation with these
    // settings (interval in minutes).
    void (*activesync_start)(int32_t domain, int32_t account, const str& user, const str& password, const str& address,
                             bool check_certificate, bool calendar, const str& room, const str& interval) = nullptr;
    // CardDAV: an authorisation code (empty: synchronise again), and the
    // removal of the account's state.
    void (*carddav_authcode)(int32_t domain, int32_t account, const str& code) = nullptr;
    void (*carddav_logout)(int32_t account) = nullptr;
    // The account's emergency location: name, comment, street, apartment,
    // city, state, zip, country, latitude, longitude.
    void (*update_location)(int32_t domain, int32_t account, const std::vector<str>& fields) = nullptr;
    // The accounts a user's client was last given by the accounts list on
    // that connection: replaced, or added to for a later page.
    void (*record_shown_accounts)(int32_t account, int32_t connection_id, const std::vector<int32_t>& accounts,
                                  bool replace) = nullptr;
    // Compiles and runs a script that the super administrator sent; true
    // when it compiled and ran without an error.
    bool (*js_run_rest_script)(const str& script) = nullptr;
    // The script layer's phone-model catalogue: the default keys of a
    // model, and every vendor with its models (JSON texts).
    str (*js_get_buttons)(const str& vendor, const str& model) = nullptr;
    str (*js_get_vendor_and_models)() = nullptr;
    // The statistics script's answer to an agent's question about its
    // groups (the query text), given later to `acd_info_answer` with the
    // connection id; false when no script function ran without error
    // (nothing will answer then).
    bool (*js_get_acd_info)(int32_t connection_id, int32_t account, int32_t domain, const str& query) = nullptr;
    // The certificate-ordering script's "renew" operation for one name.
    void (*js_acme_renew)(const str& name) = nullptr;
};

rest_services& rest_services_to_install();
const rest_services& rest_dispatch_services();
