// Periodic check and switching of service flags (see the header).
#include "apps/service_flags/service_flag_switching.h"

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/extension_change_log.h"
#include "apps/extension/do_not_disturb.h"
#include "apps/service_flags/service_flag_schedules.h"
#include "calls/call_state_services.h"
#include "calls/emergency_notice.h"
#include "core/clock.h"
#include "core/number_pattern.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

// Keeps the stored state of clock-mode flags in step with their schedules and carries out what
// follows a change. `srvflag_tick_at` runs `srvflag_check` on such flags; that and the manual
// `srvflag_set_state` write the new state first and then meet in `srvflag_apply_change`, which
// calls the dialog-state hook, the announcement and the do-not-disturb update. What is remembered
// from one check to the next lies in the "last" and "state" columns.
db_table& sw_users() { return memory_table(table_id::users); }
db_table& sw_flags() { return memory_table(table_id::srvflags); }
db_table& sw_extensions() { return memory_table(table_id::extensions); }

int32_t sw_row(int32_t account) { return sw_users().get(account, str("id")).to_int(); }

bool sw_is_flag(int32_t account) { return sw_users().get(account, str("type")) == "srvflags"; }

// The account of a "srvflags" row; 0 when no account refers to it.
int32_t sw_flag_account(int32_t row) {
    for (int32_t account : sw_users().select2(str("id"), str(row, 0), str("type"), str("srvflags"))) return account;
    return 0;
}

}  // namespace

int32_t srvflag_tick() { return srvflag_tick_at(now_ms()); }

int32_t srvflag_tick_at(uint64_t time_ms) {
    // At second 44 this is 15 - 14 = 1; on a multiple of 15 it is 15 and not 0, so a caller
    // waiting this long does not spin.
    int32_t delay = 15 - static_cast<int32_t>((time_ms / 1000) % 15);
    for (int32_t row : sw_flags().select(str("mode"), str("clock"))) {
        int32_t account = sw_flag_account(row);
        if (account != 0) srvflag_check(time_ms, account);
    }
    return delay;
}

void srvflag_check(uint64_t time_ms, int32_t account) {
    int32_t row = sw_row(account);
    db_table& flags = sw_flags();
    str now = account_local_time(account, static_cast<uint32_t>(time_ms / 1000));
    str value(srvflag_evaluate(now, account, row) ? "true" : "false");
    // Say "last" is "true" and "state" was set to "false" by hand: while the schedule computes
    // "true" the check ends here and the "false" stands. Once it computes "false", "last" is
    // updated, "state" already agrees, and no actions run.
    if (flags.get(row, str("last")) == value) return;
    flags.set(row, str("last"), value, db_write::notify);
    if (flags.get(row, str("state")) == value) return;
    flags.set(row, str("state"), value, db_write::notify);
    srvflag_apply_change(account, value);
}

bool srvflag_set_state(int32_t account, const str& state) {
    const int32_t row = sw_row(account);
    db_table& flags = sw_flags();
    if (flags.get(row, str("state")) == state || flags.get(row, str("mode")) == "clock") return false;
    flags.set(row, str("state"), state, db_write::notify);
    srvflag_apply_change(account, state);
    return true;
}

void srvflag_apply_change(int32_t account, const str& state) {
    const call_state_services& hooks = call_state_hooks();
    if (hooks.schedule_dialog_state) hooks.schedule_dialog_state(account);
    bool on = state == "true";
    srvflag_page_audio(account, str(on ? "audio1" : "audio2"));
    srvflag_set_class_dnd(account, on);
}

void srvflag_page_audio(int32_t account, const str& column) {
    if (!sw_is_flag(account)) return;
    int32_t group = sw_flags().get(sw_row(account), str("page")).to_int();
    if (group <= 0 || sw_users().get(group, str("type")) != "hoots") return;
    int32_t audio = sw_flags().get(sw_row(account), column).to_int();
    db_table& audio_files = memory_table(table_id::audiofiles);
    if (audio <= 0 || !audio_files.exists(audio)) return;
    call_start_hoot_request(group, account_domain(group), account_name(group), audio_files.get(audio, str("name")));
}

void srvflag_set_class_dnd(int32_t account, bool on) {
    int32_t domain = account_domain(account);
    str fallback = memory_table(table_id::domains).get(domain, str("dndflag"));
    str target(on ? "true" : "false");
    for (int32_t extension : sw_users().select2(str("domain"), str(domain, 0), str("type"), str("extensions"))) {
        int32_t row = sw_row(extension);
        if (sw_extensions().get(row, str("euse")) != "class") continue;
        // The extension's own "dndflag" goes before the domain's. It names a flag by text, so it
        // has to be looked up in the domain before it can be compared with the account.
        str follows = sw_extensions().get(row, str("dndflag"));
        if (follows.empty()) follows = fallback;
        if (follows.empty() || find_account(domain, follows) != account) continue;
        // Extensions already in the wanted state are passed over, which keeps needless entries out
        // of their change logs.
        if (sw_extensions().get(row, str("dnd")) == target) continue;
        add_extlog_entry(extension, extlog_author{str(), account_name(extension)}, str(on ? "DND on" : "DND off"));
        set_extension_dnd(extension, target, str(), str("eot"));
    }
}

bool srvflag_may_switch(int32_t flag, int32_t extension) {
    str allowed = sw_flags().get(sw_row(flag), str("allow_ext"));
    // Tested first, so "**" also admits a caller without an extension and hotel or resident
    // phones; the refusals below concern pattern lists only.
    if (allowed == "**") return true;
    if (allowed.empty() || extension == 0) return false;
    str use = sw_extensions().get(sw_row(extension), str("euse"));
    if (use == "hotel" || use == "resident") return false;
    str name = account_name(extension);
    for (const str& pattern : split_words(allowed, ' '))
        if (match_number_pattern(name, pattern)) return true;
    return false;
}
