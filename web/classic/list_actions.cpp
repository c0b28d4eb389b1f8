// Actions on selected list rows (see the header).
#include "web/classic/list_actions.h"

#include "accounts/domain_deletion.h"
#include "apps/mailbox/message_store.h"
#include "apps/mailbox/message_waiting.h"
#include "core/format.h"
#include "core/id_set.h"
#include "core/log.h"
#include "core/split_join.h"
#include "db/disk_table.h"
#include "db/schema.h"
#include "trunks/dial_plan_deletion.h"
#include "web/classic/account_actions.h"
#include "web/classic/form_permissions.h"

namespace {

// Reads a parameter holding ids separated by spaces and drops those not above 0: "12 0 15" gives
// 12 and 15. Order and repeated ids are kept, and whether a row exists is left to the callers.
std::vector<int32_t> listed_ids(const std::map<str, str>& params, const char* name) {
    std::vector<int32_t> ids;
    for (const str& id : split_words(form_value(params, name), ' '))
        if (id.to_int() > 0) ids.push_back(id.to_int());
    return ids;
}

// The ids come from the request, so a trunk is changed only if it exists and belongs to the
// domain; others are skipped silently.
void set_trunks_disabled(int32_t domain, const std::map<str, str>& params, const char* value) {
    db_table& trunks = memory_table(table_id::trunks);
    for (int32_t trunk : listed_ids(params, "trunk"))
        if (trunks.exists(trunk) && trunks.get(trunk, str("domain")).to_int() == domain)
            trunks.set(trunk, str("dis"), str(value), db_write::notify);
}

// The account's outbound-list entries among the check boxes.
id_set own_outbound_entries(const std::map<str, str>& params, int32_t account) {
    // Check boxes can name any row, so the "user" column decides which ones count. Both the delete
    // and the reset go through this filter.
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    id_set rows;
    for (int32_t row : checked_rows(params, "outbound"))
        if (outbounds.get(row, str("user")).to_int() == account) rows.insert(row);
    return rows;
}

}  // namespace

// Collects the ids from parameter names such as "outbound_12"; the parameter's value is not looked
// at. The map is sorted, so names with the prefix stand together and the walk can stop at the
// first that lacks it. A name like "outbound_all" is skipped because its rest is no whole number.
std::vector<int32_t> checked_rows(const std::map<str, str>& params, const char* word) {
    const str prefix("%s_", format_arg_cstr(word));
    std::vector<int32_t> ids;
    for (auto it = params.lower_bound(prefix); it != params.end() && it->first.left(prefix.length()) == prefix; ++it) {
        const str id = it->first.mid(prefix.length());
        if (id.is_integer() && id.to_int() > 0) ids.push_back(id.to_int());
    }
    return ids;
}

// The column records the disabled state, so enabling writes "false".
void enable_selected_trunks(int32_t domain, const std::map<str, str>& params) {
    set_trunks_disabled(domain, params, "false");
}

void disable_selected_trunks(int32_t domain, const std::map<str, str>& params) {
    set_trunks_disabled(domain, params, "true");
}

void set_adrbook_entry_type(const std::map<str, str>& params, int32_t domain, int32_t owner, const str& type) {
    db_table& book = memory_table(table_id::adrbook);
    // The mere presence of "adrbook" chooses the list; even if it yields no ids, the check boxes
    // are not consulted.
    const std::vector<int32_t> rows =
        params.contains(str("adrbook")) ? listed_ids(params, "adrbook") : checked_rows(params, "adrbook");
    for (int32_t row : rows) {
        if (!book.exists(row) || book.get(row, str("domain")).to_int() != domain) continue;
        // Owner 0 means entries of any user in the domain, which is what run_list_action passes.
        if (owner != 0 && book.get(row, str("user")).to_int() != owner) continue;
        book.set(row, str("type"), type, db_write::notify);
    }
}

void delete_selected_dial_plans(const std::map<str, str>& params, int32_t domain) {
    db_table& plans = memory_table(table_id::dial_plan);
    for (int32_t plan : checked_rows(params, "dialplan"))
        if (plans.exists(plan) && plans.get(plan, str("domain")).to_int() == domain) delete_dial_plan_entries(plan);
}

// Works on either domains or aliases, not both: "domains" takes precedence over "alias_" check
// boxes. No session or domain is passed in, so the right to delete must be settled before the
// call.
void delete_selected_domains(const std::map<str, str>& params) {
    if (params.contains(str("domains"))) {
        for (int32_t domain : listed_ids(params, "domains")) delete_domain(domain);
        return;
    }
    for (int32_t alias : checked_rows(params, "alias")) delete_domain_alias(alias);
}

void delete_voicemail_messages(const std::map<str, str>& params, int32_t account) {
    db_table& messages = memory_table(table_id::messages);
    bool deleted = false;
    for (int32_t message : listed_ids(params, "delete")) {
        // Account 0 stands for no account and deletes nothing. Otherwise the message must exist
        // and belong to the account.
        if (account == 0 || !messages.exists(message) || messages.get(message, str("user")).to_int() != account)
            continue;
        delete_voicemail_message(message);
        deleted = true;
    }
    // Runs once after the loop, so several deletions cause one update and a request that deleted
    // nothing causes none.
    if (deleted) update_mwi(account);
}

void delete_outbound_entries(const std::map<str, str>& params, int32_t account) {
    // Without this exit, own_outbound_entries would pick rows whose "user" reads as 0.
    if (account == 0) {
        log_message(log_category::webserver, 5, "Error: Trying to delete outbound, User not found");
        return;
    }
    disk_table_of(table_id::outbounds).delete_rows(own_outbound_entries(params, account));
}

void reset_outbound_entries(const std::map<str, str>& params, int32_t account) {
    if (account == 0) {
        log_message(log_category::webserver, 5, "Error: Trying to reset outbound, User not found");
        return;
    }
    disk_table& outbounds = disk_table_of(table_id::outbounds);
    // The entry itself stays; just its status is overwritten, unlike in delete_outbound_entries.
    for (int32_t row : own_outbound_entries(params, account)) outbounds.set(row, str("status"), str(), true);
}

// Maps a list type and a button word to an action within the domain. A pair without a branch, such
// as "trunks" with "delete_selected", does nothing and reports nothing.
void run_list_action(int32_t domain, const str& type, const str& word, const std::map<str, str>& params) {
    const bool remove = word == "delete_selected", enable = word == "enable_selected",
               disable = word == "disable_selected";
    if (type == "accounts") {
        if (remove) delete_selected_accounts(domain, params);
        if (enable) enable_selected_accounts(domain, params);
        if (disable) disable_selected_accounts(domain, params);
    } else if (type == "trunks") {
        if (enable) enable_selected_trunks(domain, params);
        if (disable) disable_selected_trunks(domain, params);
    } else if (type == "adrbooks") {
        // For address books, enabling and disabling mean the entry types "white" and "black".
        if (enable || disable) set_adrbook_entry_type(params, domain, 0, str(enable ? "white" : "black"));
    } else if (type == "dialplans" && remove) {
        delete_selected_dial_plans(params, domain);
    }
}
