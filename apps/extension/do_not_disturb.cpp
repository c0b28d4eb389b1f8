// Do-not-disturb of extensions and its expiry timers.
#include "apps/extension/do_not_disturb.h"

#include <map>

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/permission_checks.h"
#include "apps/acd/acd_login.h"
#include "calls/number_variables.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "core/timer.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {

// Switches do-not-disturb of an extension on and off, tells the other subsystems, and ends a timed
// DND with one timer per account in a map that lives only in memory. Changes go through
// `set_extension_dnd`, which writes the row, sends the notices and then arms or cancels the timer;
// a timer that fires comes back through it with "false". The expiry is also stored in the row,
// from where `restore_dnd_timer` arms the timer again after a start. Notices go through hooks that
// are skipped when not installed.
std::map<int32_t, timeout>& dnd_timers() {
    static std::map<int32_t, timeout> timers;
    return timers;
}

void dnd_arm(int32_t account, int64_t seconds) {
    // The map's `[]` creates the entry or reuses the existing one, so an account has at most one
    // timer. The delay is in nanoseconds: 60 seconds become 60000000000.
    dnd_timers()[account].callback(http_thread_queue, seconds * 1000000000, callback_argument(dnd_expired, account));
}

void dnd_cancel(int32_t account) { dnd_timers().erase(account); }

int32_t dnd_row(int32_t account) { return memory_table(table_id::users).get(account, str("id")).to_int(); }

// Seconds until the DND of that duration word ends ("eod": the next local
// midnight of the extension).
int64_t dnd_seconds(int32_t account, const str& duration, uint64_t now) {
    if (!(duration == "eod")) return duration.to_int();
    int32_t year = 0, month = 0, day = 0;
    uint64_t start = local_day_start(static_cast<uint32_t>(now / 1000), extension_timezone(account), year, month, day);
    // `start` and `now` are milliseconds. At 22:00 local time 79200000 of the day's 86400000 have
    // passed, which leaves 7200000, or 7200 seconds.
    return (static_cast<int64_t>(start) + 86400000 - static_cast<int64_t>(now)) / 1000;
}

// Runs when the state or only the reason changed, whereas `dnd_notify_flag` runs only when the
// state did.
void dnd_notify_change(int32_t account, int32_t domain, const str& value) {
    const account_change_services& services = account_change_services_to_install();
    if (services.set_user_key_state)
        services.set_user_key_state(account, memory_table(table_id::domains).get(domain, str("code_dndt")),
                                    !(value == "false"));
    if (services.send_csta_dnd_forwarding_events)
        services.send_csta_dnd_forwarding_events(account, true, false, false, false, 0);
    if (services.csta_notify_feature_change) services.csta_notify_feature_change(domain, account, str("dnd"), value);
}

void dnd_notify_flag(int32_t account, int32_t domain, const str& value) {
    action_variables variables;
    variables[str("state")] = value;
    variables[str("domain")] = domain_name(domain);
    variables[str("extension")] = account_name(account);
    if (const auto send = action_url_services_to_install().send_action_url) {
        send(domain, memory_table(table_id::users).get(account, str("acturl_dnd")), variables);
        send(domain, memory_table(table_id::domains).get(domain, str("acturl_dnd")), variables);
    }
    const account_change_services& services = account_change_services_to_install();
    if (services.send_extension_status) services.send_extension_status(account, true, false);
    if (services.pms_post_dnd) services.pms_post_dnd(domain, account_name(account), str(value == "true" ? "1" : "0"));
}

}  // namespace

void set_extension_dnd(int32_t account, const str& value, const str& reason, const str& duration) {
    db_table& extensions = memory_table(table_id::extensions);
    int32_t row = dnd_row(account);
    // An account without a row in "extensions" is ignored silently.
    if (row == 0 || !extensions.exists(row)) return;
    str old = extensions.get(row, str("dnd"));
    str old_reason = extensions.get(row, str("dnd_reason"));
    int32_t domain = account_domain(account);
    str dur = duration;
    if (value == "true" && dur.empty()) {
        dur = extensions.get(row, str("dnd_duration"));
        if (dur.empty()) dur = memory_table(table_id::domains).get(domain, str("dnd_duration"));
        if (dur.empty()) dur = str("eot");
    }
    bool unchanged = old == value && old_reason == reason;
    if (unchanged && !(value == "true")) return;
    // Repeating an unchanged DND without a time limit has nothing to do. A repeat with a duration
    // goes on, so "600" given again moves the expiry and restarts the timer without sending
    // notices.
    if (unchanged && dur == "eot" && extensions.get(row, str("dnd_expiry")).empty()) return;
    if (!unchanged) {
        // The row has to be written before the notices, because the CSTA event document reads the
        // state back from it.
        extensions.set(row, str("dnd"), value, db_write::notify);
        extensions.set(row, str("dnd_reason"), reason, db_write::notify);
        dnd_notify_change(account, domain, value);
        record_agent_dnd(account, !(value == "true"));
    }
    if (!(old == value)) dnd_notify_flag(account, domain, value);
    if (!(value == "true")) {
        dnd_cancel(account);
        return;
    }
    if (dur == "eot") {
        dnd_cancel(account);
        // Clearing the old expiry keeps `restore_dnd_timer` from ending an unlimited DND at the
        // next start.
        extensions.set(row, str("dnd_expiry"), str(), db_write::notify);
        return;
    }
    uint64_t now = now_ms();
    int64_t seconds = dnd_seconds(account, dur, now);
    uint64_t expiry = now + static_cast<uint64_t>(seconds * 1000);
    // Stored as seconds and three digits of milliseconds: 90000050 becomes "90000.050". Without
    // the zero padding it would read "90000.50".
    extensions.set(row, str("dnd_expiry"),
                   str("%d.%03d", format_arg_long(static_cast<int64_t>(expiry / 1000)),
                       format_arg_int(static_cast<int32_t>(expiry % 1000))),
                   db_write::notify);
    dnd_arm(account, seconds);
}

void set_extension_dnd_default(int32_t account, const str& value) { set_extension_dnd(account, value, str(), str()); }

void dnd_expired(int32_t account) {
    location_scope scope("DND expired");
    set_extension_dnd_default(account, str("false"));
}

void restore_dnd_timer(int32_t account) {
    str expiry = get_account_setting(account, str("dnd_expiry"));
    if (expiry.empty()) return;
    // Only the whole seconds before the dot count: "90000.050" read at second 89990 leaves 10.
    // Zero or less means the time passed while no timer was running, so DND ends at once.
    int64_t remaining = expiry.field(0, '.').to_int64() - static_cast<int64_t>(now_ms() / 1000);
    if (remaining <= 0) {
        dnd_expired(account);
        return;
    }
    dnd_arm(account, remaining);
}

bool extension_in_dnd(int32_t account, int32_t caller) {
    if (!(get_account_setting(account, str("dnd")) == "true")) return false;
    // Caller 0 asks for the bare state and skips both exemptions below; `dnd_event_document`
    // relies on this.
    if (caller == 0) return true;
    if (has_permission_on(caller, account, str(permission_word::disturb))) return false;
    // Both the domain's "callclassroom" and the extension's "euse" of "class" are needed; one
    // alone does not let the caller through.
    if (memory_table(table_id::domains).get(account_domain(account), str("callclassroom")) == "true" &&
        get_account_setting(account, str("euse")) == "class")
        return false;
    return true;
}

bool extension_in_call(int32_t account) {
    return account_is_extension(account) && memory_table(table_id::legs).count(str("ext"), str(account, 0)) > 0;
}

str dnd_statistics_json() {
    return str("{\"dnd_timeouts\":%d}", format_arg_int(static_cast<int32_t>(dnd_timers().size())));
}
