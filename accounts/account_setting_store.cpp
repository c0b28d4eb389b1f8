/*
 * Writes one setting of an account to the table that holds it and starts the work that follows
 * from the change. set_account_settings chooses the target by the account's kind and by which
 * table has the column: store_other_kind, the users row or store_extension_setting. The last of
 * these checks or rewrites some values, skips the write when nothing changed and afterwards runs
 * at most one entry of side_effects. The effects get the old and new value in an extension_change
 * and reach other modules through callbacks that are tested for null first.
 */
#include "accounts/account_setting_store.h"

#include <string_view>

#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/account_settings.h"
#include "accounts/number_form.h"
#include "accounts/password_rules.h"
#include "accounts/phone_resync.h"
#include "accounts/registration_credentials.h"
#include "accounts/registration_rows.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/log.h"
#include "core/random.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "system/device_syslog.h"

namespace {

db_table& users() { return memory_table(table_id::users); }
db_table& extensions() { return memory_table(table_id::extensions); }
const account_change_services& services() { return account_change_services_to_install(); }

// The kinds besides extensions whose settings live in a table of their own,
// in the order they are tried.
constexpr std::string_view kind_tables[] = {"attendants", "callingcards", "hunts", "hoots",       "srvflags",
                                            "ivrnodes",   "alerts",       "acds",  "conferences", "orbits"};

// A type outside kind_tables, or a kind whose table lacks the column, falls back to the users row.
// A kind that has the column but no row stores nothing.
void store_other_kind(int32_t account, const str& type, int32_t row, const str& column, const str& value) {
    for (std::string_view kind : kind_tables) {
        if (type.view() != kind) continue;
        db_table& table = table_by_name(type);
        if (table.column_index(column) < 0) break;
        if (table.exists(row)) table.set(row, column, value, db_write::notify);
        return;
    }
    if (users().column_index(column) >= 0) users().set(account, column, value, db_write::notify);
}

// One change of an extension setting: the account, its kind row and domain.
struct extension_change {
    int32_t account;
    int32_t row;
    int32_t domain;
    // These three refer to strings owned by the caller, so the struct must not outlive the call to
    // store_extension_setting. `value` refers to `stored` there, so a value rewritten later, such
    // as the pcap stamp, is seen here as well.
    const str& column;
    const str& old_value;
    const str& value;
};

// Replaces all the account's rows in the cells table, whichever of the two columns changed. With
// "100 200" in "cell_dis" and "300" in "cell_in" it makes three rows: two with out "true" and one
// with "false".
void rebuild_cells(const extension_change& c) {
    db_table& cells = memory_table(table_id::cells);
    str user = decimal(c.account);
    cells.delete_where(str("user"), user);
    auto add = [&](const char* column, const char* out) {
        // This runs before the new value is written, so the changed column is taken from the
        // change and the other one from the row.
        str text = c.column == column ? c.value : extensions().get(c.row, str(column));
        for (const str& number : split_words(text, ' ')) {
            int cell = cells.new_row(false);
            cells.set(cell, str("number"), normalize_number(c.domain, number), db_write::none);
            cells.set(cell, str("out"), str(out), db_write::none);
            // Only this last write notifies, when the new row is complete.
            cells.set(cell, str("user"), user, db_write::notify);
        }
    };
    add("cell_dis", "true");
    add("cell_in", "false");
}

bool password_reused(const extension_change& c, const char* history, const char* message) {
    if (!password_in_history(c.row, str(history), c.value)) return false;
    log_domain_message(log_category::general, 3, c.domain, message, format_arg_str(account_name(c.account)));
    return true;
}

void move_wakeup(const extension_change& c) {
    const account_change_services& s = services();
    // The old element is removed even when the new value is empty; clearing the setting then ends
    // at the next line.
    if (!c.old_value.empty() && s.remove_wakeup_element) s.remove_wakeup_element(c.account, str("wakeup"), 0);
    if (c.value.empty() || !s.add_wakeup_element || !s.next_wakeup_time) return;
    uint64_t due = s.next_wakeup_time(c.value, extension_timezone(c.account));
    s.add_wakeup_element(due, c.account, str("wakeup"), str(), str());
}

void agent_login(int32_t account, const str& value) {
    const account_change_services& s = services();
    // "True" or "TRUE" logs in as well; any other value, the empty one included, logs out.
    if (value.to_lower() == "true") {
        if (s.acd_agent_login_all) s.acd_agent_login_all(account);
    } else if (s.acd_agent_logout_all) {
        s.acd_agent_logout_all(account, false);
    }
}

// The side effects after a changed value was written.
void after_password(const extension_change& c) {
    // Added only after password_reused has searched the history. The other way round, the new
    // password would find itself there and be refused.
    add_password_history(c.row, str("sip_hist"), c.value);
    update_registration_credentials(c.account);
}

void after_web_pass(const extension_change& c) {
    add_password_history(c.row, str("web_hist"), c.value);
    extensions().set(c.row, str("web_recover"), str(), db_write::notify);
}

void after_shown_on_phone(const extension_change& c) { resync_account_phones(c.account); }

void after_cfr(const extension_change& c) {
    // When the setting is emptied, the account named by the old value is the one to update. If no
    // account is found, nothing below runs, the status message included.
    int32_t target = find_account(c.domain, c.value.empty() ? c.old_value : c.value);
    if (target == 0) return;
    const account_change_services& s = services();
    if (s.build_mwi_body && s.send_mwi_notify)
        s.send_mwi_notify(target, 0, str("message-summary"), str("application/simple-message-summary"),
                          s.build_mwi_body(target));
    resync_account_phones(target);
    if (s.send_extension_status) s.send_extension_status(c.account, true, false);
}

void after_syslog(const extension_change& c) {
    id_set bindings =
        memory_table(table_id::registrations).select2(str("fuser"), decimal(c.account), str("event"), str());
    for (int binding : bindings) {
        std::vector<str> fields = split(memory_table(table_id::registrations).get(binding, str("adr")), ':');
        // The first and last fields are dropped and the rest joined again, so "a:b:c:d" gives the
        // host "b:c". This keeps a host that contains colons itself.
        if (fields.size() <= 2) continue;
        str host = fields[1];
        for (size_t i = 2; i + 1 < fields.size(); ++i) host += str(":") + fields[i];
        str address = parse_ip_address(host);
        if (c.value == "true")
            device_syslog_add_id(c.account, address);
        else
            device_syslog_remove_id(c.account, address);
    }
}

void after_vm_indicator(const extension_change& c) {
    const registration_request_services& r = registration_request_services_to_install();
    if (r.notify_new_voicemail) r.notify_new_voicemail(c.account, 0);
}

enum class forwarding_kind : uint8_t { all, busy, no_answer };

void report_forwarding(const extension_change& c, forwarding_kind kind) {
    const account_change_services& s = services();
    if (s.send_csta_dnd_forwarding_events)
        s.send_csta_dnd_forwarding_events(c.account, false, kind == forwarding_kind::all, kind == forwarding_kind::busy,
                                          kind == forwarding_kind::no_answer, 0);
    // The column goes along because "cfn" and "cfn_timeout" share one forwarding kind and could
    // not be told apart by the flags above.
    if (s.csta_notify_feature_change) s.csta_notify_feature_change(c.domain, c.account, c.column, c.value);
}

void after_cfa(const extension_change& c) {
    const account_change_services& s = services();
    if (s.set_user_key_state)
        s.set_user_key_state(c.account, memory_table(table_id::domains).get(c.domain, str("code_cfat")),
                             !c.value.empty());
    report_forwarding(c, forwarding_kind::all);
}

void after_cfb(const extension_change& c) { report_forwarding(c, forwarding_kind::busy); }
void after_cfn(const extension_change& c) { report_forwarding(c, forwarding_kind::no_answer); }

void after_pickups(const extension_change& c) {
    if (services().update_watchers) services().update_watchers(c.domain, c.account);
}

void after_email_address(const extension_change& c) {
    const account_change_services& s = services();
    // Removal comes first, so an address found in both the old and the new value is added again
    // afterwards.
    if (s.remove_account_email_addresses) s.remove_account_email_addresses(c.account, c.old_value);
    if (s.add_account_email_addresses) s.add_account_email_addresses(c.account, c.value);
}

void after_eani(const extension_change& c) {
    if (services().js_eani_change) services().js_eani_change(c.domain, c.account, c.value, true);
}

void after_include_local(const extension_change& c) {
    if (services().adrbook_cache_invalidate) services().adrbook_cache_invalidate(c.account);
}

struct side_effect {
    std::string_view column;
    void (*run)(const extension_change&);
};

// The search stops at the first match, so a column can have only one entry here; a second would
// never run. Further work for the same column belongs in its existing function.
constexpr side_effect side_effects[] = {
    {"password", after_password},
    {"web_pass", after_web_pass},
    {"first_name", after_shown_on_phone},
    {"display_name", after_shown_on_phone},
    {"siptrans", after_shown_on_phone},
    {"cfr", after_cfr},
    {"syslog", after_syslog},
    {"vm_indicator", after_vm_indicator},
    {"cfa", after_cfa},
    {"cfb", after_cfb},
    {"cfn", after_cfn},
    {"cfn_timeout", after_cfn},
    {"pickups", after_pickups},
    {"email_address", after_email_address},
    {"eani", after_eani},
    {"include_local", after_include_local},
};

// The moment the extension's last call ended (scheduler clock): live state
// that every ended call changes and that means nothing after a restart.  It
// is kept in the row without rewriting the row's file, which gets it with
// its next write: a page or group call would otherwise rewrite one file per
// member as its legs end.
bool is_live_state(const str& column) { return column == "avail"; }

void store_extension_setting(int32_t account, int32_t row, const str& column, const str& value) {
    // This column is an action, not a stored value: the call returns before the extension row is
    // read or written.
    if (column == "agent_login") return agent_login(account, value);
    str old_value = extensions().get(row, column);
    str stored = value;
    extension_change c{account, row, account_domain(account), column, old_value, stored};
    // This comes before the comparison with the old value, so the cells are rebuilt even when the
    // list is unchanged.
    if (column == "cell_dis" || column == "cell_in") {
        rebuild_cells(c);
    } else if (column == "password") {
        if (password_reused(c, "sip_hist", "SIP password for user %s was used before, please choose another password"))
            return;
    } else if (column == "web_pass") {
        if (password_reused(c, "web_hist", "Web password for user %s was used before, please choose another password"))
            return;
    } else if (column == "pcap") {
        stored = pcap_expiry_value(value);
    } else if (column == "wakeup") {
        stored = normalize_wakeup_time(value);
        // The row holds the new time before the element is planned: a call
        // due at once clears the setting again, which must not be
        // overwritten afterwards.
        if (stored != old_value) extensions().set(row, column, stored, db_write::notify);
        // The element is planned again even when the time is the same, because this return comes
        // before the equality check.
        return move_wakeup(c);
    }
    // An unchanged value causes neither a write nor a side effect: storing the same "first_name"
    // again does not resync the phones.
    if (stored == old_value) return;
    extensions().set(row, column, stored, is_live_state(column) ? db_write::none : db_write::notify);
    for (const side_effect& effect : side_effects)
        if (column.view() == effect.column) return effect.run(c);
}

}  // namespace

// Puts the end time in front of a plain number of seconds: "60" becomes the time 60 s from now, a
// blank and "60". Other text comes back unchanged, such as "true" or a value already stamped,
// whose inner blank is not a digit. A leading minus still counts as part of a number.
str pcap_expiry_value(const str& value) {
    str number = value.trim_left_set(str(" \t"));
    std::string_view digits = number.view();
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return value;
    uint64_t end = now_ms();
    add_seconds_ms(end, number.to_int());
    return format_seconds_ms(end) + str(" ") + value;
}

// Brings the accepted spellings to one form, so that the caller can compare with the old value.
// "730" is split into "7" and "30", "0730" into "07" and "30", and both give "7:30"; "7:5" gives
// "7:05". Empty stays empty, which move_wakeup takes as no wakeup.
str normalize_wakeup_time(const str& value) {
    if (value.empty()) return value;
    str hour = value.field(0, ':');
    str minute = value.field(1, ':');
    if (minute.empty()) {
        hour = value.left(value.length() == 3 ? 1 : 2);
        minute = value.right(2);
    }
    return decimal(hour.to_int()) + str(":") + str("%02d", format_arg_int(minute.to_int()));
}

void set_account_settings(int32_t account, const str& column, const str& value) {
    if (account <= 0 || !users().exists(account)) return;
    str type = users().get(account, str("type"));
    int32_t row = users().get(account, str("id")).to_int();
    if (type != "extensions") return store_other_kind(account, type, row, column, value);
    // Without its extensions row nothing is stored for the account, not even a column that belongs
    // to users.
    if (!extensions().exists(row)) return;
    // A column that exists in users is written there even if extensions has one of the same name.
    // It never reaches side_effects, so follow-up work for such a column has to be started here,
    // as for "sani".
    if (users().column_index(column) >= 0) {
        users().set(account, column, value, db_write::notify);
        if (column == "sani" && services().rebuild_email_account_map) services().rebuild_email_account_map();
        return;
    }
    store_extension_setting(account, row, column, value);
}

str account_app_password(int32_t account) {
    str password = get_account_setting(account, str("app_pass"));
    if (password.empty()) {
        // Made on first use and stored like any other setting, so that later calls find it and
        // return the same password.
        password = random_token16();
        set_account_settings(account, str("app_pass"), password);
    }
    return password;
}
