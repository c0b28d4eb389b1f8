/*
 * Empties an extension for its next user, at one of two depths, and clears mailboxes. Both depths
 * run through hand_on, steered by a constant reset_kind: it saves the settings to keep, removes
 * files, rows and connections, clears the kind row and then stores the saved settings again. The
 * saving has to come before the clearing, because afterwards the values are gone. The two mailbox
 * functions share clear_mailbox and leave the kind row alone.
 */
#include "accounts/extension_reset.h"

#include <array>
#include <set>

#include "accounts/account_change_services.h"
#include "accounts/account_deletion.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "accounts/deletion_services.h"
#include "accounts/mac_account_index.h"
#include "calls/call_hangup.h"
#include "core/decimal.h"
#include "db/schema.h"

namespace {
// The two depths of handing an extension on.
struct reset_kind {
    const char* log_text;
    std::array<const char*, 5> kept;  // stored again with keep, in this order
    bool keeps_max_regs;
    bool clears_call_records;
    bool clears_phone_keys;
};
// Names four settings for five places, so the last is a null pointer; the loops in hand_on skip
// null names.
constexpr reset_kind reset_depth{"Reset extension", {"password", "web_pass", "mb_pin", "euse"}, true, true, false};
constexpr reset_kind cleanup_depth{
    "Cleanup extension", {"password", "web_pass", "ldap_pass", "mb_pin", "euse"}, false, false, true};

void clear_phone_keys(int32_t account) {
    db_table& macs = memory_table(table_id::macs);
    auto load_buttons = deletion_services().load_account_buttons;
    for (int mac : macs_of_account(account)) {
        // Set without notice, so that the single notification from "templ" goes out when both
        // columns are already empty.
        macs.set(mac, str("buttons"), str(), db_write::none);
        macs.set(mac, str("templ"), str(), db_write::notify);
        if (load_buttons) load_buttons(mac, str());
    }
}

void hand_on(int32_t account, const extlog_author& author, bool keep, const reset_kind& kind) {
    if (!account_is_extension(account)) return;
    int32_t row = memory_table(table_id::users).get(account, str("id")).to_int();
    db_table& extensions = memory_table(table_id::extensions);
    // An account that is no extension, or whose kind row is missing, returns before anything is
    // deleted and gets no log entry.
    if (!extensions.exists(row)) return;
    std::array<str, 5> kept;
    for (size_t i = 0; i < kind.kept.size(); ++i)
        if (kind.kept[i]) kept[i] = get_account_setting(account, str(kind.kept[i]));
    // Read for both depths, but stored again just where keeps_max_regs is set, and with keep.
    str max_regs = get_account_setting(account, str("max_regs"));
    int32_t domain = account_domain(account);
    str id = decimal(account);
    delete_greeting_files(account, domain);
    delete_account_messages(account, domain);
    if (kind.clears_call_records) disk_table_of(table_id::cdre).delete_where(str("u"), id);
    memory_table(table_id::adrbook).delete_where(str("user"), id);
    if (auto invalidate = account_change_services_to_install().adrbook_cache_invalidate) invalidate(account);
    disconnect_extension(account);
    if (kind.clears_phone_keys) clear_phone_keys(account);
    // Empties the columns and keeps the row, so the "id" in the users row still leads to it and
    // the settings can be stored again below.
    extensions.clear_row(row);
    if (keep) {
        for (size_t i = 0; i < kind.kept.size(); ++i)
            if (kind.kept[i]) set_account_settings(account, str(kind.kept[i]), kept[i]);
        set_account_settings(account, str("name_use"), str());
        auto name_file = deletion_services().name_recording_file;
        if (name_file) post_row_file_deletion(domain, name_file(account));
        if (kind.keeps_max_regs) set_account_settings(account, str("max_regs"), max_regs);
    }
    // Logged last, with or without keep, once the extension is in its final state.
    add_extlog_entry(account, author, str(kind.log_text));
}

void clear_mailbox(int32_t account) {
    const account_deletion_services& services = deletion_services();
    if (services.delete_voicemail_message)
        for (int message : memory_table(table_id::messages).select(str("user"), decimal(account)))
            services.delete_voicemail_message(message);
    // Runs once, after the whole loop, so the message-waiting state is worked out from what the
    // mailbox then holds.
    if (services.update_mwi) services.update_mwi(account);
}
}  // namespace

// The set joins legs of the same call: if legs 11 and 12 both have "ref" 7, call 7 is hung up
// once. A leg whose "ref" is 0 belongs to no call and is passed over.
void disconnect_extension(int32_t account) {
    str id = decimal(account);
    db_table& legs = memory_table(table_id::legs);
    std::set<int32_t> calls;
    for (int leg : legs.select(str("ext"), id)) calls.insert(legs.get(leg, str("ref")).to_int());
    for (int32_t call : calls)
        if (call > 0) hangup_call(call, 486, str("Busy Here"), false);
    memory_table(table_id::fcmregs).delete_where(str("user"), id);
    memory_table(table_id::apptokens).delete_where(str("user"), id);
    if (auto close = deletion_services().close_account_websockets) close(account);
}

void reset_extension(int32_t account, const extlog_author& author, bool keep) {
    hand_on(account, author, keep, reset_depth);
}

void cleanup_extension(int32_t account, const extlog_author& author, bool keep) {
    hand_on(account, author, keep, cleanup_depth);
}

void delete_all_voicemail(int32_t account) { clear_mailbox(account); }

void reset_mailbox(int32_t account) {
    delete_greeting_files(account, account_domain(account));
    clear_mailbox(account);
}
