/*
 * Runs the periodic upkeep from timers on the control queue. execute_system_timeout follows the
 * quarter hours, does the system's own work near midnight and arms a short timer per domain.
 * execute_domain_timeout then judges midnight in the domain's zone and sends the call reports that
 * are due. Certificate work runs after start-up and again at midnight, and the usage readout has a
 * daily timer of its own. Much of the work goes through installed hooks, and a null hook is passed
 * over. start_maintenance_timers sets the timers going.
 */
#include "system/maintenance.h"

#include <ctime>

#include "core/callback.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "crypto/certificate_store.h"
#include "db/schema.h"
#include "system/automatic_reboot.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {
constexpr int32_t system_acme_delay_s = 60;
constexpr int32_t midnight_report_offset_s = 43200;

// The maps are keyed by domain id. previous_runs holds the wall-clock milliseconds of each
// domain's last run and lives in memory only, so it starts empty with the process.
struct maintenance_state {
    maintenance_services services;
    timeout system_timer;
    std::map<int32_t, timeout> domain_timers;
    std::map<int32_t, uint64_t> previous_runs;
    timeout acme_timer;
    std::map<int32_t, timeout> domain_acme_timers;
    timeout readout_timer;
};

// Built on the first call, so the timer references further down can be bound to its members during
// static initialisation.
maintenance_state& maintenance() {
    static no_destroy<maintenance_state> s;
    return s.value;
}

const maintenance_services& maintenance_hooks() { return maintenance().services; }

str maintenance_setting(int index) {
    str out;
    ctrl_read_registry(index, out);
    return out;
}

db_table& domains_table() { return memory_table(table_id::domains); }
db_table& users_table() { return memory_table(table_id::users); }

str domain_column(int32_t d, const char* column) { return domains_table().get(d, str(column)); }

// Gives an empty text when the hook is not installed; the resets of do-not-disturb, hot desking
// and caller-ID blocking then find nothing to change.
str maintenance_account_setting(int32_t account, const char* name) {
    return maintenance_hooks().get_account_setting ? maintenance_hooks().get_account_setting(account, str(name))
                                                   : str();
}

void maintenance_extlog(int32_t account, const char* text) {
    if (maintenance_hooks().add_extlog_entry) maintenance_hooks().add_extlog_entry(account, str(text));
}

void maintenance_set_dnd(int32_t account, const char* value) {
    if (maintenance_hooks().set_extension_dnd_default)
        maintenance_hooks().set_extension_dnd_default(account, str(value));
}

// The extensions of the domain in ascending id order.
id_set domain_extensions(int32_t d) {
    return users_table().select2(str("domain"), str(d, 0), str("type"), str("extensions"));
}

bool acme_configured() { return !maintenance_setting(setting_acme_url).empty(); }

void reset_dnd(int32_t d) {
    if (domain_column(d, "reset_dnd") != "true") return;
    location_scope scope("Domain reset DND");
    for (int32_t ext : domain_extensions(d)) {
        // Extensions of use "class" are left alone here because class_extensions_dnd turns their
        // do-not-disturb on in the same midnight pass.
        if (maintenance_account_setting(ext, "euse") == "class" || maintenance_account_setting(ext, "dnd") != "true")
            continue;
        maintenance_extlog(ext, "Automatic reset of DND at midnight");
        maintenance_set_dnd(ext, "false");
    }
}

void reset_hot_desking(int32_t d) {
    if (domain_column(d, "reset_hot") != "true") return;
    location_scope scope("Domain reset hot desking");
    for (int32_t ext : domain_extensions(d)) {
        // An empty "cfr" means there is nothing to undo, so no log entry is written for the
        // extension either.
        if (maintenance_account_setting(ext, "cfr").empty()) continue;
        maintenance_extlog(ext, "Automatic reset of hot desking at midnight");
        if (maintenance_hooks().set_account_setting) maintenance_hooks().set_account_setting(ext, str("cfr"), str());
    }
}

void reset_block_cid(int32_t d) {
    if (domain_column(d, "reset_block_cid") != "true") return;
    location_scope scope("Domain reset block caller-ID");
    for (int32_t ext : domain_extensions(d)) {
        if (maintenance_account_setting(ext, "block_cid") != "true") continue;
        maintenance_extlog(ext, "Automatic reset of caller ID blocking at midnight");
        if (maintenance_hooks().set_account_setting)
            maintenance_hooks().set_account_setting(ext, str("block_cid"), str("false"));
        // Comes after the setting is changed, so that the status can carry the new value.
        if (maintenance_hooks().send_extension_status) maintenance_hooks().send_extension_status(ext, true, false);
    }
}

void reboot_phones(int32_t d) {
    if (domain_column(d, "reboot_phones") != "true") return;
    location_scope scope("Domain reboot phones");
    if (!maintenance_hooks().reboot_account_phones) return;
    for (int32_t ext : domain_extensions(d)) maintenance_hooks().reboot_account_phones(ext);
}

// Extensions of use "class" go into do-not-disturb every night, unless a
// service flag of their domain governs them.
void class_extensions_dnd(int32_t d) {
    db_table& extensions = memory_table(table_id::extensions);
    // The select covers the whole system, so rows that belong to other domains are dropped further
    // down by comparing with d.
    id_set rows = extensions.select(str("euse"), str("class"));
    for (int32_t row : rows) {
        int32_t account = users_table().find2(str("id"), str(row, 0), str("type"), str("extensions"));
        // A row without a matching user of type "extensions" yields 0.
        if (account == 0) continue;
        int32_t domain = maintenance_hooks().account_domain ? maintenance_hooks().account_domain(account)
                                                            : users_table().get(account, str("domain")).to_int();
        if (domain != d) continue;
        // The extension's own flag name comes before the domain's. A name that finds no account,
        // or finds one that is not a service flag, governs nothing, and the extension goes into
        // do-not-disturb like one without a flag.
        str flag = maintenance_account_setting(account, "dndflag");
        if (flag.empty()) flag = domain_column(d, "dndflag");
        if (!flag.empty() && maintenance_hooks().find_account && maintenance_hooks().account_is_service_flag) {
            int32_t flag_account = maintenance_hooks().find_account(d, flag);
            if (flag_account != 0 && maintenance_hooks().account_is_service_flag(flag_account)) continue;
        }
        if (maintenance_account_setting(account, "dnd") != "true") maintenance_set_dnd(account, "true");
    }
}

void agent_logout(int32_t d) {
    const maintenance_services& h = maintenance_hooks();
    // These four hooks are needed together. account_name is optional: without it the log line
    // shows ids.
    if (!h.enabled_accounts || !h.acd_agents || !h.is_acd_agent || !h.acd_agent_logout) return;
    bool domain_wants = domain_column(d, "midnight_logout") == "true";
    for (int32_t group : h.enabled_accounts(d, str("acds"))) {
        str wants = maintenance_account_setting(group, "midnight_logout");
        // The group's own value wins and an empty one inherits: "false" at the group keeps its
        // agents logged in even when the domain says "true".
        if (!(wants == "true" || (wants.empty() && domain_wants))) continue;
        std::vector<str> names;
        for (int32_t agent : h.acd_agents(d, group)) {
            if (!h.is_acd_agent(agent, group)) continue;
            h.acd_agent_logout(agent, group, 0);
            names.push_back(h.account_name ? h.account_name(agent) : str(agent, 0));
        }
        // A group from which nobody was logged out leaves no log line.
        if (names.empty()) continue;
        str group_name = h.account_name ? h.account_name(group) : str(group, 0);
        log_domain_message(log_category::app, 6, d, "Agents %s automatically logged out from %s",
                           format_arg_str(join(names, ' ')), format_arg_str(group_name));
    }
}

// Called when a domain's run falls near midnight in its zone. The status email is asked for before
// the resets change any setting, and the phones are rebooted after the first three resets.
void midnight_events(int32_t d) {
    str address = maintenance_setting(setting_hosted_email_address);
    if (!address.empty() && maintenance_hooks().send_domain_status_email) {
        location_scope scope("Send domain status email");
        maintenance_hooks().send_domain_status_email(d, address);
    }
    reset_dnd(d);
    reset_hot_desking(d);
    reset_block_cid(d);
    reboot_phones(d);
    class_extensions_dnd(d);
    agent_logout(d);
    domain_acme(d);
}

// now and previous are the times of this run and of the one before, in wall-clock milliseconds;
// previous is 0 on the domain's first run. The domain's own report goes first, then those of its
// accounts, each with its own recipients and schedule.
void cdr_reports(int32_t d, uint64_t now, uint64_t previous, const str& zone) {
    str recipients = domain_column(d, "email_cdr");
    if (!recipients.empty()) {
        int32_t days = 1, minute_of_day = 0;
        str unit;
        // A schedule at minute 0 of the day hands an offset of 43200 seconds to the report; any
        // other minute, such as 480, hands it 0.
        if (schedule_due(domain_column(d, "cdr_time"), now, previous, zone, days, minute_of_day, unit) &&
            maintenance_hooks().send_cdr_report_email)
            maintenance_hooks().send_cdr_report_email(d, recipients, days, domain_column(d, "cdr_as_att"),
                                                      minute_of_day == 0 ? midnight_report_offset_s : 0);
    }
    db_table& users = users_table();
    // Accounts of all types are looked at, but only an extension is judged in its own time zone;
    // the others use the domain's.
    for (int32_t account : users.select(str("domain"), str(d, 0))) {
        str to = users.get(account, str("email_cdr"));
        if (to.empty()) continue;
        str account_zone = users.get(account, str("type")) == "extensions" ? extension_timezone(account) : zone;
        int32_t days = 1, minute_of_day = 0;
        str unit;
        if (!schedule_due(users.get(account, str("cdr_time")), now, previous, account_zone, days, minute_of_day, unit))
            continue;
        str name = maintenance_hooks().account_name ? maintenance_hooks().account_name(account)
                                                    : users.get(account, str("name"));
        log_message(log_category::app, 5, "Sending midnight email for %s", format_arg_str(name));
        str format = users.get(account, str("cdr_as_att"));
        if (format.empty()) format = domain_column(d, "cdr_as_att");
        if (maintenance_hooks().send_account_cdr_email)
            maintenance_hooks().send_account_cdr_email(d, account, to, days, unit, format);
    }
}

// The subscript creates the domain's timer when there is none and otherwise reuses the one already
// there. The domain id travels along as the callback's argument.
void arm_domain_timer(std::map<int32_t, timeout>& timers, int32_t d, int32_t delay_s, callback_fn_int f) {
    timers[d].callback(http_thread_queue, s_to_ns(delay_s), callback_argument(f, d));
}
}  // namespace

timeout& system_maintenance_timeout = maintenance().system_timer;
timeout& system_acme_timeout = maintenance().acme_timer;
timeout& usage_readout_timeout = maintenance().readout_timer;

maintenance_services& maintenance_services_to_install() { return maintenance().services; }

const std::map<int32_t, timeout>& domain_maintenance_timeouts() { return maintenance().domain_timers; }
const std::map<int32_t, timeout>& domain_acme_timeouts() { return maintenance().domain_acme_timers; }

// Aims at one minute past a quarter hour: 10:07:30 gives (16 - 7) x 60 - 30 = 510 s, which is
// 10:16:00. At 10:15:59 the result is 901 s, so a run that fires a second early lands on 10:31:00
// and is not repeated. For seconds 0 to 59 the result lies between 61 and 960.
int32_t seconds_to_maintenance(int32_t minute, int32_t second) {
    int32_t delay = (16 - minute % 15) * 60 - second;
    return delay < 60 ? 60 : delay;
}

void arm_system_timeout() {
    // GMT serves for all zones, because only the minute and second are used and the zone offsets
    // in use today are whole quarter hours.
    local_time t = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), str("GMT"));
    maintenance().system_timer.callback(http_thread_queue, s_to_ns(seconds_to_maintenance(t.minute, t.second)),
                                        callback_argument(execute_system_timeout));
}

// Aims at 00:05:00. 23:00:00 gives 300 - 82800 = -82500, and a day added makes 3900 s. At exactly
// 00:05:00 the 0 becomes a full day, so the readout does not run again at once.
int32_t seconds_to_usage_readout(int32_t hour, int32_t minute, int32_t second) {
    constexpr int32_t readout_s = 5 * 60, day_s = 24 * 3600;
    int32_t delay = readout_s - (hour * 3600 + minute * 60 + second);
    return delay > 0 ? delay : delay + day_s;
}

namespace {
void arm_usage_readout() {
    local_time t = get_localtime3(static_cast<uint32_t>(now_ms() / 1000), str("GMT"));
    maintenance().readout_timer.callback(http_thread_queue,
                                         s_to_ns(seconds_to_usage_readout(t.hour, t.minute, t.second)),
                                         callback_argument(execute_usage_readout));
}
}  // namespace

void execute_usage_readout() {
    location_scope scope("Take usage readouts");
    if (maintenance().services.take_usage_readouts) maintenance().services.take_usage_readouts();
    // Armed whether or not a hook took the readouts, so the daily timer keeps going.
    arm_usage_readout();
}

void start_maintenance_timers() {
    register_callback_name(execute_system_timeout, "execute_system_timeout");
    register_callback_name(execute_domain_timeout, "execute_domain_timeout");
    register_callback_name(domain_acme, "domain_acme");
    register_callback_name(system_acme, "system_acme");
    register_callback_name(execute_usage_readout, "execute_usage_readout");
    maintenance_state& m = maintenance();
    arm_system_timeout();
    arm_usage_readout();
    m.acme_timer.callback(http_thread_queue, s_to_ns(system_acme_delay_s), callback_argument(system_acme));
    db_table& domains = domains_table();
    // The system's certificates are due at 60 s and the domains follow at 61, 62 and so on in
    // table order, so the requests do not all start together.
    int32_t delay = system_acme_delay_s;
    for (int id = domains.first(); id != 0; id = domains.next(id))
        arm_domain_timer(m.domain_acme_timers, id, ++delay, domain_acme);
}

void execute_system_timeout() {
    location_scope scope("Execute midnight events");
    maintenance_state& m = maintenance();
    // This midnight is the system zone's and governs the system's duties alone; each domain
    // decides for itself in its own run.
    if (near_midnight(now_ms(), system_timezone())) {
        system_midnight_duties();
        system_acme();
    }
    // Timers of the last round are dropped first, so a domain deleted since then keeps none. The
    // remaining domains get delays of 1, 2, 3 seconds and so on, which spreads their work over the
    // control queue.
    m.domain_timers.clear();
    db_table& domains = domains_table();
    int32_t k = 0;
    for (int id = domains.first(); id != 0; id = domains.next(id))
        arm_domain_timer(m.domain_timers, id, ++k, execute_domain_timeout);
    if (m.services.flush_to_server) m.services.flush_to_server();
    // The quarter-hour chain lives from this call: without it no further run would follow.
    arm_system_timeout();
}

void execute_domain_timeout(int32_t d) {
    location_scope scope("Domain midnight events");
    uint64_t now = now_ms();
    str zone = domain_timezone(d);
    if (near_midnight(now, zone)) midnight_events(d);
    // The subscript makes an entry of 0 for a domain not seen before. The old value is copied
    // before it is overwritten, so the spans of successive runs adjoin: one begins at the very
    // time the last one was given as now.
    uint64_t& stored = maintenance().previous_runs[d];
    uint64_t previous = stored;
    stored = now;
    cdr_reports(d, now, previous, zone);
}

// Runs from the start-up timer and again from midnight_events. An alias with a stored certificate
// goes to the refresh list, one without to the create list, and each list is handed on as one
// batch unless it is empty.
void domain_acme(int32_t d) {
    if (!acme_configured()) return;
    location_scope scope("Domain ACME refresh");
    db_table& aliases = memory_table(table_id::domain_alias);
    std::vector<str> create, refresh;
    for (int32_t row : aliases.select(str("domain"), str(d, 0))) {
        str name = aliases.get(row, str("name"));
        (certificate_store_has(str("domain"), name) ? refresh : create).push_back(name);
    }
    if (!create.empty() && maintenance_hooks().acme_create) maintenance_hooks().acme_create(create);
    if (!refresh.empty() && maintenance_hooks().acme_refresh) maintenance_hooks().acme_refresh(refresh);
}

void system_acme() {
    if (!acme_configured()) return;
    location_scope scope("ACME refresh");
    str names = maintenance_setting(setting_sys_adr);
    if (names.empty() || !maintenance_hooks().acme_refresh) return;
    std::vector<str> hosts;
    // Repeated spaces yield empty parts, which are left out.
    for (const str& h : split(names, ' '))
        if (!h.empty()) hosts.push_back(h);
    maintenance_hooks().acme_refresh(hosts);
}

// The installed hooks stay in place. The run times are forgotten, so a domain's next run has 0 as
// its previous time again.
void reset_maintenance_for_test() {
    maintenance_state& m = maintenance();
    m.system_timer.clear();
    m.acme_timer.clear();
    m.domain_timers.clear();
    m.readout_timer.clear();
    m.domain_acme_timers.clear();
    m.previous_runs.clear();
}
