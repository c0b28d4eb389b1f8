// The quarter-hourly maintenance, the midnight events of the domains, the
// CDR report e-mails and the certificate renewal.
//
// A system timer fires at 1, 16, 31 and 46 minutes past every hour (GMT).
// Each run performs the system's daily duties and renews the system's
// certificates when it is the first run after the system's midnight, then
// hands every domain a timer of its own, one second apart in ascending id
// order.  A domain's run does, at the first run after its local midnight,
// the midnight events (status e-mail, resets of do-not-disturb, hot desking
// and caller-ID blocking, phone reboots, do-not-disturb of "class"
// extensions, agent logout, certificate renewal), and at every run the CDR
// report e-mails whose schedule fell due since its previous run.
//
// A timer of its own fires every day at 00:05 GMT for the usage readouts of
// the domains, which the monthly invoices count.
//
// Certificate renewal is done by the ACME scripts; it runs only when setting
// acme_url names an ACME service (empty by default), so nothing contacts an
// outside service unless configured.
//
// The work of the subsystems above this library is reached through
// `maintenance_services`; an entry left empty skips its step.
//
// Everything runs on the control timer thread under ctrl_run_mutex; the
// one-second stagger lets other control-half work run between domains.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"
#include "core/timer.h"

struct maintenance_services {
    // Accounts.
    str (*get_account_setting)(int32_t account, const str& name) = nullptr;
    void (*set_account_setting)(int32_t account, const str& name, const str& value) = nullptr;
    int32_t (*account_domain)(int32_t account) = nullptr;
    str (*account_name)(int32_t account) = nullptr;
    int32_t (*find_account)(int32_t domain, const str& name) = nullptr;
    bool (*account_is_service_flag)(int32_t account) = nullptr;
    // The enabled accounts of the domain with that type.
    id_set (*enabled_accounts)(int32_t domain, const str& type) = nullptr;
    void (*add_extlog_entry)(int32_t account, const str& text) = nullptr;
    void (*reboot_account_phones)(int32_t account) = nullptr;
    // Extensions.
    void (*set_extension_dnd_default)(int32_t account, const str& value) = nullptr;
    // Agent groups.
    id_set (*acd_agents)(int32_t domain, int32_t group) = nullptr;
    bool (*is_acd_agent)(int32_t agent, int32_t group) = nullptr;
    void (*acd_agent_logout)(int32_t agent, int32_t group, int32_t flag) = nullptr;
    // E-mails.
    void (*send_domain_status_email)(int32_t domain, const str& address) = nullptr;
    void (*send_extension_status)(int32_t account, bool email, bool force) = nullptr;
    void (*send_cdr_report_email)(int32_t domain, const str& recipients, int32_t days, const str& format,
                                  int32_t offset) = nullptr;
    void (*send_account_cdr_email)(int32_t domain, int32_t account, const str& recipients, int32_t days,
                                   const str& unit, const str& format) = nullptr;
    // Certificate scripts.
    void (*acme_create)(const std::vector<str>& hosts) = nullptr;
    void (*acme_refresh)(const std::vector<str>& hosts) = nullptr;
    // The daily usage readout of every domain.
    void (*take_usage_readouts)() = nullptr;
    // The flush of the control-to-server queue.
    void (*flush_to_server)() = nullptr;
};
// Each owner fills its own services at start-up.
maintenance_services& maintenance_services_to_install();

// Arms the system timer, the system certificate timer 60 s ahead and one
// certificate timer per domain 61, 62, ... s ahead; once, from the main loop.
void start_maintenance_timers();
void arm_system_timeout();
// Seconds from a GMT minute and second to the next run: (16 − m mod 15) ×
// 60 − s, at least 60.
int32_t seconds_to_maintenance(int32_t minute, int32_t second);

// Seconds from a GMT time of day to the next 00:05:00 GMT, 1 to 86400.
int32_t seconds_to_usage_readout(int32_t hour, int32_t minute, int32_t second);

void execute_system_timeout();
void execute_usage_readout();
void execute_domain_timeout(int32_t domain);
void domain_acme(int32_t domain);
void system_acme();

// The timers, for tests: the system timer, the per-domain maintenance timers
// and the certificate timers.
extern timeout& system_maintenance_timeout;
const std::map<int32_t, timeout>& domain_maintenance_timeouts();
extern timeout& system_acme_timeout;
extern timeout& usage_readout_timeout;
const std::map<int32_t, timeout>& domain_acme_timeouts();
// For tests: forgets the previous-run times and every timer.
void reset_maintenance_for_test();
