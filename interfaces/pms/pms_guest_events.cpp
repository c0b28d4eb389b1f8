/*
 * Turns PMS requests into changes of accounts, settings and mailbox messages. Each request first
 * resolves its station or room through `pms_station_account` and stops when that gives 0. Check-in
 * and check-out share `set_guest_state`, and a room move is built from the two of them, with the
 * messages and the access level carried around the old room's reset. Entries in the extension
 * change log go in before the change they describe.
 */
#include "interfaces/pms/pms_guest_events.h"

#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/extension_change_log.h"
#include "accounts/extension_reset.h"
#include "accounts/phone_resync.h"
#include "apps/mailbox/message_waiting.h"
#include "core/format.h"
#include "core/log.h"
#include "db/db_table.h"
#include "db/schema.h"

namespace {

// The change log's author for the PMS: no login name, no address.
const extlog_author pms_author;

void log_change(int32_t account, const char* text) { add_extlog_entry(account, pms_author, str(text)); }

// The mailbox and the check-in state of a room that a guest takes or
// leaves; then the phones read their configuration again.
void set_guest_state(int32_t account, bool checked_in) {
    str state(checked_in ? "true" : "false");
    log_change(account, checked_in ? "Enable mailbox from UHLL" : "Disable mailbox from UHLL");
    set_account_settings(account, str("mb_enable"), state);
    log_change(account, checked_in ? "Room check in from UHLL" : "Room check out from UHLL");
    set_account_settings(account, str("checked_in"), state);
    // Comes after both settings are stored, so that the phones fetch the new state and not the old
    // one.
    resync_account_phones(account);
}

// An optional sign, digits and an optional fraction of digits.
bool is_decimal_amount(const str& text) {
    std::string_view s = text.view();
    size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    // Digits are required before the point: "12", "-3.50" and "+7" pass, while ".5" and an empty
    // text do not.
    if (digits == 0) return false;
    if (i < s.size() && s[i] == '.') {
        // Remembers where the fraction starts, so that "5." with no digit behind the point is
        // refused.
        size_t fraction = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == fraction) return false;
    }
    // Anything left over refuses the text, such as the "e3" of "1e3" or a trailing blank.
    return i == s.size();
}

}  // namespace

int32_t pms_station_account(int32_t domain, const str& station) {
    int32_t account = find_account(domain, station);
    if (account == 0)
        log_domain_message(log_category::bill, 5, domain, "PMS: Station %s names no account", format_arg_str(station));
    return account;
}

void pms_split_name(const str& name, str& first, str& last) {
    // Both outputs are emptied before the name is read, so neither may be the same object as
    // `name`.
    first.clear();
    last.clear();
    std::string_view s = name.view();
    size_t i = 0;
    for (;;) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\r' && s[i] != '\n') ++i;
        // No progress means the text has ended or a CR or LF stands here. That is how the name
        // ends at a line break although the loop above skips only blanks.
        if (i == start) return;
        if (!first.empty() && !last.empty()) first += ' ';
        // Each new word pushes the previous one from `last` to `first`. "Anna Maria Smith" goes
        // through last "Anna", then first "Anna" with last "Maria", and ends as "Anna Maria" and
        // "Smith". A single word stays in `last` and leaves `first` empty.
        first += last;
        last = name.substr(static_cast<int>(start), static_cast<int>(i - start));
    }
}

void pms_check_in_station(int32_t domain, const str& name, const str& station) {
    log_domain_message(log_category::bill, 6, domain, "PMS: checking in station %s with name %s, voice mail enabled",
                       format_arg_str(station), format_arg_str(name));
    str first, last;
    pms_split_name(name, first, last);
    int32_t account = pms_station_account(domain, station);
    if (account == 0) return;
    // A repeated check-in with the same name changes nothing, which spares the change log entries
    // and the phones' resync. All four values must match; one that differs runs the whole
    // check-in. The last word of the name is kept in "display_name".
    if (get_account_setting(account, str("first_name")) == first &&
        get_account_setting(account, str("display_name")) == last &&
        get_account_setting(account, str("mb_enable")) == "true" &&
        get_account_setting(account, str("checked_in")) == "true")
        return;
    log_change(account, "Setting name from UHLL");
    set_account_settings(account, str("first_name"), first);
    set_account_settings(account, str("display_name"), last);
    set_guest_state(account, true);
}

void pms_check_out_station(int32_t domain, const str& station, const str& room) {
    log_domain_message(log_category::bill, 6, domain, "PMS: checking out station %s at room %s, voice mail disabled",
                       format_arg_str(station), format_arg_str(room));
    int32_t account = pms_station_account(domain, station);
    if (account == 0) return;
    log_change(account, "Reset extension settings from UHLL");
    // The reset runs before the guest state is written, so the mailbox and check-in values set
    // below are the ones that remain.
    reset_extension(account, pms_author, true);
    set_guest_state(account, false);
}

void pms_set_credit(int32_t domain, const str& station, const str& credit) {
    // An empty credit means no change and returns without a log line; it does not clear the stored
    // one.
    if (credit.empty()) return;
    int32_t account = pms_station_account(domain, station);
    if (account == 0) return;
    if (!is_decimal_amount(credit)) {
        log_domain_message(log_category::bill, 5, domain, "PMS: Credit %s of station %s is no amount, not stored",
                           format_arg_str(credit), format_arg_str(station));
        return;
    }
    log_change(account, "Set credit with UHLL");
    // The text is stored as received, sign included, straight into the users table and not through
    // the account settings.
    memory_table(table_id::users).set(account, str("credit"), credit, db_write::notify);
}

void pms_set_access_level(int32_t domain, const str& station, const str& level) {
    int32_t account = pms_station_account(domain, station);
    if (account == 0) return;
    log_change(account, "Set access level");
    set_account_settings(account, str("access_level"), level);
}

void pms_move_room(int32_t domain, const str& name, const str& old_room, const str& new_room) {
    int32_t from = pms_station_account(domain, old_room);
    int32_t to = pms_station_account(domain, new_room);
    // Both rooms must exist before anything is touched; otherwise the guest could be checked out
    // of the old room without a new one to go to.
    if (from == 0 || to == 0) return;
    // The messages are parked under an owner id that no account has while
    // the old room's reset deletes the old room's own.
    db_table& messages = memory_table(table_id::messages);
    // The rows are collected before the first `set`, because each `set` changes the column that
    // the select matches on.
    std::vector<int32_t> moved;
    for (int32_t row : messages.select(str("user"), str(from, 0))) moved.push_back(row);
    for (int32_t row : moved) messages.set(row, str("user"), str("0"), db_write::notify);
    // Read before the check-out, which resets the old room's settings.
    str level = get_account_setting(from, str("access_level"));
    pms_check_out_station(domain, old_room, old_room);
    pms_check_in_station(domain, name, new_room);
    pms_set_access_level(domain, new_room, level);
    // Only the rows parked above are handed over, by row number. Moving from account 41 to 57,
    // their owner goes "41", "0", "57".
    for (int32_t row : moved) messages.set(row, str("user"), str(to, 0), db_write::notify);
    // Last, so that the new room's message lamp reflects the messages just handed over.
    update_mwi(to);
}
